// Percent-encoding of values placed into URLs, and the masking of credentials in log text.
#include <gtest/gtest.h>

#include "servers/http_client/log_masking.h"
#include "servers/http_client/url_escape.h"

namespace msgrelay::http_client {
namespace {

TEST(UrlEscapeTest, EverythingOutsideTheUnreservedSetIsEncoded) {
    struct Case {
        const char* value;
        const char* escaped;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b=c", "a%26b%3Dc"},
        {"caf\xC3\xA9", "caf%C3%A9"},  // UTF-8 bytes each encoded, upper-case digits
        {"x y+z", "x%20y%2Bz"},
        {"100%", "100%25"},
        {"a?b#c;d,e/f:g@h", "a%3Fb%23c%3Bd%2Ce%2Ff%3Ag%40h"},
        {"line\r\nX-Added: 1", "line%0D%0AX-Added%3A%201"},
        {"\x01\x7F\xFF", "%01%7F%FF"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlEscape(c.value), c.escaped) << c.value;
    }
}

TEST(UrlEscapeTest, RawQueryTextKeepsItsStructureButNotWhatBreaksAUrl) {
    EXPECT_EQ(EscapeRawQueryText("a=1&b=%41"), "a=1&b=%41");
    EXPECT_EQ(EscapeRawQueryText("a=x y#z\r\n\xC3\xA9"), "a=x%20y%23z%0D%0A%C3%A9");
}

TEST(LogMaskingTest, AuthorizationValuesAreMasked) {
    const std::string request =
        "GET /x HTTP/1.1\r\n"
        "Host: h\r\n"
        "authorization: Basic YWxpY2U6czNjcmV0\r\n"
        "Proxy-Authorization: Basic cHJveHk6cHc=\r\n"
        "Accept: */*\r\n\r\n";
    EXPECT_EQ(MaskAuthorizationHeaders(request),
              "GET /x HTTP/1.1\r\n"
              "Host: h\r\n"
              "authorization: ****\r\n"
              "Proxy-Authorization: ****\r\n"
              "Accept: */*\r\n\r\n");
    EXPECT_EQ(MaskAuthorizationHeaders("Authorization: Basic abc"), "Authorization: ****");
}

}  // namespace
}  // namespace msgrelay::http_client
