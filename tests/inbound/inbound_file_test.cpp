// The [SMS-IN] text: keys, their order and rules, and that no outside value can add a key.
#include "inbound/inbound_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "store/sms_message.h"

namespace msgrelay::inbound {
namespace {

TEST(InboundFileTest, EveryKeyInItsPlace) {
    InboundFileFields f;
    f.modemName = "SMPP - hub:2775";
    f.sender = "+447700900009";
    f.recipient = "12345";
    f.udh = "050003AB0201";
    f.pid = 0x41;
    f.dcs = 0x08;
    f.scts = "26/12/13 03:10:00";
    f.data = "line1\r\nline2";
    f.flags = kSmsReceiptRequested | kSmsNonDelReceiptRequested;
    f.serviceType = "WAP";
    f.smppOptions = "SMPPOption_user_message_reference=7";
    f.routeToLocalUser = "alice";
    f.receivedSmsc = "hub";
    f.duplicateFor2Way = true;
    EXPECT_EQ(FormatInboundFile(f),
              "[SMS-IN]\r\n"
              "ModemName=SMPP - hub:2775\r\n"
              "Sender=+447700900009\r\n"
              "PhoneNumber=12345\r\n"
              "UDH=050003AB0201\r\n"
              "pid=41\r\n"
              "dcs=8\r\n"
              "SCTS=26/12/13 03:10:00\r\n"
              "Data=line1\\r\\nline2\r\n"
              "ReceiptRequested=Yes\r\n"
              "NonDelReceiptRequested=Yes\r\n"
              "ServiceType=WAP\r\n"
              "SMPPOptions=SMPPOption_user_message_reference=7\r\n"
              "RouteToLocalUser=alice\r\n"
              "ReceivedSMSC=hub\r\n"
              "DuplicateMessageFor2Way=Yes\r\n");
}

TEST(InboundFileTest, EmptyValuesAreLeftOutButSenderStays) {
    InboundFileFields f;  // pid and dcs 0, no text
    EXPECT_EQ(FormatInboundFile(f), "[SMS-IN]\r\nSender=\r\n");
    f.binary = true;
    f.data = "00FF";
    EXPECT_EQ(FormatInboundFile(f), "[SMS-IN]\r\nSender=\r\nData=00FF\r\nBinary=1\r\n");
}

TEST(InboundFileTest, OneReceiptOutcomeByPriorityAndOnlyForReceipts) {
    struct Case {
        uint32_t flags;
        const char* expected;  // the lines after Sender
    };
    const Case cases[] = {
        {kSmsIsReceipt | kSmsReceiptDelivered | kSmsReceiptFailed | kSmsReceiptIntransit,
         "ReceiptIntransit=Yes\r\nReceiptMessageId=M1\r\n"},
        {kSmsIsReceipt | kSmsReceiptDelivered | kSmsReceiptFailed,
         "ReceiptFailed=Yes\r\nReceiptMessageId=M1\r\n"},
        {kSmsIsReceipt | kSmsReceiptDelivered, "ReceiptDelivered=Yes\r\nReceiptMessageId=M1\r\n"},
        {kSmsIsReceipt, "ReceiptMessageId=M1\r\n"},
        // Outcome bits and a receipt id on something that is not a receipt are not written.
        {kSmsReceiptDelivered, ""},
    };
    for (const Case& c : cases) {
        InboundFileFields f;
        f.sender = "s";
        f.flags = c.flags;
        f.receiptMessageId = "M1";
        EXPECT_EQ(FormatInboundFile(f), std::string("[SMS-IN]\r\nSender=s\r\n") + c.expected)
            << std::hex << c.flags;
    }
}

TEST(InboundFileTest, OutsideValuesCannotAddKeys) {
    InboundFileFields f;
    f.sender = "+44\r\nSMSCRoute=evil";
    f.recipient = "1\nRouteToLocalUser=mallory";
    f.serviceType = "x\r[SMS]";
    f.smppOptions = "SMPPOption_a=1\r\nReceiptMessageId=forged";
    f.data = "hello\r\nSMSCRoute=evil";
    const std::string text = FormatInboundFile(f);
    SmsMessage loaded;
    ParseSmsMessage(text, &loaded);
    EXPECT_EQ(loaded.smscRoute, "");
    EXPECT_EQ(loaded.localUser, "");
    EXPECT_EQ(loaded.receiptMessageId, "");
    EXPECT_EQ(loaded.data, "hello\r\nSMSCRoute=evil");  // Data keeps its line breaks
    // Every line is one key of the one section.
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
        ++lines;
    }
    EXPECT_EQ(lines, 6u) << text;
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), lines) << text;
}

TEST(InboundFileTest, DataIsCutToItsStoredLengthOnCharacterBoundaries) {
    constexpr size_t kLimit = 1023;
    // Plain text: exactly the limit in stored characters.
    EXPECT_EQ(CutStoredData(std::string(1500, 'a'), kLimit, false).size(), 1023u);
    // CR LF count as the two characters each becomes; an escape is never split.
    const std::string breaks = std::string(1021, 'a') + "\r\n";
    EXPECT_EQ(CutStoredData(breaks, kLimit, false), std::string(1021, 'a') + "\r");
    EXPECT_EQ(CutStoredData(std::string(1022, 'a') + "\n", kLimit, false),
              std::string(1022, 'a'));
    // A two-byte UTF-8 character straddling the limit is dropped whole.
    const std::string utf8 = std::string(1022, 'a') + "\xC3\xA9" + "b";
    EXPECT_EQ(CutStoredData(utf8, kLimit, false), std::string(1022, 'a'));
    // Hex stays whole octets.
    EXPECT_EQ(CutStoredData(std::string(1100, 'F'), kLimit, true).size(), 1022u);
    // Short data is untouched.
    EXPECT_EQ(CutStoredData("a\r\nb", kLimit, false), "a\r\nb");
}

TEST(InboundFileTest, ALongTextIsStoredWholeUpToWhatTheLoaderReads) {
    // A message_payload text of a few thousand characters is a whole message, not 1023 of it.
    InboundFileFields f;
    f.sender = "s";
    f.data = std::string(3000, 'x') + "\r\nend";
    SmsMessage loaded;
    ParseSmsMessage(FormatInboundFile(f), &loaded);
    EXPECT_EQ(loaded.data, f.data);
    // Beyond what the queue loader keeps the text is cut there, never in the middle of a line.
    f.data = std::string(9000, 'y');
    ParseSmsMessage(FormatInboundFile(f), &loaded);
    EXPECT_EQ(loaded.data, std::string(sms_kept::kData, 'y'));
}

TEST(InboundFileTest, ExtensionByKind) {
    struct Case {
        uint32_t flags;
        const char* receiptId;
        bool resolve;
        const char* extension;
    };
    const Case cases[] = {
        {0, "", false, "in"},
        {kSmsIsReceipt | kSmsReceiptDelivered, "GW1", false, "rec"},
        {kSmsIsReceipt, "", false, "in"},  // a receipt without an id has nothing to match
        {kSmsIsReceipt | kSmsReceiptDelivered, "SMSC9", true, "rct"},
        {0, "", true, "rct"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InboundExtension(InboundKindOf(c.flags, c.receiptId, c.resolve)), c.extension)
            << c.flags << " " << c.receiptId << " " << c.resolve;
    }
}

}  // namespace
}  // namespace msgrelay::inbound
