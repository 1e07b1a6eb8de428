// How an HTTP SMSC route reads the answer: status, ParseFailure and ParseSuccess, the SMSC's
// message id, and the result codes the retry rules are given.
#include "routing/links/http/http_response_rules.h"

#include <gtest/gtest.h>

#include "store/retry_decision.h"

namespace msgrelay::routing::http_link {
namespace {

TEST(HttpResponseRulesTest, StatusAndBodyVerdicts) {
    // Texts match in any case, and ParseFailure is checked before ParseSuccess, so "OK but ERR: no
    // credit" is a final refusal. A 2xx body matching no success text, such as 202 "queued", is
    // also final, but with its own error text.
    ResponseRules rules;
    rules.parseFailure = {"ERR:", "rejected"};
    rules.parseSuccess = {"OK", "Accepted"};
    const struct {
        int status;
        const char* body;
        int result;
        bool final;
        const char* error;
    } cases[] = {
        {200, "OK MessageID=1", 0, false, ""},
        {200, "message accepted", 0, false, ""},
        {200, "OK but ERR: no credit", kHttpRefusedResult, true,
         "HTTPSMSC:  Failure Response from SMSC"},
        {200, "Message REJECTED", kHttpRefusedResult, true,
         "HTTPSMSC:  Failure Response from SMSC"},
        {202, "queued", kHttpRefusedResult, true, "HTTPSMSC:  SMSC Response indicates Failure"},
        {401, "OK", kHttpStatusResultBase + 401, false, "HTTPSMSC:  Invalid user name or password"},
        {403, "", kHttpStatusResultBase + 403, false,
         "HTTPSMSC:  Connection denied.  Possible invalid user name or password, or connection "
         "not allowed from this IP address."},
        {500, "OK", kHttpStatusResultBase + 500, false,
         "HTTPSMSC:  Connection failed, HTTP status code = 500."},
        {199, "", kHttpStatusResultBase + 199, false,
         "HTTPSMSC:  Connection failed, HTTP status code = 199."},
        {302, "", kHttpStatusResultBase + 302, false,
         "HTTPSMSC:  Connection failed, HTTP status code = 302."},
    };
    for (const auto& c : cases) {
        const ResponseVerdict v = EvaluateResponse(c.status, c.body, rules);
        EXPECT_EQ(v.result, c.result) << c.status << " " << c.body;
        EXPECT_EQ(v.final, c.final) << c.status << " " << c.body;
        EXPECT_EQ(v.errorText, c.error) << c.status << " " << c.body;
    }
    // Without ParseSuccess texts any 2xx body is success.
    EXPECT_EQ(EvaluateResponse(204, "", ResponseRules{}).result, 0);
}

// The prefix is found in any case, and leading blanks after it are skipped. The id ends at a
// blank, line break, ";", "," or "<". A dot inside the id stays, a dot at its end does not. An
// empty prefix or nothing after the prefix gives "".
TEST(HttpResponseRulesTest, MessageIdAfterThePrefix) {
    const struct {
        const char* body;
        const char* prefix;
        const char* id;
    } cases[] = {
        {"MessageID= ABC123.", "MessageID=", "ABC123"},
        {"ok\r\nmessageid=X-9;,.\r\n", "MessageID=", "X-9"},
        {"<id>ID:77</id>", "ID:", "77"},
        {"id=a.b.c rest", "id=", "a.b.c"},
        {"nothing here", "MessageID=", ""},
        {"MessageID=", "MessageID=", ""},
        {"MessageID=abc", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractMessageId(c.body, c.prefix), c.id) << c.body;
    }
    // A longer id is cut to kMaxSmscMessageId characters.
    EXPECT_EQ(ExtractMessageId("MessageID=" + std::string(200, 'z'), "MessageID=").size(),
              kMaxSmscMessageId);
    // Default rules still find the id after "MessageID=".
    EXPECT_EQ(EvaluateResponse(200, "MessageID= ABC123.", ResponseRules{}).smscMessageId, "ABC123");
}

TEST(HttpResponseRulesTest, HttpFailuresAreOrdinaryFailuresToTheRetryRules) {
    // A web server's status never reads as an SMPP status that the retry rules treat on their
    // own: neither "throttled" (retried whatever the count) nor "message refused" (given up).
    const RejectCodeList none;
    // Statuses from 0 upward are offset by kHttpStatusResultBase, so even 0 or 88 cannot equal a
    // raw SMPP status or a negative internal code.
    for (const int status : {0, 10, 11, 20, 88, 102, 401, 403, 500, 503, 599}) {
        const ResponseVerdict v = EvaluateResponse(status, "", ResponseRules{});
        ASSERT_NE(v.result, 0) << status;
        for (const int64_t special :
             {kSmppStatusInvalidSource, kSmppStatusInvalidDestination, kSmppStatusMessageQueueFull,
              kSmppStatusThrottled, kSmppStatusReceiverRejected, int64_t{-1}, int64_t{-2},
              int64_t{-3}}) {
            EXPECT_NE(v.result, special) << status;
        }
        // With the second argument at 0 the message is kept for retry. At 5, matching the last
        // argument, it is given up like any other failure.
        EXPECT_FALSE(ShouldGiveUp(v.result, 0, false, none, 5)) << status;
        EXPECT_TRUE(ShouldGiveUp(v.result, 5, false, none, 5)) << status;
    }
    // A route can still make one status final through its reject list (hexadecimal).
    const RejectCodeList list = RejectCodeList::Parse("101F4", RejectListForm::kSmppHex);
    EXPECT_TRUE(ShouldGiveUp(EvaluateResponse(500, "", ResponseRules{}).result, 0, false, list, 5));
    EXPECT_FALSE(
        ShouldGiveUp(EvaluateResponse(503, "", ResponseRules{}).result, 0, false, list, 5));
}

}  // namespace
}  // namespace msgrelay::routing::http_link
