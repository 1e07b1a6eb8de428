// LoadSMSMessage: how a queue file's text becomes a record, and what an unreadable file gives.
#include "store/sms_message.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "platform/unique_fd.h"
#include "queue_test_support.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

// The debug log is reopened around each test so lines from one test do not land in another's file.
// TearDown also resets the options that Debug=Yes in the home turned on.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ReopenDebugLogForTesting(); }
    void TearDown() override {
        ReopenDebugLogForTesting();
        SetDebugLogOptions({});
    }

    // Writes `text` as a file and loads it through a descriptor, as a route thread does.
    SmsMessage LoadText(const std::string& text, off_t offset = 0) {
        const std::string path = home_ / "m.req";
        testing::WriteFile(path, text);
        platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(fd.Valid());
        // Loading reads from the descriptor's current position, so seeking here lets
        // ReadsFromTheCurrentPosition start past a leading section.
        EXPECT_EQ(lseek(fd.Get(), offset, SEEK_SET), offset);
        SmsMessage message;
        LoadSMSMessage(fd.Get(), &message);
        return message;
    }

    // Gives an empty string when SMSDEBUG.LOG was never written, so searches in it simply fail.
    std::string DebugLogText() { return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }

    // Debug=Yes makes load failures write the lines that the error test looks for. The modem
    // sections supply RouteName values for the routeDisplayName cases: one with brackets escaped
    // in its section name, and one empty to show the fallback to the modem name itself.
    GatewayHome home_{
        "[SMSGW]\r\nDebug=Yes\r\n"
        "[Modem - COM1]\r\nRouteName=Office modem\r\n"
        "[Modem - x\\x5B1\\x5D]\r\nRouteName=Bracketed\r\n"
        "[SMPP - hub]\r\nRouteName=\r\n"};
};

// `expect` starts from a default SmsMessage and sets only what the text should fill, so every
// other field must stay at its default for the case to pass.
struct LoaderCase {
    const char* name;
    std::string text;
    std::function<void(SmsMessage&)> expect;  // sets the fields the text should fill
};

