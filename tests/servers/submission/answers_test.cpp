// The submission's answer pages, byte for byte, and what a page may show.
#include "servers/submission/submission_answers.h"

#include <gtest/gtest.h>

namespace msgrelay::submission {
namespace {

// With no template (std::nullopt) the fixed page is built: kDefaultContinueUrl becomes the
// history.back() link, and each SubmitInfoLine adds one "MessageID=..., Recipient=..." line ending
// in CR LF, in the order given.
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

// In a template, @@continueurl@@ is replaced in place, and the whole line holding @@SubmitInfo@@
// is repeated once per info line with its surrounding text, here <li> and </li>; bare LF endings
// become CR LF, the last line gets one too, and with no info lines that line is left out.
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
    // The quote and angle brackets of the continue link become entities, so the link cannot close
    // its href attribute and no script tag appears; a recipient's value and a refusal's text are
    // escaped the same way.
    const std::string page = SubmittedPage(ContinueUrl("http://x/\"><script>alert(1)</script>"),
                                           {SubmitInfoLine("A", "<b>")}, std::nullopt);
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://x/&quot;&gt;&lt;script&gt;"), std::string::npos) << page;
    EXPECT_NE(page.find("Recipient=&lt;b&gt;"), std::string::npos) << page;
    EXPECT_EQ(RefusalAnswer(InvalidParameterRefusal("Unknown smscRoute=<i>"), AnswerFormat::kHtml)
                  .body.find("<i>"),
              std::string::npos);
}

// Whoever asks (a browser or a program) gets the real status: a refusal that may pass later
// is 503 with Retry-After, one that will not is 4xx; the pages stay as they were.
TEST(AnswersTest, RefusalsCarryTheirRealStatusAndTemporaryOnesRetryAfter) {
    using accounts::GateRefusal;
    struct Case {
        Refusal refusal;
        std::string status;
        std::string code;
    };
    // 0x58 and 0x08 are the 88 and 8 named above; 0x45, like any other accounting status, is final
    // and so gives 403.
    const Case cases[] = {
        {InvalidParameterRefusal("x"), "400 Bad Request", "invalid-parameter"},
        {NotAllowedRefusal("x"), "403 Forbidden", "not-allowed"},
        {GateRefusalOf(GateRefusal::kQuota, 0, "x"), "403 Forbidden", "quota-exceeded"},
        {GateRefusalOf(GateRefusal::kCredit, 0, "x"), "403 Forbidden", "credit-exceeded"},
        {GateRefusalOf(GateRefusal::kQueueLimit, 0, "x"), "503 Service Unavailable", "queue-limit"},
        // The accounting service: throttled, unreachable (88) or without a route (8) is
        // temporary; any other status it gives is its final word.
        {GateRefusalOf(GateRefusal::kAccounting, 0x58, "x"), "503 Service Unavailable",
         "accounting-refused"},
        {GateRefusalOf(GateRefusal::kAccounting, 0x08, "x"), "503 Service Unavailable",
         "accounting-refused"},
        {GateRefusalOf(GateRefusal::kAccounting, 0x45, "x"), "403 Forbidden", "accounting-refused"},
        {NotQueuedRefusal("x"), "503 Service Unavailable", "not-queued"},
    };
    // Each refusal keeps the same status and code whether answered as HTML or JSON, and the
    // Retry-After: 30 header is sent exactly when the status is 503.
    for (const Case& c : cases) {
        for (const AnswerFormat format : {AnswerFormat::kHtml, AnswerFormat::kJson}) {
            const Answer answer = RefusalAnswer(c.refusal, format);
            SCOPED_TRACE(c.code + (format == AnswerFormat::kJson ? " json" : " html"));
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.headers.find("Retry-After: 30\r\n") != std::string::npos,
                      c.status.starts_with("503"));
            EXPECT_EQ(c.refusal.code, c.code);
        }
    }
    // The HTML refusal page shows the text three times: as the title, after "Error:" and two
    // spaces in the heading, and as the body.
    EXPECT_EQ(
        RefusalAnswer(GateRefusalOf(GateRefusal::kCredit, 0, "No credit."), AnswerFormat::kHtml)
            .body,
        "<HTML><HEAD><TITLE>\r\nNo credit.\r\n</TITLE></HEAD><BODY><H1>\r\nError:  No "
        "credit.\r\n</H1>\r\nNo credit.\r\n</BODY></HTML>\r\n");
}

