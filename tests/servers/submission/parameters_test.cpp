// Reading a submission request and the small parsers beside it; the receipt text of an
// injected receipt.
#include "servers/submission/submission_parameters.h"

#include <gtest/gtest.h>

#include "core/gateway_home.h"
#include "servers/submission/receipt_injection.h"

namespace msgrelay::submission {
namespace {

// Get wraps a query string in a minimal HTTP/1.1 GET request with one Host header and the blank
// line that ends the headers, so each test hands ReadSubmissionParameters a whole request.
std::string Get(const std::string& query) {
    return "GET /?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

TEST(ParametersTest, ARequestIsReadIntoOneRecord) {
    // Only names in this list are copied into p.extra, and only when present; "Missing" is not in
    // the query, so just Campaign is expected below.
    const std::vector<std::string> extra = {"Campaign", "Missing"};
    const SubmissionParameters p = ReadSubmissionParameters(
        Get("Phone=123&PhoneNumber=456&Text=Hi+there&pid=7Fzz&dcs=1F8&Receipt=no&"
            "ReceiptRequested=yes&SMPPOption_a=1&SMPPOption_b=x%3Dy&Campaign=spring&"
            "InboundMsg=Yes&DestPort=5000&SourcePort=70000"),
        extra);
    EXPECT_EQ(p.phone, "123");  // Phone before PhoneNumber
    EXPECT_EQ(p.text, "Hi there");
    // The test expects pid to be read from its leading hex digits only: "7Fzz" gives 0x7F.
    EXPECT_EQ(p.pid, 0x7F);
    EXPECT_EQ(p.dcs, 0xF8);                // the low 8 bits
    EXPECT_EQ(p.receiptRequested, false);  // Receipt before ReceiptRequested
    // SMPPOption_ parameters are joined with "; " in query order, each value URL-decoded, so %3D
    // becomes "=".
    EXPECT_EQ(p.smppOptions, "SMPPOption_a=1; SMPPOption_b=x=y");
    ASSERT_EQ(p.extra.size(), 1u);
    EXPECT_EQ(p.extra[0], (std::pair<std::string, std::string>{"Campaign", "spring"}));
    EXPECT_TRUE(p.inboundMessage);
    EXPECT_EQ(p.destPort, 5000u);
    EXPECT_EQ(p.sourcePort, 0u);  // not a port
    EXPECT_FALSE(p.textTooLong);
    EXPECT_TRUE(p.otherFamily.empty());
    // With neither Receipt nor ReceiptRequested in the query, receiptRequested is expected to be
    // false.
    EXPECT_FALSE(ReadSubmissionParameters(Get("PhoneNumber=1"), {}).receiptRequested);
}

TEST(ParametersTest, ATextThatWouldBeCutIsMarkedNotCut) {
    // Boundary check: a text of exactly kMaxTextBytes is kept whole and not flagged, while one
    // byte more sets textTooLong.
    const auto fits = ReadSubmissionParameters(Get("Text=" + std::string(kMaxTextBytes, 'a')), {});
    EXPECT_FALSE(fits.textTooLong);
    EXPECT_EQ(fits.text.size(), kMaxTextBytes);
    EXPECT_TRUE(ReadSubmissionParameters(Get("Text=" + std::string(kMaxTextBytes + 1, 'a')), {})
                    .textTooLong);
}

TEST(ParametersTest, FamiliesWithoutAnEncoderAreNamed) {
    EXPECT_EQ(ReadSubmissionParameters(Get("PhoneNumber=1&OTASYNCML_NAME=x"), {}).otherFamily,
              "OTASYNCML_NAME");
    EXPECT_EQ(ReadSubmissionParameters(Get("PhoneNumber=1&RingToneDataText=x"), {}).otherFamily,
              "RingToneDataText");
    // WAPURL is not reported in otherFamily; it starts a WAP push of kind kIndication instead.
    EXPECT_EQ(ReadSubmissionParameters(Get("PhoneNumber=1&WAPURL=x"), {}).wapPush.kind,
              WapPushParameters::Kind::kIndication);
    // OTA_SUBMIT_VIEWXML on its own only sets otaViewXml: it names no other family and starts no
    // WAP push.
    const auto viewOnly = ReadSubmissionParameters(Get("PhoneNumber=1&OTA_SUBMIT_VIEWXML=1"), {});
    EXPECT_TRUE(viewOnly.otherFamily.empty());
    EXPECT_TRUE(viewOnly.otaViewXml);
    EXPECT_EQ(viewOnly.wapPush.kind, WapPushParameters::Kind::kNone);
}

TEST(ParametersTest, OverTheAirParametersAskForSettings) {
    using Kind = WapPushParameters::Kind;
    const auto settings = ReadSubmissionParameters(
        Get("PhoneNumber=1&ota_bearer=GPRS&OTA_SUBMIT_VIEWXML=1&OTA_URL=u&OTA_BEARER=x"), {});
    EXPECT_EQ(settings.wapPush.kind, Kind::kBrowserSettings);
    // Names after the prefix, as given, each once with its first value; the preview flag is
    // not a setting.
    EXPECT_EQ(settings.wapPush.otaSettings,
              (std::vector<std::pair<std::string, std::string>>{{"bearer", "GPRS"}, {"URL", "u"}}));
    const auto bookmark = ReadSubmissionParameters(Get("PhoneNumber=1&WAPBookmark=b"), {});
    EXPECT_EQ(bookmark.wapPush.kind, Kind::kBrowserSettings);
    EXPECT_TRUE(bookmark.wapPush.bookmarks);
    EXPECT_EQ(bookmark.wapPush.href, "b");
    const auto provisioning =
        ReadSubmissionParameters(Get("PhoneNumber=1&OMAOTA=d&OTAPIN=12&OTAPINTYPE=USERPIN"), {});
    EXPECT_EQ(provisioning.wapPush.kind, Kind::kProvisioning);
    EXPECT_EQ(provisioning.wapPush.document, "d");
    EXPECT_EQ(provisioning.wapPush.pin, "12");
}

TEST(ParametersTest, DelayUntilReadsDigitGroups) {
    // Both the separated form and the packed twelve-digit form give the same fields; a zero year
    // or an empty string yields no stamp.
    const auto stamp = ParseDelayUntil("2027-01-02 10:30");
    ASSERT_TRUE(stamp);
    EXPECT_EQ((std::vector<int>{stamp->year, stamp->month, stamp->day, stamp->hour, stamp->minute}),
              (std::vector<int>{2027, 1, 2, 10, 30}));
    const auto packed = ParseDelayUntil("202701021030");
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->minute, 30);
    EXPECT_FALSE(ParseDelayUntil("0000-01-01"));
    EXPECT_FALSE(ParseDelayUntil(""));
    // SplitArgNames splits at commas and semicolons, trims blanks around each name and drops empty
    // ones.
    EXPECT_EQ(SplitArgNames(" a, b;c ,,"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ReceiptInjectionTest, TheReceiptTextSaysWhatHappened) {
    // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2026 03:04, printed in the
    // receipt as 2601020304.
    std::tm submitted{};
    submitted.tm_year = 2026 - 1900;
    submitted.tm_mon = 0;
    submitted.tm_mday = 2;
    submitted.tm_hour = 3;
    submitted.tm_min = 4;
    std::tm done = submitted;
    done.tm_min = 5;
    // kFailed is expected to give stat:REJECTD, err:3E7 and dlvrd:000, while sub stays 001.
    EXPECT_EQ(ReceiptText("M1", ReceiptOutcome::kFailed, submitted, done),
              "id:M1 sub:001 dlvrd:000 submit date:2601020304 done date:2601020305 stat:REJECTD "
              "err:3E7");
    // An empty message id is printed as "unknown" rather than left blank.
    EXPECT_EQ(ReceiptText("", ReceiptOutcome::kDelivered, submitted, done),
              "id:unknown sub:001 dlvrd:001 submit date:2601020304 done date:2601020305 "
              "stat:DELIVRD err:000");
    EXPECT_NE(ReceiptText("M1", ReceiptOutcome::kIntransit, submitted, done).find("stat:ENROUTE"),
              std::string::npos);
}

TEST(ReceiptInjectionTest, AForwardedMessageIsFoundByItsUpstreamId) {
    // GatewayHome gives the test a gateway home of its own, so the first lookup finds nothing.
    testing::GatewayHome home;
    EXPECT_FALSE(LookUpForwardedMessage("UP-1"));
    // The arguments link upstream id UP-1 to the gateway's own id, the account, the sender "12345"
    // and the recipient; the lookup below returns them by the upstream id alone.
    ASSERT_NE(SMSCMessageIdAdd("HTTP", "UP-1", "6B1E0001", "alice", "12345", "447700900001"), 0);
    const auto found = LookUpForwardedMessage("UP-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ownId, "6B1E0001");
    EXPECT_EQ(found->account, "alice");
    EXPECT_EQ(found->recipient, "447700900001");
    EXPECT_EQ(found->sender, "12345");
}

}  // namespace
}  // namespace msgrelay::submission
