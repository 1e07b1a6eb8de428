// The host:port texts an HTTP SMSC route puts into a URL or connects to: HTTPProxy and the
// [SDKLink] values. Nothing that could carry a path, credentials or a second host gets through.
#include "routing/links/http/host_port.h"

#include <gtest/gtest.h>

namespace msgrelay::routing::http_link {
namespace {

TEST(HostPortTest, AcceptedForms) {
    struct Case {
        const char* text;
        unsigned defaultPort;
        HostPort expected;
    };
    const Case cases[] = {
        {"proxy.example:3128", 80, {"proxy.example", 3128}},
        {"proxy.example", 80, {"proxy.example", 80}},  // HTTPProxy: port 80 when absent
        {" 10.0.0.5:8080 ", 0, {"10.0.0.5", 8080}},    // blanks around it are dropped
        {"[::1]:9000", 0, {"[::1]", 9000}},
        {"[2001:db8::7]", 80, {"[2001:db8::7]", 80}},
        {"sdk_client-1.local:65535", 0, {"sdk_client-1.local", 65535}},
    };
    for (const Case& c : cases) {
        const std::optional<HostPort> parsed = ParseHostPort(c.text, c.defaultPort);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(HostPortTest, RefusedForms) {
    const char* const refused[] = {
        "",
        "client.example",  // an [SDKLink] value needs its port
        "client.example:0",
        "client.example:65536",
        "client.example:80x",
        "client.example:+80",
        "client.example:80/path",  // no path
        "client.example/x:80",
        "user:pw@client.example:80",  // no credentials
        "user@client.example:80",
        "client example:80",  // no blanks inside
        "client.example:80:81",
        "http://client.example:80",  // no scheme
        ":80",
        "-x:80",
        "[::1",
        "[not-v6]:80",
        "[::1]80",
        "client.example:80\r\nX: y",
        "client.example#2:80",
        "evil.example?x=1:80",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(ParseHostPort(text, 0)) << text;
    }
    EXPECT_FALSE(ParseHostPort("proxy.example:", 80));
}

TEST(HostPortTest, BindAddressesAreLiterals) {
    EXPECT_TRUE(IsIpAddress("127.0.0.2"));
    EXPECT_TRUE(IsIpAddress("::1"));
    EXPECT_FALSE(IsIpAddress("eth0"));
    EXPECT_FALSE(IsIpAddress("127.0.0.256"));
    EXPECT_FALSE(IsIpAddress("127.0.0.2:80"));
    EXPECT_FALSE(IsIpAddress(""));
}

}  // namespace
}  // namespace msgrelay::routing::http_link
