// What the accounting service's replies change in a message, and how a queue file is rewritten
// for it.
#include "servers/submission/accounting_changes.h"

#include <gtest/gtest.h>

namespace msgrelay::submission {
namespace {

// Builds an answer carrying only a To value; std::nullopt stands for an answer that gives no To at
// all.
accounts::PreAuthAnswer AnswerTo(std::optional<std::string> to) {
    accounts::PreAuthAnswer answer;
    answer.recipient = std::move(to);
    return answer;
}

// With perRecipient set, answer i rewrites recipient i and a blank To leaves it as it was;
// otherwise the single answer's To is split at commas, blanks after a comma dropped, and is used
// only when it yields exactly as many numbers as there are recipients, here 2.
TEST(AccountingChangesTest, APreAuthorisationRewritesEachRecipientItWasAskedAbout) {
    using Recipients = std::vector<std::optional<std::string>>;
    struct Case {
        const char* what;
        bool perRecipient;
        std::vector<accounts::PreAuthAnswer> answers;
        Recipients expected;
    };
    const Case cases[] = {
        {"one request per recipient",
         true,
         {AnswerTo("111"), AnswerTo(std::nullopt)},
         {"111", std::nullopt}},
        {"an empty To changes nothing",
         true,
         {AnswerTo(" "), AnswerTo("222")},
         {std::nullopt, "222"}},
        {"one request, one To per recipient", false, {AnswerTo("111, 222")}, {"111", "222"}},
        {"one request, a To of another length",
         false,
         {AnswerTo("111")},
         {std::nullopt, std::nullopt}},
        {"no To", false, {AnswerTo(std::nullopt)}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        accounts::PreAuthResult result;
        result.perRecipient = c.perRecipient;
        result.answers = c.answers;
        result.smppOptions = "SMPPOption_a=1";
        // The options handed back equal the message's current ones, so no options change is
        // recorded.
        const AccountingChanges changes = ChangesFromPreAuth(result, 2, "SMPPOption_a=1");
        EXPECT_EQ(changes.recipients, c.expected) << c.what;
        EXPECT_FALSE(changes.smppOptions) << c.what;  // unchanged options are not a change
    }
    accounts::PreAuthResult result;
    result.answers = {AnswerTo(std::nullopt)};
    result.sender = "NewSender";
    result.validity = "0010";
    result.smppOptions = "SMPPOption_a=2";
    // A single recipient whose answer has no To: ApplyChanges at index 0 keeps the recipient and
    // the service type, which the result never set, while sender, validity and options are
    // replaced.
    const AccountingChanges changes = ChangesFromPreAuth(result, 1, "SMPPOption_a=1");
    SmsMessage message;
    message.recipient = "447700900001";
    message.sender = "Old";
    message.serviceType = "CMT";
    ApplyChanges(changes, 0, message);
    EXPECT_EQ(message.recipient, "447700900001");
    EXPECT_EQ(message.sender, "NewSender");
    EXPECT_EQ(message.serviceType, "CMT");
    EXPECT_EQ(message.validity, "0010");
    EXPECT_EQ(message.smppOptions, "SMPPOption_a=2");
}

// Only the keys the changes touch are altered: PhoneNumber is rewritten where it stands, while
// ServiceType and SMSCRoute, absent from the file, are appended at the end in that order; a CR LF
// inside a value is written as the literal characters \r\n, so it cannot add a line of its own.
TEST(AccountingChangesTest, AQueueFileKeepsEveryLineButTheChangedKeys) {
    const std::string file =
        "[SMS]\r\nSubmitUser=u\r\nSender=Old\r\nData=Sender=kept\r\nPhoneNumber=447700900001\r\n"
        "Campaign=x\r\n";
    accounts::AccountingOutcome outcome;
    outcome.recipient = "447700900002";
    outcome.route = "~~invalid~~";
    outcome.serviceType = "a\r\nSMSCRoute=smuggled";
    EXPECT_EQ(RewriteQueueText(file, ChangesFromNotification(outcome)),
              "[SMS]\r\nSubmitUser=u\r\nSender=Old\r\nData=Sender=kept\r\n"
              "PhoneNumber=447700900002\r\nCampaign=x\r\n"
              "ServiceType=a\\r\\nSMSCRoute=smuggled\r\nSMSCRoute=~~invalid~~\r\n");
    // A default outcome records no change, and empty changes return the text byte for byte.
    EXPECT_FALSE(ChangesFromNotification(accounts::AccountingOutcome{}).Any());
    EXPECT_EQ(RewriteQueueText(file, AccountingChanges{}), file);
}

}  // namespace
}  // namespace msgrelay::submission