// Each text is checked twice, once loaded through a descriptor and once through ParseSmsMessage on
// the string, and both must equal the same expected record.
TEST_F(LoaderTest, TextBecomesTheExpectedRecord) {
    // Both lengths exceed the field limits that the "long values are cut" case checks.
    const std::string longSender(200, 'S');
    const std::string longData(9000, 'd');
    const LoaderCase cases[] = {
        {"escaped CR and LF in Data come back", "[SMS]\r\nData=one\\rtwo\\nthree\\r\\nfour\r\n",
         [](SmsMessage& m) { m.data = "one\rtwo\nthree\r\nfour"; }},
        {"a backslash before other letters stays", "[SMS]\r\nData=C:\\temp\\x\r\n",
         [](SmsMessage& m) { m.data = "C:\\temp\\x"; }},
        {"TAB ends a value", "[SMS]\r\nSender=+4471\t234\r\nPhoneNumber=55\r\n",
         [](SmsMessage& m) {
             // The TAB ends the Sender value at "+4471", and the following line still parses
             // normally.
             m.sender = "+4471";
             m.recipient = "55";
         }},
        {"any control character ends a value",
         std::string("[SMS]\r\nPhoneNumber=12\x01") + "34\r\n",
         [](SmsMessage& m) { m.recipient = "12"; }},
        {"nothing is trimmed", "[SMS]\r\nSender=  +44  \r\n",
         [](SmsMessage& m) { m.sender = "  +44  "; }},
        {"a lone LF ends a line too", "[SMS]\nPhoneNumber=1\nSender=2\n",
         [](SmsMessage& m) {
             m.recipient = "1";
             m.sender = "2";
         }},
        {"lower-case section and keys", "[sms]\r\nphonenumber=7\r\nSENDER=8\r\n",
         [](SmsMessage& m) {
             m.recipient = "7";
             m.sender = "8";
         }},
        {"an [SMS-IN] section loads the same keys",
         "[SMS-IN]\r\nPhoneNumber=7\r\nReceivedSMSC=+4470\r\nSCTS=24010112000000\r\n",
         [](SmsMessage& m) {
             m.recipient = "7";
             m.receivedSmsc = "+4470";
             m.scts = "24010112000000";
         }},
        {"localuser: routes to a local user", "[SMS]\r\nSMSCRoute=localuser:bob\r\n",
         [](SmsMessage& m) { m.localUser = "bob"; }},
        {"localuser: without regard to case", "[SMS]\r\nsmscroute=LocalUser:Bob\r\n",
         [](SmsMessage& m) { m.localUser = "Bob"; }},
        {"an ordinary SMSCRoute", "[SMS]\r\nSMSCRoute=SMPP - hub\r\n",
         [](SmsMessage& m) { m.smscRoute = "SMPP - hub"; }},
        {"Ctrl-Z after blanks means an emptied file", "  \r\n\x1A[SMS]\r\nPhoneNumber=1\r\n",
         [](SmsMessage&) {}},
        {"no section, no record", "PhoneNumber=1\r\nSender=2\r\n", [](SmsMessage&) {}},
        {"lines before the section are ignored",
         "PhoneNumber=0\r\n[Other]\r\nSender=0\r\n[SMS]\r\nSender=1\r\n",
         [](SmsMessage& m) { m.sender = "1"; }},
        {"the section ends at the next section line",
         "[SMS]\r\nSender=1\r\n[Other]\r\nPhoneNumber=2\r\n",
         [](SmsMessage& m) { m.sender = "1"; }},
        {"a key matches only with its '='", "[SMS]\r\nSenderX=1\r\nSender =2\r\nSender=3\r\n",
         [](SmsMessage& m) { m.sender = "3"; }},
        {"a repeated key overwrites", "[SMS]\r\nPhoneNumber=1\r\nPhoneNumber=2\r\n",
         [](SmsMessage& m) { m.recipient = "2"; }},
        {"a repeated flag key overwrites",
         "[SMS]\r\nReceiptRequested=Yes\r\nReceiptRequested=No\r\n", [](SmsMessage&) {}},
        {"long values are cut", "[SMS]\r\nSender=" + longSender + "\r\nData=" + longData + "\r\n",
         [&](SmsMessage& m) {
             // 200 sender characters are cut to 149 and 9000 data characters to 8191.
             m.sender = longSender.substr(0, 149);
             m.data = longData.substr(0, 8191);
         }},
        {"pid and dcs are hex bytes", "[SMS]\r\npid=3F\r\ndcs=8\r\n",
         [](SmsMessage& m) {
             // Values are read as hex, so "3F" gives 0x3F and the single digit "8" gives 0x08.
             m.pid = 0x3F;
             m.dcs = 0x08;
         }},
        {"text the GSM alphabet cannot carry goes as UCS-2 when no dcs is named",
         "[SMS]\r\nData=Smile \xF0\x9F\x98\x80 \xD0\x9F\xD1\x80\xD0\xB8\r\n",
         [](SmsMessage& m) {
             // Data is kept byte for byte. Only dcs changes, to kDcsUcs2, because no dcs key was
             // given and the text holds characters outside the GSM alphabet.
             m.data = "Smile \xF0\x9F\x98\x80 \xD0\x9F\xD1\x80\xD0\xB8";
             m.dcs = kDcsUcs2;
         }},
        {"a named dcs is kept whatever the text", "[SMS]\r\ndcs=0\r\nData=\xD0\x9F\r\n",
         [](SmsMessage& m) { m.data = "\xD0\x9F"; }},
        {"binary data keeps its dcs", "[SMS]\r\nBinary=1\r\nData=\xD0\x9F\r\n",
         [](SmsMessage& m) {
             // Binary=1 leaves dcs at its default even though the data would otherwise force
             // UCS-2.
             m.binary = true;
             m.data = "\xD0\x9F";
         }},
        {"text the GSM alphabet carries stays at dcs 0", "[SMS]\r\nData=@\xC2\xA3{}\r\n",
         [](SmsMessage& m) { m.data = "@\xC2\xA3{}"; }},
        {"a pid that is not hex reads as 0", "[SMS]\r\npid=zz\r\n", [](SmsMessage&) {}},
        {"flag keys make the flag word",
         "[SMS]\r\nReplyRequested=Yes\r\nReceiptRequested=1\r\nNonDelReceiptRequested=TRUE\r\n",
         [](SmsMessage& m) {
             // "Yes", "1" and "TRUE" all read as true, and each key sets its own bit.
             m.flags = kSmsReplyRequested | kSmsReceiptRequested | kSmsNonDelReceiptRequested;
         }},
        {"a delivered receipt", "[SMS]\r\nReceiptDelivered=y\r\nReceiptMessageId=abc\r\n",
         [](SmsMessage& m) {
             // Any receipt status key also sets kSmsIsReceipt alongside its own status bit.
             m.flags = kSmsIsReceipt | kSmsReceiptDelivered;
             m.receiptMessageId = "abc";
         }},
        {"an in-transit receipt", "[SMS]\r\nReceiptIntransit=On\r\n",
         [](SmsMessage& m) { m.flags = kSmsIsReceipt | kSmsReceiptIntransit; }},
        {"a failed receipt", "[SMS]\r\nReceiptFailed=1\r\n",
         [](SmsMessage& m) { m.flags = kSmsIsReceipt | kSmsReceiptFailed; }},
        {"false values leave the bits clear", "[SMS]\r\nReceiptFailed=No\r\nbinary=0\r\n",
         [](SmsMessage&) {}},
        {"binary, recombine and duplicate flags",
         "[SMS]\r\nBinary=1\r\nRecombineFlag=Yes\r\nDuplicateMessageFor2Way=true\r\n",
         [](SmsMessage& m) {
             m.binary = true;
             m.recombine = true;
             m.duplicateForTwoWay = true;
         }},
        {"[ErrorDetail] keys; a short LastRetryTime reads as 2000-01-01",
         "[SMS]\r\nPhoneNumber=1\r\n[ErrorDetail]\r\nRetryCount=3\r\n"
         "LastRetryTime=2024010112\r\nFirstAttemptTime=20240101120000\r\n",
         [](SmsMessage& m) {
             // The [ErrorDetail] keys are read even though the [SMS] section ends at that section
             // line.
             m.recipient = "1";
             m.retryCount = 3;
             // "2024010112" has 10 digits, not the 14 of YYYYMMDDhhmmss, so it falls back to
             // kDefaultStoredTime.
             m.lastRetryTime = kDefaultStoredTime;
             // "20240101120000" splits into year 2024, month 1, day 1, 12:00:00.
             m.firstAttemptTime = {2024, 1, 1, 12, 0, 0};
         }},
        {"a non-digit among the 14 reads as 2000-01-01",
         "[SMS]\r\n[ErrorDetail]\r\nLastRetryTime=2024010112000x\r\n",
         [](SmsMessage& m) { m.lastRetryTime = kDefaultStoredTime; }},
        {"[ErrorDetail] is found past other sections; its keys count only there",
         "[SMS]\r\nRetryCount=7\r\n[Other]\r\nRetryCount=8\r\n[ErrorDetail]\r\nRetryCount=2\r\n"
         "[Later]\r\nRetryCount=9\r\n",
         [](SmsMessage& m) { m.retryCount = 2; }},
        {"a modem name shows its route's RouteName", "[SMS]\r\nModemName=COM1\r\n",
         [](SmsMessage& m) {
             m.modemName = "COM1";
             // ModemName COM1 selects the "[Modem - COM1]" section of the home, whose RouteName
             // supplies the display name.
             m.routeDisplayName = "Office modem";
         }},
        {"brackets in a modem name are escaped in the section name", "[SMS]\r\nModemName=x[1]\r\n",
         [](SmsMessage& m) {
             m.modemName = "x[1]";
             m.routeDisplayName = "Bracketed";
         }},
        {"an empty RouteName shows the modem name itself", "[SMS]\r\nModemName=SMPP - hub\r\n",
         [](SmsMessage& m) {
             m.modemName = "SMPP - hub";
             // RouteName is present but empty for "[SMPP - hub]", so the display name falls back
             // to the modem name.
             m.routeDisplayName = "SMPP - hub";
         }},
    };
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmsMessage expected;
        c.expect(expected);
        // The comparison uses SmsMessage equality, and a failure prints both records through the
        // PrintTo overloads in queue_test_support.h.
        EXPECT_EQ(LoadText(c.text), expected);
        SmsMessage parsed;
        ParseSmsMessage(c.text, &parsed);
        EXPECT_EQ(parsed, expected);
    }
}

