// The submission's answer pages, byte for byte, and what a page may show.
#include "servers/submission/submission_answers.h"

#include <gtest/gtest.h>

namespace msgrelay::submission {
namespace {

TEST(AnswersTest, TheBuiltInPageListsEveryQueuedFile) {
    EXPECT_EQ(SubmittedPage(kDefaultContinueUrl,
                            {SubmitInfoLine("6B1E0001", "+447700900123"),
                             SubmitInfoLine("6B1E0002", "12345")},
                            std::nullopt),
              "<HTML>\r\n<HEAD><TITLE>Message Submitted</TITLE></HEAD>\r\n<BODY>\r\n"
              "<p>Message Submitted<p>\r\n<a href=\"javascript:history.back()\">Continue</a>\r\n"
              "MessageID=6B1E0001, Recipient=+447700900123\r\n"
              "MessageID=6B1E0002, Recipient=12345\r\n<p>\r\n</BODY></HTML>\r\n");
}

TEST(AnswersTest, TheTemplateRepeatsItsInfoLineAndPlacesTheLink) {
    const std::string page = SubmittedPage(
        "http://example.com/", {SubmitInfoLine("A", "1"), SubmitInfoLine("B", "2")},
        std::string("<a href=\"@@continueurl@@\">back</a>\n<li>@@SubmitInfo@@</li>\r\nend"));
    EXPECT_EQ(page,
              "<a href=\"http://example.com/\">back</a>\r\n<li>MessageID=A, Recipient=1</li>\r\n"
              "<li>MessageID=B, Recipient=2</li>\r\nend\r\n");
    // Without info lines the line is dropped.
    EXPECT_EQ(SubmittedPage("x", {}, std::string("a\n@@SubmitInfo@@\nb")), "a\r\nb\r\n");
}

// The continue link is the one value of the request that becomes markup: only http, https and
// the default may be linked, and every character is escaped.
TEST(AnswersTest, OnlyWebLinksOrTheDefaultContinueAndEveryValueIsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "javascript:history.back()"},
        {"javascript:history.back()", "javascript:history.back()"},
        {"example.com/next", "http://example.com/next"},
        {"example.com:8080/next", "http://example.com:8080/next"},
        {"HTTPS://example.com/", "HTTPS://example.com/"},
        {"javascript:alert(1)", "javascript:history.back()"},
        {"JavaScript:alert(1)", "javascript:history.back()"},
        {"data:text/html,<script>", "javascript:history.back()"},
        {"ftp://example.com/", "javascript:history.back()"},
        {"vbscript:x", "javascript:history.back()"},
    };
    for (const auto& [given, used] : cases) {
        EXPECT_EQ(ContinueUrl(given), used) << given;
    }
    const std::string page = SubmittedPage(ContinueUrl("http://x/\"><script>alert(1)</script>"),
                                           {SubmitInfoLine("A", "<b>")}, std::nullopt);
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://x/&quot;&gt;&lt;script&gt;"), std::string::npos) << page;
    EXPECT_NE(page.find("Recipient=&lt;b&gt;"), std::string::npos) << page;
    EXPECT_EQ(InvalidParameterAnswer(false, "Unknown smscRoute=<i>").body.find("<i>"),
              std::string::npos);
}

TEST(AnswersTest, ErrorPagesGoToBrowsersWith200AndToClientsWithTheirStatus) {
    EXPECT_EQ(InvalidParameterAnswer(false, "x").status, "400 Bad Request");
    EXPECT_EQ(InvalidParameterAnswer(true, "x").status, "200 OK");
    EXPECT_EQ(GateRefusalAnswer(false, "x").status, "403 Forbidden");
    EXPECT_EQ(GateRefusalAnswer(true, "x").status, "200 OK");
    EXPECT_EQ(NotQueuedAnswer(false, "x").status, "503 Service Unavailable");
    EXPECT_EQ(GateRefusalAnswer(false, "No credit.").body,
              "<HTML><HEAD><TITLE>\r\nNo credit.\r\n</TITLE></HEAD><BODY><H1>\r\nError:  No "
              "credit.\r\n</H1>\r\nNo credit.\r\n</BODY></HTML>\r\n");
}

}  // namespace
}  // namespace msgrelay::submission
