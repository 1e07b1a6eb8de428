// What handlers read from a request's text (parameters, headers, credentials, multipart forms)
// and what of it reaches a log or a page.
#include <gtest/gtest.h>

#include "servers/http/credentials.h"
#include "servers/http/html_text.h"
#include "servers/http/json_text.h"
#include "servers/http/log_mask.h"
#include "servers/http/multipart.h"
#include "servers/http/request_parameters.h"
#include "servers/http/utf8_text.h"

namespace msgrelay::http {
namespace {

TEST(RequestParametersTest, ReadsTheQueryThenTheBodyAsNameValuePairs) {
    const std::string request =
        "GET /send?PhoneNumber=%2B4477&Text=Hello+World%21&x=1&empty=&Text=second HTTP/1.1\r\n"
        "Host: h\r\nX-Text: header=1\r\n\r\nUser=alice&Password=p%26w&Text=body";
    struct Case {
        const char* name;
        unsigned n;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"PhoneNumber", 1, "+4477"},
        {"phonenumber", 1, "+4477"},  // names without regard to case
        {"Text", 1, "Hello World!"},
        {"Text", 2, "second"},  // ends at the space before the version
        {"Text", 3, "body"},    // then the body
        {"x", 1, "1"},
        {"empty", 1, ""},  // present, empty
        {"Password", 1, "p&w"},
        {"header", 1, std::nullopt},  // header lines are not searched
        {"ext", 1, std::nullopt},     // "Text" does not end in a match of "ext"
        {"Missing", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(c.n));
        EXPECT_EQ(GetRequestParameterN(request, c.name, c.n), c.value);
    }
    EXPECT_EQ(GetRequestParameter(request, "Text", 5), "Hello");
    EXPECT_EQ(GetRequestParameterName(request, "Phone", 1), "PhoneNumber");
    EXPECT_EQ(GetRequestParameterName(request, "Pass", 1), "Password");
    // Trailing control characters and blanks go.
    EXPECT_EQ(GetRequestParameter("GET / HTTP/1.1\r\n\r\na=x%20%0D%0A", "a"), "x");
}

// The target is split once, at its first "?", and then only at "&": a "?" is part of a value,
// and a value never holds another parameter, whatever it looks like.
TEST(RequestParametersTest, AValueMayHoldQuestionMarksAndNeverHidesAParameter) {
    struct Case {
        std::string request;
        const char* name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"GET /?Text=Are+you+there?+Call+me HTTP/1.1\r\n\r\n", "Text", "Are you there? Call me"},
        {"GET /?ContinueURL=http://app/?Text=injected&PhoneNumber=1 HTTP/1.1\r\n\r\n",
         "ContinueURL", "http://app/?Text=injected"},
        {"GET /?ContinueURL=http://app/?Text=injected&PhoneNumber=1 HTTP/1.1\r\n\r\n", "Text",
         std::nullopt},
        {"GET /?a=b=c HTTP/1.1\r\n\r\n", "a", "b=c"},  // the first "=" ends the name
        // Parameters live in the query only: the path is not searched.
        {"GET /send/PhoneNumber=1?x=2 HTTP/1.1\r\n\r\n", "PhoneNumber", std::nullopt},
        // Encoded names are decoded as forms encode them.
        {"GET /?Phone%4Eumber=7 HTTP/1.1\r\n\r\n", "PhoneNumber", "7"},
        // A body is a form of its own: "?" in it is text, and nothing is searched inside values.
        {"POST / HTTP/1.1\r\n\r\nText=why?&Note=a%26Sender%3D9", "Text", "why?"},
        {"POST / HTTP/1.1\r\n\r\nText=why?&Note=a%26Sender%3D9", "Sender", std::nullopt},
        {"POST / HTTP/1.1\r\n\r\nNote=x?Sender=9", "Sender", std::nullopt},
        // A name without "=" is not a parameter.
        {"GET /?flag&b=1 HTTP/1.1\r\n\r\n", "flag", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetRequestParameter(c.request, c.name), c.value) << c.request << " " << c.name;
    }
}

TEST(RequestParametersTest, ReadsHeadersOfTheHeaderOnly) {
    const std::string request =
        "GET / HTTP/1.1\r\nuser-AGENT:   Mozilla/5.0\r\nHost: example:8800\r\n\r\n"
        "Authorization: Basic bm9ib2R5Om5vbmU=\r\n";
    EXPECT_EQ(GetHeaderValue(request, "User-agent:"), "Mozilla/5.0");
    EXPECT_EQ(GetHeaderValue(request, "Host:", 7), "example");
    // A body line that looks like a header is not one.
    EXPECT_EQ(GetHeaderValue(request, "Authorization:"), "");
    EXPECT_EQ(HeaderLength(request), request.find("Authorization"));
    EXPECT_EQ(HeaderLength("GET / HTTP/1.0\n\nbody"), 16u);
    EXPECT_EQ(LenientHeaderLength("GET / HTTP/1.0\r\n  \r\nbody"), 20u);
}