TEST_F(LoaderTest, ReadsFromTheCurrentPosition) {
    const std::string before = "[SMS]\r\nPhoneNumber=0\r\n";
    // The offset equals the first section's length, so the load starts at the second [SMS] and
    // yields recipient "1", not "0".
    const SmsMessage message =
        LoadText(before + "[SMS]\r\nPhoneNumber=1\r\n", static_cast<off_t>(before.size()));
    EXPECT_EQ(message.recipient, "1");
}

// The record arrives holding stale fields, and after loading only the recipient from the file may
// remain, so the load must reset it first.
TEST_F(LoaderTest, LoadingClearsTheRecordFirst) {
    SmsMessage message;
    message.sender = "stale";
    message.flags = kSmsReplyRequested;
    message.retryCount = 4;
    const std::string path = home_ / "n.req";
    testing::WriteFile(path, "[SMS]\r\nPhoneNumber=1\r\n");
    platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    LoadSMSMessage(fd.Get(), &message);
    SmsMessage expected;
    expected.recipient = "1";
    EXPECT_EQ(message, expected);
}

// Every failure must leave the same error record (recipient "ERROR", smscRoute "ErrorLoadMessage",
// stale sender cleared) and write a debug line naming the step that failed.
TEST_F(LoaderTest, UnreadableFileGivesTheErrorRecordAndADebugLine) {
    struct Case {
        const char* name;
        std::function<platform::UniqueFd()> open;
        std::string line;
    };
    const std::string dir = home_.Path();
    const std::string file = home_ / "w.req";
    testing::WriteFile(file, "[SMS]\r\nPhoneNumber=1\r\n");
    const Case cases[] = {
        {"no descriptor at all", [] { return platform::UniqueFd(); },
         "LoadSMSMessage:  Error 9 from GetFileSize\r\n"},
        {"a directory cannot be read",
         [&] { return platform::UniqueFd(open(dir.c_str(), O_RDONLY | O_CLOEXEC)); },
         "LoadSMSMessage:  Error 21 from ReadFile\r\n"},
        {"a write-only descriptor cannot be read",
         [&] { return platform::UniqueFd(open(file.c_str(), O_WRONLY | O_CLOEXEC)); },
         "LoadSMSMessage:  Error 9 from ReadFile\r\n"},
        // Read whole, a file larger than memory (sparse: it costs no disk) threw bad_alloc.
        {"a file above MaxQueueFileSize is not read",
         [&] {
             const std::string huge = home_ / "huge.req";
             testing::WriteFile(huge, "");
             // 64 << 30 is 68719476736 bytes, the size in the expected log line, far above the
             // 1048576 limit, so the size check must come before any read.
             EXPECT_EQ(truncate(huge.c_str(), off_t{64} << 30), 0);
             return platform::UniqueFd(open(huge.c_str(), O_RDONLY | O_CLOEXEC));
         },
         "LoadSMSMessage:  File of 68719476736 bytes is larger than 1048576\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The UniqueFd closes the descriptor when the iteration ends, even for the empty one in
        // the first case.
        platform::UniqueFd fd = c.open();
        SmsMessage message;
        message.sender = "stale";
        LoadSMSMessage(fd.Get(), &message);
        SmsMessage expected;
        expected.recipient = "ERROR";
        expected.smscRoute = "ErrorLoadMessage";
        EXPECT_EQ(message, expected);
        // The search uses find because the log keeps lines from earlier cases in this loop.
        EXPECT_NE(DebugLogText().find(c.line), std::string::npos) << c.line;
    }
}

}  // namespace
}  // namespace msgrelay
