// What a URL asks for, how a redirect's Location resolves, and which redirects keep the
// credentials: tables of cases.
#include "servers/http_client/request_target.h"

#include <gtest/gtest.h>

namespace msgrelay::http_client {
namespace {

// One row of the URL table. When `problem` is not kNone only the return code is checked, so the
// other fields of failing rows, such as the "port 0" row's scheme and host, are never compared.
struct ParseCase {
    const char* name;
    const char* url;
    UrlProblem problem;
    const char* scheme;
    const char* host;
    unsigned port;
    const char* path;
    const char* user;
    const char* password;
    const char* requested;  // the URL as it is requested (no credentials, no fragment)
};

const LocalPorts kLocal{8800, 8443};

// Expected values follow the gateway's URL rules and RFC 3986 as libcurl applies it.
const ParseCase kParseCases[] = {
    {"no scheme is http", "example.com/a?b=1", UrlProblem::kNone, "http", "example.com", 80,
     "/a?b=1", "", "", "http://example.com/a?b=1"},
    {"trailing white space dropped", "http://h/x \t\r\n", UrlProblem::kNone, "http", "h", 80, "/x",
     "", "", "http://h/x"},
    {"https default port", "HTTPS://h/", UrlProblem::kNone, "https", "h", 443, "/", "", "",
     "https://h/"},
    {"explicit port", "http://h:8080", UrlProblem::kNone, "http", "h", 8080, "/", "", "",
     "http://h:8080/"},
    {"credentials split at the first colon, decoded", "http://al%40ice:pa:ss@h/p",
     UrlProblem::kNone, "http", "h", 80, "/p", "al@ice", "pa:ss", "http://h/p"},
    {"user without password", "http://bob@h/", UrlProblem::kNone, "http", "h", 80, "/", "bob", "",
     "http://h/"},
    {"query without path", "http://h?x=1", UrlProblem::kNone, "http", "h", 80, "/?x=1", "", "",
     "http://h/?x=1"},
    {"fragment never sent", "http://h/p#frag", UrlProblem::kNone, "http", "h", 80, "/p", "", "",
     "http://h/p"},
    {"space in the path encoded", "http://h/a b", UrlProblem::kNone, "http", "h", 80, "/a%20b", "",
     "", "http://h/a%20b"},
    {"qorsmslocal plain", "http://QorSmsLocal/PHP/x.php", UrlProblem::kNone, "http", "127.0.0.1",
     8800, "/PHP/x.php", "", "", "http://127.0.0.1:8800/PHP/x.php"},
    {"qorsmslocal https takes the TLS port", "https://qorsmslocal:99/y", UrlProblem::kNone, "https",
     "127.0.0.1", 8443, "/y", "", "", "https://127.0.0.1:8443/y"},
    {"other scheme refused", "ftp://h/f", UrlProblem::kUnsupportedScheme, "ftp", "", 0, "", "", "",
     ""},
    {"CR LF cannot split the request", "http://h/a\r\nX-Injected: 1", UrlProblem::kMalformed, "",
     "", 0, "", "", "", ""},
    {"broken IPv6 host", "http://[::1/x", UrlProblem::kMalformed, "", "", 0, "", "", "", ""},
    {"port 0", "http://h:0/", UrlProblem::kMalformed, "http", "h", 0, "", "", "", ""},
};

TEST(RequestTargetTest, ParsesUrlsAsTheGatewayRequestsThem) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        RequestTarget target;
        // The ASSERT stops the whole loop at the first wrong problem code, and SCOPED_TRACE names
        // the row.
        ASSERT_EQ(ParseRequestUrl(c.url, kLocal, target), c.problem);
        if (c.problem != UrlProblem::kNone) {
            continue;
        }
        EXPECT_EQ(target.scheme, c.scheme);
        // tls must follow the scheme exactly: in the table it is true only for rows whose scheme
        // is "https".
        EXPECT_EQ(target.tls, std::string(c.scheme) == "https");
        EXPECT_EQ(target.host, c.host);
        EXPECT_EQ(target.port, c.port);
        EXPECT_EQ(target.path, c.path);
        EXPECT_EQ(target.user, c.user);
        EXPECT_EQ(target.password, c.password);
        // hasCredentials follows the user alone, so "bob@h" with no password still counts as
        // having credentials.
        EXPECT_EQ(target.hasCredentials, *c.user != '\0');
        EXPECT_EQ(target.url, c.requested);
    }
}

TEST(RequestTargetTest, QorsmslocalOverHttpsWithoutTlsPortUses8800) {
    RequestTarget target;
    // With a TLS port of 0, an https qorsmslocal URL gets 8800, although 9000 is given as the
    // plain port.
    ASSERT_EQ(ParseRequestUrl("https://qorsmslocal/", LocalPorts{9000, 0}, target),
              UrlProblem::kNone);
    EXPECT_EQ(target.port, 8800u);
}

TEST(RequestTargetTest, LocationsResolveAgainstTheRequestUrl) {
    struct Case {
        const char* location;
        const char* expected;  // nullptr: cannot be resolved
    };
    // RFC 3986 section 5.4 reference resolution.
    const Case cases[] = {
        {"http://other:81/x", "http://other:81/x"},
        {"/top?q=1", "http://h:8080/top?q=1"},
        {"next", "http://h:8080/a/b/next"},
        {"../up", "http://h:8080/a/up"},
        {"?only=query", "http://h:8080/a/b/c?only=query"},
        {"//elsewhere/p", "http://elsewhere/p"},
        {"/cut here", "http://h:8080/cut"},  // cut at the first character below "!"
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // Against base /a/b/c?x=1, "next" replaces the last segment to give /a/b/next, and "../up"
        // climbs one level to /a/up. A query-only reference keeps the path but drops x=1.
        // "//elsewhere" keeps only the scheme, so the port falls back to the default and is not
        // written.
        const std::optional<std::string> resolved =
            ResolveLocation("http://h:8080/a/b/c?x=1", c.location);
        if (c.expected == nullptr) {
            // An empty Location yields no URL, not the base URL.
            EXPECT_FALSE(resolved.has_value());
        } else {
            EXPECT_EQ(resolved.value_or("(none)"), c.expected);
        }
    }
}

TEST(RequestTargetTest, SameOriginNeedsSchemeHostAndPort) {
    struct Case {
        const char* other;
        bool same;
    };
    const Case cases[] = {
        {"http://H:8080/elsewhere", true}, {"https://h:8080/", false},
        {"http://h:8081/", false},         {"http://h/", false},
        {"http://h2:8080/", false},
    };
    RequestTarget base;
    // The base carries credentials u:p, and every "other" URL has none, so SameOrigin decides
    // without comparing credentials.
    ASSERT_EQ(ParseRequestUrl("http://u:p@h:8080/a", kLocal, base), UrlProblem::kNone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        RequestTarget other;
        ASSERT_EQ(ParseRequestUrl(c.other, kLocal, other), UrlProblem::kNone);
        EXPECT_EQ(SameOrigin(base, other), c.same);
    }
}

TEST(RequestTargetTest, LoggedUrlHidesThePassword) {
    RequestTarget target;
    ASSERT_EQ(ParseRequestUrl("http://alice:s3cret@h:81/p?x=1", kLocal, target), UrlProblem::kNone);
    // Only the password is masked, always as four asterisks whatever its length. User, port, path
    // and query stay as given.
    EXPECT_EQ(LoggableUrl(target), "http://alice:****@h:81/p?x=1");
}

}  // namespace
}  // namespace msgrelay::http_client
