// A two-way command answered by one of the gateway's own PHP pages: the command's URL names
// http://127.0.0.1:<WebPort>/PHP/..., which the gateway runs in-process (the page sees the
// in-process request's user agent, which no network request of the gateway carries), and the
// page's text goes back to the sender as an SMS.
#include "e2e/inbound_fixture.h"

namespace msgrelay::testing {
namespace {

class PhpTwoWayTest : public InboundFixture {};

TEST_F(PhpTwoWayTest, ALocalPhpPageAnswersTheSender) {
    WriteFile(home_ / "PHP/reply.php",
              "<?php header('Content-Type: text/plain'); echo 'Hi ', $_GET['from'], ', you wrote ',"
              " $_GET['text'], ' (', $_SERVER['HTTP_USER_AGENT'] ?? 'network', ')';");
    const std::string port = std::to_string(FreeLoopbackPort());
    Start({Deliver("4412", "5000", "hello php")},
          "IPAddress=127.0.0.1\r\nWebPort=" + port +
              "\r\nPHPEnable=Yes\r\nReceiveSMSCommand1=*\thttp://127.0.0.1:" + port +
              "/PHP/reply.php?from=@@SENDER@@&text=@@FULLSMS@@\tYes\r\n");
    ASSERT_TRUE(WaitFor([&] { return !SubmitsTo("4412").empty(); }, 30s)) << Diagnostics();
    EXPECT_EQ(SubmitsTo("4412")[0].at("short_message"), "Hi +4412, you wrote hello php (QorSMS)");
}

}  // namespace
}  // namespace msgrelay::testing