TEST(AnswersTest, ProgramsAskForJsonByHeaderOrParameter) {
    struct Case {
        std::string accept;
        std::string format;
        AnswerFormat expected;
    };
    const Case cases[] = {
        {"", "", AnswerFormat::kHtml},
        {"text/html,application/xhtml+xml,*/*;q=0.8", "", AnswerFormat::kHtml},
        {"application/json", "", AnswerFormat::kJson},
        {"text/plain, Application/JSON; q=0.9", "", AnswerFormat::kJson},
        {"", "json", AnswerFormat::kJson},
        {"", "JSON", AnswerFormat::kJson},
        {"application/json", "html", AnswerFormat::kHtml},  // the parameter decides
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseAnswerFormat(c.accept, c.format), c.expected) << c.accept << c.format;
    }
}

// Two recipients are queued and one is not, so the status is partly-queued: a queued entry gives
// its first ID as messageId and all of them in messageIds, a failed one gets a not-queued error
// with its text, quotes are escaped, and the body ends in LF.
TEST(AnswersTest, TheJsonAnswerHasOneEntryPerRecipient) {
    Submitted submitted;
    submitted.recipients = {{"+447700900123", {"6B1E0001"}, ""},
                            {"12345", {"6B1E0002", "6B1E0003"}, ""},
                            {"999\"", {}, "Message could not be queued"}};
    const Answer queued = SubmittedAnswer(submitted, AnswerFormat::kJson, kDefaultContinueUrl, {});
    EXPECT_EQ(queued.status, "200 OK");
    EXPECT_NE(queued.headers.find("Content-Type: application/json; charset=utf-8\r\n"),
              std::string::npos);
    EXPECT_EQ(queued.body,
              "{\"status\":\"partly-queued\",\"messages\":["
              "{\"recipient\":\"+447700900123\",\"messageId\":\"6B1E0001\",\"messageIds\":"
              "[\"6B1E0001\"]},"
              "{\"recipient\":\"12345\",\"messageId\":\"6B1E0002\",\"messageIds\":"
              "[\"6B1E0002\",\"6B1E0003\"]},"
              "{\"recipient\":\"999\\\"\",\"error\":{\"code\":\"not-queued\",\"text\":"
              "\"Message could not be queued\"}}]}\n");
    // The page lists the same, as it always did.
    EXPECT_EQ(
        SubmittedAnswer(submitted, AnswerFormat::kHtml, kDefaultContinueUrl, std::nullopt).body,
        SubmittedPage(
            kDefaultContinueUrl,
            {SubmitInfoLine("6B1E0001", "+447700900123"), SubmitInfoLine("6B1E0002", "12345"),
             SubmitInfoLine("6B1E0003", "12345"), NotQueuedInfoLine("999\"")},
            std::nullopt));

    // 0x58 is a temporary accounting refusal, so the JSON adds temporary and retryAfter 30,
    // reports the status in decimal as 88, and repeats the code and text for each listed
    // recipient.
    Refusal refusal = GateRefusalOf(accounts::GateRefusal::kAccounting, 0x58, "Busy \"now\"");
    refusal.recipients = {"1234"};
    EXPECT_EQ(RefusalAnswer(refusal, AnswerFormat::kJson).body,
              "{\"status\":\"refused\",\"temporary\":true,\"retryAfter\":30,"
              "\"error\":{\"code\":\"accounting-refused\",\"text\":\"Busy \\\"now\\\"\","
              "\"accountingStatus\":88},"
              "\"messages\":[{\"recipient\":\"1234\",\"error\":{\"code\":\"accounting-refused\","
              "\"text\":\"Busy \\\"now\\\"\"}}]}\n");
}

}  // namespace
}  // namespace msgrelay::submission
