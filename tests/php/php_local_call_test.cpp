// The HTTP client's requests for the gateway's own PHP pages, answered by the bridge in-process:
// nothing listens on the gateway's web port here, so any answer came without a socket.
#include "php/php_local_call.h"

#include <gtest/gtest.h>

#include "core/gateway_home.h"
#include "servers/http_client/php_shortcut.h"
#include "servers/http_client/retrieve_url.h"
#include "support/test_support.h"

namespace msgrelay::php {
namespace {

TEST(PhpLocalCall, OwnPhpPagesAreAnsweredWithoutASocket) {
    const unsigned port = testing::FreeLoopbackPort();
    testing::GatewayHome home("[SMSGW]\r\nWebPort=" + std::to_string(port) +
                              "\r\nPHPEnable=Yes\r\nPHPDir=pages\r\n");
    testing::WriteFile(home / "pages/reply.php",
                       "<?php header('Content-Type: text/plain'); echo 'Reply to ', $_GET['from'],"
                       " ' from ', $_SERVER['REMOTE_ADDR'];");
    testing::WriteFile(home / "pages/gone.php", "<?php header('Status: 410 Gone'); echo 'gone';");
    http_client::SetLocalPhpRunner(RunLocalPhpPage);

    http_client::HttpResponse response;
    std::string error;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(
        http_client::RetrieveURL(base + "/PHP/reply.php?from=447700900123", {}, &response, &error),
        1)
        << error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Body(), "Reply to 447700900123 from 127.0.0.1");
    EXPECT_EQ(response.contentType, "text/plain;charset=UTF-8");

    EXPECT_EQ(
        http_client::RetrieveURL("http://localhost:" + std::to_string(port) + "/php\\gone.php", {},
                                 &response, &error),
        0);
    EXPECT_EQ(error, "HTTP Response Error Code 410");

    // Outside the page directory nothing runs, in-process as over the network.
    EXPECT_EQ(http_client::RetrieveURL(base + "/PHP/..%2fSMSGW.INI", {}, &response, &error), 0);
    EXPECT_EQ(error, "HTTP Response Error Code 404");
    http_client::SetLocalPhpRunner(nullptr);
}

}  // namespace
}  // namespace msgrelay::php
