// The message-id entry points and acctstore's store must be one store: a receipt matched
// through either library finds what the other recorded.
#include <string>

#include "dbbridge_fixture.h"

namespace msgrelay::testing {
namespace {

using MessageIdTest = DbBridgeTest;

// Every test adds with account alice, sender +4420 and recipient +4479; the year is only bounded
// below because the tests pass no submission time.
void ExpectSubmission(const SmsMessageIdRecord& found, const char* gatewayId) {
    EXPECT_STREQ(found.gatewayId, gatewayId);
    EXPECT_STREQ(found.account, "alice");
    EXPECT_STREQ(found.sender, "+4420");
    EXPECT_STREQ(found.recipient, "+4479");
    EXPECT_GE(found.submitted.year, 2024);
}

TEST_F(MessageIdTest, AddedThroughBridgeIsFoundByStore) {
    ASSERT_EQ(sqlSMSCMessageIdAdd("SMPP - hub", "0A1B2C", "GW-1", "alice", "+4420", "+4479"), 1);

    SmsMessageIdRecord found{};
    ASSERT_EQ(SMSCMessageIdGet2("SMPP - hub", "0A1B2C", &found), 1);
    ExpectSubmission(found, "GW-1");
    // Cleared so the second lookup cannot pass on what the first one left.
    found = {};
    // The SMSC name is given here in other case, so GetQuick must match it regardless of case.
    ASSERT_EQ(SMSCMessageIdGetQuick("smpp - HUB", "0A1B2C", &found), 1);
    ExpectSubmission(found, "GW-1");
}

TEST_F(MessageIdTest, AddedByStoreIsFoundThroughBridge) {
    ASSERT_EQ(SMSCMessageIdAdd("HTTP", "http-77", "GW-2", "alice", "+4420", "+4479"), 1);

    SmsMessageIdRecord found{};
    ASSERT_EQ(sqlSMSCMessageIdGet2("HTTP", "http-77", &found), 1);
    ExpectSubmission(found, "GW-2");
    found = {};
    ASSERT_EQ(sqlSMSCMessageIdGetQuick("HTTP", "http-77", &found), 1);
    ExpectSubmission(found, "GW-2");

    // Both parts of the key count: a different id or a different SMSC name finds nothing.
    EXPECT_EQ(sqlSMSCMessageIdGet2("HTTP", "http-78", &found), 0);
    EXPECT_EQ(sqlSMSCMessageIdGet2("SMPP - hub", "http-77", &found), 0);
}

// The adds run between AddBegin and AddEnd, with a Yield in the middle; after CloseAll both
// entries must still be found, so the batch reached the file.
TEST_F(MessageIdTest, BatchOfAddsSurvivesCloseAll) {
    ASSERT_EQ(sqlSMSCMessageIdAddBegin(), 1);
    ASSERT_EQ(sqlSMSCMessageIdAdd("SMPP - hub", "id-1", "GW-1", "alice", "+4420", "+4479"), 1);
    sqlSMSCMessageIdYield();
    ASSERT_EQ(sqlSMSCMessageIdAdd("SMPP - hub", "id-2", "GW-2", "alice", "+4420", "+4479"), 1);
    ASSERT_EQ(sqlSMSCMessageIdAddEnd(), 1);

    sqlSMSCMessageIdCloseAll();

    for (const auto& [smscId, gatewayId] : {std::pair{"id-1", "GW-1"}, std::pair{"id-2", "GW-2"}}) {
        SmsMessageIdRecord found{};
        ASSERT_EQ(sqlSMSCMessageIdGet2("SMPP - hub", smscId, &found), 1) << smscId;
        ExpectSubmission(found, gatewayId);
    }
}

}  // namespace
}  // namespace msgrelay::testing
