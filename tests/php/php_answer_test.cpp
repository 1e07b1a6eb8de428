// A script's CGI output as an HTTP answer, and the bridge's own error pages.
#include "php/php_answer.h"

#include <gtest/gtest.h>

namespace msgrelay::php {
namespace {

// Each case turns raw script output into a head and a body. The expected heads show what the form
// flags do: {true, true} gives HTTP/1.1 with Keep-Alive, {true, false} gives HTTP/1.1 with close,
// and {false, true} gives HTTP/1.0 with Keep-Alive. Connection and Content-Length come before the
// script's own header lines in every case.
TEST(PhpAnswer, CgiOutputBecomesHeadAndBody) {
    struct Case {
        const char* what;
        std::string output;
        AnswerForm form;
        std::string head;
        std::string body;
        std::string contentType;
        int status;
    };
    // A Status header becomes the status line and is dropped from the head, and script header
    // lines keep their own line endings. Content-Length counts only the body: "body\n\nmore" is
    // 4+2+4 = 10 bytes. "two words: no" has a space in its name, so it is no header and all 13+4+1
    // = 18 bytes become the body. Headers with no blank line after them give an empty body and
    // Content-Length 0.
    const Case cases[] = {
        {"status and a header",
         "Status: 404 Not Found\r\nContent-type: text/html\r\n\r\nNo",
         {true, true},
         "HTTP/1.1 404 Not Found\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n"
         "Content-type: text/html\r\n\r\n",
         "No",
         "text/html",
         404},
        {"no header lines",
         "hello",
         {true, false},
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\n",
         "hello",
         "",
         200},
        {"headers with bare line feeds",
         "X-Powered-By: PHP\nContent-type: text/plain;charset=UTF-8\n\nbody\n\nmore",
         {false, true},
         "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 10\r\n"
         "X-Powered-By: PHP\nContent-type: text/plain;charset=UTF-8\n\n",
         "body\n\nmore",
         "text/plain;charset=UTF-8",
         200},
        {"headers without an end",
         "Content-type: text/plain\r\n",
         {true, true},
         "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n"
         "Content-type: text/plain\r\n",
         "",
         "text/plain",
         200},
        {"a body line that looks like text",
         "Hello: world is not a header? yes it is\r\n\r\nx",
         {true, true},
         "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n"
         "Hello: world is not a header? yes it is\r\n\r\n",
         "x",
         "",
         200},
        {"a first line that is not a header",
         "two words: no\r\n\r\nx",
         {true, true},
         "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 18\r\n\r\n",
         "two words: no\r\n\r\nx",
         "",
         200},
        {"status alone",
         "Status: 302 Found\r\nLocation: /x\r\n\r\n",
         {true, true},
         "HTTP/1.1 302 Found\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\nLocation: "
         "/x\r\n\r\n",
         "",
         "",
         302},
    };
    // The case's label goes into every failure message, so a failing case can be told apart from
    // the other six.
    for (const Case& c : cases) {
        const PhpAnswer answer = BuildCgiAnswer(c.output, c.form);
        EXPECT_EQ(answer.head, c.head) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
        EXPECT_EQ(answer.contentType, c.contentType) << c.what;
        EXPECT_EQ(answer.status, c.status) << c.what;
    }
}

TEST(PhpAnswer, ErrorPagesAreCompleteAndEscapeTheRequestedPath) {
    // With keep-alive off, the error page's head says Connection: close, and its Content-Length
    // must match the body built by this same call.
    const PhpAnswer refused = FailureAnswer(PhpFailure::kRemoteRefused, {true, false});
    EXPECT_EQ(refused.body,
              "<HTML><HEAD><TITLE>\r\nConnection not allowed\r\n</TITLE></HEAD><BODY>\r\n"
              "ERROR:  PHP not enabled for remote requests\r\n</BODY></HTML>\r\n");
    EXPECT_EQ(refused.head,
              "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Type: "
              "text/html\r\nContent-Length: " +
                  std::to_string(refused.body.size()) + "\r\n\r\n");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.contentType, "text/html");

    // The requested path is echoed into the page, so its angle brackets must come out as HTML
    // entities.
    const PhpAnswer missing =
        FailureAnswer(PhpFailure::kFileNotFound, {false, true}, "<script>x.php");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("ERROR:  File not found\r\n&lt;script&gt;x.php\r\n"),
              std::string::npos);
    EXPECT_TRUE(missing.head.starts_with("HTTP/1.0 404 Not Found\r\nConnection: Keep-Alive\r\n"));
    // A script that could not be run answers 500, while a missing PHP program answers 404, like a
    // missing file.
    EXPECT_EQ(FailureAnswer(PhpFailure::kNotRun, {true, true}).status, 500);
    EXPECT_EQ(FailureAnswer(PhpFailure::kPhpNotFound, {true, true}).status, 404);
}

}  // namespace
}  // namespace msgrelay::php
