// The INI-form writer and the queue file text: escaping, the writing order, and a round trip
// write -> load for every key.
#include "store/ini_form_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/gateway_home.h"
#include "queue_test_support.h"
#include "store/queue_file_format.h"
#include "store/sms_message.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

// CR and LF become the two-character escapes "\r" and "\n". Tab, other control bytes, 0x7F and an
// embedded NUL are dropped. The NUL case builds its string with an explicit length of 6, because
// the literal alone would stop at the NUL.
TEST(EscapeIniValue, EscapesLineBreaksAndDropsOtherControls) {
    struct Case {
        std::string value;
        std::string stored;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a\r\nb", "a\\r\\nb"},
        {"\n\n", "\\n\\n"},
        {std::string("t\tab\x01\x1A\x7F") + "z", "tabz"},
        {std::string("nul\0in", 6), "nulin"},
        {"caf\xE9 \xA3", "caf\xE9 \xA3"},  // code-page letters are text, not controls
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeIniValue(c.value), c.stored) << c.value;
    }
}

// Only "\r" and "\n" are decoded. Any other backslash pair, a lone backslash and a trailing
// backslash stay as written.
TEST(UnescapeIniData, TurnsBackslashRThenBackslashN) {
    struct Case {
        std::string stored;
        std::string data;
    };
    const Case cases[] = {
        {"a\\rb\\nc", "a\rb\nc"}, {"\\n\\r", "\n\r"}, {"\\", "\\"},
        {"\\x\\t", "\\x\\t"},     {"end\\", "end\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnescapeIniData(c.stored), c.data) << c.stored;
    }
}

// Names lose their brackets, equals signs and line breaks rather than escaping them:
// "SMS]\r\n[Evil" becomes "SMSEvil" and "[[Key\r\n=Injected" becomes "KeyInjected". Values are
// escaped instead and may keep "=". Every line ends with CRLF.
TEST(IniFormWriter, KeysAndSectionsCannotBreakTheirLine) {
    IniFormWriter writer;
    writer.Section("SMS]\r\n[Evil");
    writer.Add("[[Key\r\n=Injected", "v\r\nSMSCRoute=x");
    // Two upper-case hex digits: 0x0A is written as "0A".
    writer.AddHexByte("pid", 0x0A);
    // The largest 32-bit value is written in full decimal.
    writer.AddNumber("RetryCount", 4294967295UL);
    writer.AddYes("ReceiptRequested");
    EXPECT_EQ(writer.Text(),
              "[SMSEvil]\r\n"
              "KeyInjected=v\\r\\nSMSCRoute=x\r\n"
              "pid=0A\r\n"
              "RetryCount=4294967295\r\n"
              "ReceiptRequested=Yes\r\n");
}

// The comparison covers the whole text, so it fixes both the key order and which keys appear.
// ServiceType, Validity, SMPPOptions and RouteToLocalUser are written even when empty, and pid 0
// is written as "00". Keys for unset fields not listed here must not appear.
TEST(FormatQueueFile, WritesTheOutboundOrder) {
    SmsMessage m;
    m.submittedBy = "10.0.0.1";
    m.sender = "+4470";
    m.recipient = "+4471";
    m.data = "Hi\r\nthere";
    m.pid = 0;
    m.dcs = 0xF5;
    m.flags = kSmsReceiptRequested;
    m.smscRoute = "SMPP - hub";
    EXPECT_EQ(FormatQueueFile(m),
              "[SMS]\r\n"
              "SubmittedBy=10.0.0.1\r\n"
              "Sender=+4470\r\n"
              "PhoneNumber=+4471\r\n"
              "Data=Hi\\r\\nthere\r\n"
              "pid=00\r\n"
              "dcs=F5\r\n"
              "Binary=0\r\n"
              "ReceiptRequested=Yes\r\n"
              "ServiceType=\r\n"
              "Validity=\r\n"
              "SMPPOptions=\r\n"
              "SMSCRoute=SMPP - hub\r\n"
              "RouteToLocalUser=\r\n");
}

// With several outcome bits set, one key is written, chosen in the order Intransit, then Failed,
// then Delivered. That line must come before ReceiptMessageId.
TEST(FormatQueueFile, WritesOneReceiptOutcome) {
    struct Case {
        uint32_t flags;
        const char* line;  // the only outcome line expected
    };
    const Case cases[] = {
        {kSmsIsReceipt | kSmsReceiptDelivered, "ReceiptDelivered=Yes\r\n"},
        {kSmsIsReceipt | kSmsReceiptFailed | kSmsReceiptDelivered, "ReceiptFailed=Yes\r\n"},
        {kSmsIsReceipt | kSmsReceiptIntransit | kSmsReceiptFailed | kSmsReceiptDelivered,
         "ReceiptIntransit=Yes\r\n"},
    };
    for (const Case& c : cases) {
        SmsMessage m;
        m.flags = c.flags;
        m.receiptMessageId = "id-1";
        const std::string text = FormatQueueFile(m);
        int outcomes = 0;
        // Matching on "Key=" counts a key once however its value reads.
        for (const char* key : {"ReceiptDelivered=", "ReceiptFailed=", "ReceiptIntransit="}) {
            outcomes += text.find(key) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(outcomes, 1) << text;
        const size_t outcome = text.find(c.line);
        const size_t id = text.find("ReceiptMessageId=id-1\r\n");
        // ASSERT stops this case if the line is missing, since comparing npos with the id's offset
        // would mean nothing.
        ASSERT_NE(outcome, std::string::npos) << text;
        EXPECT_LT(outcome, id) << text;
    }
}

// The modem section with RouteName=Desk matches modemName COM2 in the round-trip test, so loading
// finds the same display name.
class RoundTripTest : public ::testing::Test {
protected:
    GatewayHome home_{"[Modem - COM2]\r\nRouteName=Desk\r\n"};
};

// Every field gets a value other than its default, so the whole-message comparison catches any key
// the writer skips or the parser misreads. The data holds CRLF, a lone CR and a lone LF.
TEST_F(RoundTripTest, EveryKeySurvivesWriteThenLoad) {
    SmsMessage m;
    m.submittedBy = "HTTP 192.0.2.7";
    m.submitUser = "alice";
    m.sender = "+447700900001";
    m.recipient = "+447700900002";
    m.data = "line one\r\nline two\rthree\nfour";
    m.udh = "050003A40201";
    m.pid = 0x41;
    m.dcs = 0x08;
    m.binary = true;
    m.flags = kSmsReplyRequested | kSmsReceiptRequested | kSmsNonDelReceiptRequested |
              kSmsIsReceipt | kSmsReceiptFailed;
    m.receiptMessageId = "SMSC-77";
    m.serviceType = "CMT";
    m.validity = "1440";
    m.smppOptions = "SMPPOption_user_message_reference=42;x=y";
    m.smscRoute = "SMPP - hub";
    m.localUser = "bob";
    m.modemName = "COM2";
    m.routeDisplayName = "Desk";  // looked up again on load
    m.receivedSmsc = "+447700900000";
    m.scts = "24022912000004";
    m.billingInfo = "bill-9";
    m.acctInfo = "acct-3";
    m.recombine = true;
    m.duplicateForTwoWay = true;
    m.retryCount = 5;
    m.lastRetryTime = {2024, 2, 29, 23, 59, 58};
    m.firstAttemptTime = {2024, 2, 29, 23, 0, 1};

    SmsMessage loaded;
    ParseSmsMessage(FormatQueueFile(m), &loaded);
    EXPECT_EQ(loaded, m);

    SmsMessage inbound;
    // With the second argument "SMS-IN" the parsed message still equals m.
    ParseSmsMessage(FormatQueueFile(m, "SMS-IN"), &inbound);
    EXPECT_EQ(inbound, m);
}

// The outcome bits are tested together with kSmsIsReceipt, and 0 checks that no bit is invented.
TEST_F(RoundTripTest, EachFlagBitSurvivesAlone) {
    const uint32_t cases[] = {
        kSmsReplyRequested,
        kSmsReceiptRequested,
        kSmsNonDelReceiptRequested,
        kSmsIsReceipt | kSmsReceiptDelivered,
        kSmsIsReceipt | kSmsReceiptIntransit,
        kSmsIsReceipt | kSmsReceiptFailed,
        0,
    };
    for (const uint32_t flags : cases) {
        SmsMessage m;
        m.flags = flags;
        SmsMessage loaded;
        ParseSmsMessage(FormatQueueFile(m), &loaded);
        EXPECT_EQ(loaded.flags, flags);
    }
}

// Values from outside (a sender from an HTTP request, a service type from an SMPP client) must
// stay inside their own key, however many line breaks they carry.
TEST_F(RoundTripTest, ValuesFromOutsideCannotAddKeys) {
    SmsMessage m;
    m.sender = "+4471\r\nSMSCRoute=x";
    m.serviceType = "CMT\nRouteToLocalUser=eve";
    m.validity = "1\r[ErrorDetail]\r\nRetryCount=99";
    // 11 bytes with a NUL inside: the NUL is dropped and the LF escaped, which gives
    // "a\\nbinary=1".
    m.smppOptions = std::string("a\0\nbinary=1", 11);
    m.recipient = "+4472";

    SmsMessage loaded;
    ParseSmsMessage(FormatQueueFile(m), &loaded);
    // These fields come back with the escapes as literal text, unlike Data in the round trip, so a
    // break can never reach the parser as a line end.
    EXPECT_EQ(loaded.sender, "+4471\\r\\nSMSCRoute=x");
    EXPECT_EQ(loaded.serviceType, "CMT\\nRouteToLocalUser=eve");
    EXPECT_EQ(loaded.validity, "1\\r[ErrorDetail]\\r\\nRetryCount=99");
    EXPECT_EQ(loaded.smppOptions, "a\\nbinary=1");
    EXPECT_EQ(loaded.recipient, "+4472");
    // The injected SMSCRoute, RouteToLocalUser, RetryCount and binary keys had no effect; each
    // still holds its default.
    EXPECT_EQ(loaded.smscRoute, "");
    EXPECT_EQ(loaded.localUser, "");
    EXPECT_EQ(loaded.retryCount, 0u);
    EXPECT_FALSE(loaded.binary);
}

}  // namespace
}  // namespace msgrelay