TEST(CredentialsTest, BasicHeaderFirstThenParameters) {
    struct Case {
        std::string request;
        std::string user;
        std::string password;
    };
    const Case cases[] = {
        // "alice:se:cret": the password keeps its colons.
        {"GET / HTTP/1.1\r\nAuthorization: Basic YWxpY2U6c2U6Y3JldA==\r\n\r\n", "alice", "se:cret"},
        {"GET / HTTP/1.1\r\nauthorization: basic   Ym9i\r\n\r\n", "bob", ""},  // "bob"
        {"GET /?User=carol&Password=x%2By HTTP/1.1\r\n\r\n", "carol", "x+y"},
        {"POST / HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\nUser=dave&Password=pw", "dave", "pw"},
        {"GET / HTTP/1.1\r\n\r\n", "", ""},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.text = c.request;
        request.headerLength = HeaderLength(c.request);
        const Credentials got = PresentedCredentials(request);
        EXPECT_EQ(got.user, c.user) << c.request;
        EXPECT_EQ(got.password, c.password) << c.request;
    }
    EXPECT_EQ(DecodeBase64("YQ"), "a");
    EXPECT_EQ(DecodeBase64("Y"), std::nullopt);
}

TEST(LogMaskTest, NoSecretReachesALog) {
    struct Case {
        std::string text;
        std::string masked;
    };
    const Case cases[] = {
        {"GET /?User=a&Password=s3cret&Text=hi HTTP/1.1\r\nAuthorization: Basic YTpi\r\n\r\n",
         "GET /?User=a&Password=*****&Text=hi HTTP/1.1\r\nAuthorization: *****\r\n\r\n"},
        {"POST / HTTP/1.1\r\nproxy-authorization: Basic x\r\n\r\nPIN=1234&NewPassword=a b",
         "POST / HTTP/1.1\r\nproxy-authorization: *****\r\n\r\nPIN=*****&NewPassword=***** b"},
        {"GET /?url=http://user:pw@host/x HTTP/1.1", "GET /?url=http://*****@host/x HTTP/1.1"},
        {"GET /?Text=pin&Phone=1 HTTP/1.1", "GET /?Text=pin&Phone=1 HTTP/1.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskSecretsForLog(c.text), c.masked);
    }
}

TEST(HtmlTextTest, EscapesMarkup) {
    EXPECT_EQ(HtmlEscape("<script>alert('x')</script>&\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;");
}

TEST(Utf8TextTest, OnlyWellFormedUtf8Passes) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"Hello", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
        {"caf\xE9 au lait", false},   // Latin-1
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong in three bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},              // a continuation byte alone
        {"\xFF", false},
    };
    for (const auto& [text, wellFormed] : cases) {
        EXPECT_EQ(IsWellFormedUtf8(text), wellFormed) << text;
    }
}

// A JSON string carries any text: quotes, backslashes and control characters escaped, UTF-8
// passed as it is, and bytes that are not UTF-8 replaced so the document stays valid.
TEST(JsonTextTest, QuotesAnyTextAsAValidJsonString) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"caf\xE9 au lait", "\"caf\xEF\xBF\xBD au lait\""},            // Latin-1, not UTF-8
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a lone surrogate
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // cut short
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(JsonString(text), json) << text;
    }
}

HttpRequest Request(const std::string& header, const std::string& body) {
    HttpRequest request;
    request.text = header + body;
    request.headerLength = header.size();
    return request;
}

TEST(MultipartTest, FieldsBecomeAFormAndFilesAreNamedByTheirBaseName) {
    const std::string header =
        "POST /send HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"XyZ\"\r\n\r\n";
    const std::string body =
        "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"PhoneNumber\"\r\n\r\n+44 77\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"Text\"\r\n\r\na&b?c+d 100%  \r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"File\"; filename=\"C:\\dir\\pic.gif\"\r\n"
        "Content-Type: image/gif\r\n\r\nGIF\r\nbinary\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"Evil\"; filename=\"../..\"\r\n\r\nx\r\n"
        "--XyZ--\r\n";
    HttpRequest request = Request(header, body);
    ASSERT_TRUE(IsMultipartForm(request));
    const auto form = ParseMultipart(request);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->body, "PhoneNumber=%2B44+77&Text=a%26b%3Fc%2Bd+100%25&File=pic.gif&Evil=&");
    ASSERT_EQ(form->files.size(), 1u);  // ".." is never a file name
    EXPECT_EQ(form->files[0].baseName, "pic.gif");
    EXPECT_EQ(form->files[0].content, "GIF\r\nbinary");
    RewriteAsForm(request, *form);
    EXPECT_EQ(GetRequestParameter(request.text, "Text"), "a&b?c+d 100%");
    EXPECT_EQ(GetRequestParameter(request.text, "PhoneNumber"), "+44 77");

    EXPECT_FALSE(ParseMultipart(
        Request("POST / HTTP/1.1\r\nContent-Type: multipart/form-data\r\n\r\n", "--x\r\n")));
}

}  // namespace
}  // namespace msgrelay::http
