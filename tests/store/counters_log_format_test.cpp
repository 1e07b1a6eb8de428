/*
 * Pins down the exact text of the four activity-log lines (outbound, inbound, web, user) by
 * formatting hand-built entries at one fixed time and comparing whole strings. Small helpers build
 * text or binary LogContent, and FullOutbound fills every outbound field so one entry can drive
 * both the full and the details-excluded cases. Further tests check how the DCS byte picks an
 * alphabet, how ContentItems turns binary content into quoted text or hex data, how content and
 * user lines are cut, and how UCS-2 hex becomes UTF-8. In every expected string the timestamp
 * comes first and CRLF comes last.
 */
#include "store/activity_log_format.h"

#include <gtest/gtest.h>

#include "store/activity_log_ucs2.h"

namespace msgrelay {
namespace {

// The timestamp shared by every case; the expected strings show it written as "2025-03-07
// 09:05:02", with each part zero-padded.
constexpr SmsDateTime kWhen{2025, 3, 7, 9, 5, 2};

// Plain-text content; binary stays false, and the bare cases show that the default pid, dcs and
// udh add no PID, DCS or UDH item.
LogContent Text(std::string text) {
    LogContent content;
    content.data = std::move(text);
    return content;
}

// Binary content whose data is a hex string; the UDH defaults to empty, and an empty UDH gives no
// item, as the "DCS 0xF5" case shows.
LogContent Binary(uint8_t dcs, std::string hex, std::string udh = "") {
    LogContent content;
    content.binary = true;
    content.dcs = dcs;
    content.data = std::move(hex);
    content.udh = std::move(udh);
    return content;
}

// Every optional outbound field is set here, so comparing the two cases that use it shows exactly
// which items the exclude flag drops: PID, DCS, UDH and Text.
OutboundLogEntry FullOutbound() {
    OutboundLogEntry e;
    e.messageId = "GW1-00A1B2C3";
    e.submittedBy = "10.0.0.5";
    e.recipient = "+4917012345";
    e.result = "OK -- SMPP - hub";
    e.submitUser = "alice";
    e.routeName = "Hub";
    e.sender = "Shop";
    e.smscMsgId = "abc123";
    e.content = Text("Hello");
    e.content.pid = 0x41;
    e.content.dcs = 0x10;
    e.content.udh = "050003A70201";
    return e;
}

TEST(ActivityLogLineTest, OutboundLines) {
    OutboundLogEntry bare;
    bare.messageId = "GW1-00A1B2C3";
    bare.submittedBy = "10.0.0.5";
    bare.recipient = "+4917012345";
    bare.result = "Retry Pending - Timeout -- SMPP - hub";

    // A route event has no submitter, yet its empty column keeps its comma (",System,,SMPP -
    // hub,"), so every outbound line has the same column count.
    OutboundLogEntry routeEvent;
    routeEvent.messageId = "System";
    routeEvent.recipient = "SMPP - hub";
    routeEvent.result = "SMPP Failure -- Unable to connect";

    // exclude is passed as the third argument of the formatter; when true, the content items go
    // and the identity items stay.
    struct Case {
        const char* what;
        OutboundLogEntry entry;
        bool exclude;
        const char* expected;
    };
    // Extras follow the five fixed columns as one more comma field of name=value items joined by
    // semicolons, in a fixed order: SubmitUser, SMSCRouteName, Sender, SMSCMsgId, then the content
    // items. With no extras there is no trailing comma.
    const Case cases[] = {
        {"no extras", bare, false,
         "2025-03-07 09:05:02,GW1-00A1B2C3,10.0.0.5,+4917012345,"
         "Retry Pending - Timeout -- SMPP - hub\r\n"},
        {"route event", routeEvent, false,
         "2025-03-07 09:05:02,System,,SMPP - hub,SMPP Failure -- Unable to connect\r\n"},
        {"every extra", FullOutbound(), false,
         "2025-03-07 09:05:02,GW1-00A1B2C3,10.0.0.5,+4917012345,OK -- SMPP - hub,"
         "SubmitUser=alice;SMSCRouteName=Hub;Sender=Shop;SMSCMsgId=abc123;"
         "PID=41;DCS=10;UDH=050003A70201;Text=\"Hello\"\r\n"},
        {"details excluded", FullOutbound(), true,
         "2025-03-07 09:05:02,GW1-00A1B2C3,10.0.0.5,+4917012345,OK -- SMPP - hub,"
         "SubmitUser=alice;SMSCRouteName=Hub;Sender=Shop;SMSCMsgId=abc123\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatOutboundLine(c.entry, kWhen, c.exclude), c.expected) << c.what;
    }
}

TEST(ActivityLogLineTest, InboundLines) {
    InboundLogEntry bare;
    bare.sender = "+4917012345";
    bare.route = "Modem - COM3";

    // full copies bare, so both cases share sender and route. Inbound writes the content items
    // first and the routing items after them, which is the reverse of the outbound order.
    InboundLogEntry full = bare;
    full.content = Text("Hi there");
    full.routeName = "Office modem";
    full.recipient = "+4930123";
    full.receiptMsgId = "GW1-00000001";
    full.receiptMsgIdOrig = "7F3A";

    // With only a receipt id set, the expected line shows that each optional item is written on
    // its own, with no empty placeholders for the items that are missing.
    InboundLogEntry receiptOnly = bare;
    receiptOnly.receiptMsgId = "GW1-00000001";

    struct Case {
        const char* what;
        InboundLogEntry entry;
        bool exclude;
        const char* expected;
    };
    const Case cases[] = {
        {"no extras", bare, false, "2025-03-07 09:05:02,+4917012345,Modem - COM3\r\n"},
        {"content first, then the rest", full, false,
         "2025-03-07 09:05:02,+4917012345,Modem - COM3,Text=\"Hi there\";"
         "SMSCRouteName=Office modem;Recip=+4930123;SMSCReceiptMsgId=GW1-00000001;"
         "SMSCReceiptMsgIdOrig=7F3A\r\n"},
        {"details excluded", full, true,
         "2025-03-07 09:05:02,+4917012345,Modem - COM3,SMSCRouteName=Office modem;"
         "Recip=+4930123;SMSCReceiptMsgId=GW1-00000001;SMSCReceiptMsgIdOrig=7F3A\r\n"},
        {"only a receipt id", receiptOnly, false,
         "2025-03-07 09:05:02,+4917012345,Modem - COM3,SMSCReceiptMsgId=GW1-00000001\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatInboundLine(c.entry, kWhen, c.exclude), c.expected) << c.what;
    }
}

TEST(ActivityLogLineTest, WebLines) {
    WebLogEntry bare;
    bare.submitterAddress = "192.168.1.20";
    bare.user = "alice";
    bare.messageId = "GW1-00000002";

    // DCS 0xF5 is an 8-bit data class, so this content is logged as Binary=1 with hex Data instead
    // of being decoded. The fifth column then reads Binary instead of Text.
    WebLogEntry full = bare;
    full.recipient = "+4917012345";
    full.sender = "Shop";
    full.content = Binary(0xF5, "0102FF", "0B0504158100000003AA0201");

    struct Case {
        const char* what;
        WebLogEntry entry;
        bool exclude;
        const char* expected;
    };
    // The Text or Binary column comes from content.binary even when no content is set. The item
    // order is Recip, Sender, then the content items.
    const Case cases[] = {
        {"no extras", bare, false, "2025-03-07 09:05:02,192.168.1.20,alice,GW1-00000002,Text\r\n"},
        {"binary with every extra", full, false,
         "2025-03-07 09:05:02,192.168.1.20,alice,GW1-00000002,Binary,Recip=+4917012345;"
         "Sender=Shop;Binary=1;DCS=F5;UDH=0B0504158100000003AA0201;Data=0102FF\r\n"},
        {"details excluded", full, true,
         "2025-03-07 09:05:02,192.168.1.20,alice,GW1-00000002,Binary,Recip=+4917012345;"
         "Sender=Shop\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatWebLine(c.entry, kWhen, c.exclude), c.expected) << c.what;
    }
}

TEST(ActivityLogLineTest, UserLines) {
    UserLogEntry bare;
    bare.user = "alice";
    bare.operation = "SMSSubmit";
    bare.recipient = "+4917012345";
    bare.submitter = "10.0.0.5";
    bare.messageId = "GW1-00000003";

    UserLogEntry text = bare;
    text.sender = "Shop";
    // The user line escapes CR and LF as backslash sequences, just as the other lines do, but it
    // does not wrap the text in quotes.
    text.content = Text("line one\r\nline two");
    text.content.pid = 0x7F;
    text.content.dcs = 0x11;

    // DCS 0x08 content is decoded as UCS-2 in the other logs. Here it stays hex data, and Binary=1
    // comes last instead of first.
    UserLogEntry binary = bare;
    binary.content = Binary(0x08, "00480069", "050003010201");

    struct Case {
        const char* what;
        UserLogEntry entry;
        const char* expected;
    };
    const Case cases[] = {
        {"no extras", bare,
         "2025-03-07 09:05:02,alice,SMSSubmit,+4917012345,10.0.0.5,GW1-00000003,Text\r\n"},
        {"text, line breaks escaped, no quotes", text,
         "2025-03-07 09:05:02,alice,SMSSubmit,+4917012345,10.0.0.5,GW1-00000003,Text,"
         "Sender=Shop;PID=7F;DCS=11;Text=line one\\r\\nline two\r\n"},
        // The user's own log keeps binary content as it was submitted, UCS-2 included.
        {"binary", binary,
         "2025-03-07 09:05:02,alice,SMSSubmit,+4917012345,10.0.0.5,GW1-00000003,Binary,"
         "DCS=8;UDH=050003010201;Data=00480069;Binary=1\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatUserLine(c.entry, kWhen), c.expected) << c.what;
    }
}

// Fixed columns and plain items replace each raw CR or LF with one space, so CRLF becomes two
// spaces. Content text escapes them instead. Either way, no field value can start a new log line.
TEST(ActivityLogLineTest, EveryFieldStaysOnOneLine) {
    OutboundLogEntry out = FullOutbound();
    out.messageId = "id\r\n2";
    out.sender = "Evil\r\nSMSOUT";
    out.result = "ERROR\n-- x";
    out.content = Text("Dear customer,\r\nyour code is 1234\n");
    EXPECT_EQ(FormatOutboundLine(out, kWhen, false),
              "2025-03-07 09:05:02,id  2,10.0.0.5,+4917012345,ERROR -- x,SubmitUser=alice;"
              "SMSCRouteName=Hub;Sender=Evil  SMSOUT;SMSCMsgId=abc123;"
              "Text=\"Dear customer,\\r\\nyour code is 1234\\n\"\r\n");

    InboundLogEntry in;
    in.sender = "+49\r\n170";
    in.route = "Modem\n1";
    in.recipient = "a\rb";
    // DCS 0x04 is data, so Data keeps its hex digits as given, and only the raw breaks in the UDH
    // turn into spaces. The content items come before Recip because inbound writes content first.
    in.content = Binary(0x04, "0D0A", "05\r\n00");
    const std::string inLine = FormatInboundLine(in, kWhen, false);
    EXPECT_EQ(inLine,
              "2025-03-07 09:05:02,+49  170,Modem 1,Binary=1;DCS=4;UDH=05  00;Data=0D0A;"
              "Recip=a b\r\n");

    WebLogEntry web;
    web.user = "al\nice";
    web.content = Text("a\r\nb");
    const std::string webLine = FormatWebLine(web, kWhen, false);
    // Unset fields still leave empty columns, so the address and message id show up as ",," around
    // the user.
    EXPECT_EQ(webLine, "2025-03-07 09:05:02,,al ice,,Text,Text=\"a\\r\\nb\"\r\n");

    UserLogEntry user;
    user.user = "bob";
    user.operation = "SMSSubmit\r\n";
    user.sender = "x\ny";
    const std::string userLine = FormatUserLine(user, kWhen);
    EXPECT_EQ(userLine, "2025-03-07 09:05:02,bob,SMSSubmit  ,,,,Text,Sender=x y\r\n");

    // For each of the four lines, the first CR or LF found must be the closing CRLF, which sits at
    // size minus 2.
    for (const std::string& line :
         {FormatOutboundLine(out, kWhen, false), inLine, webLine, userLine}) {
        EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << line;
    }
}

TEST(ActivityLogContentTest, DcsClasses) {
    struct Case {
        uint8_t dcs;
        DcsAlphabet expected;
    };
    // Below 0x40 bits 3-2 decide; 0x48 is UCS-2 on its own; 0xF0..0xFF with bit 2 clear is
    // GSM default, with bit 2 set 8-bit data.
    const Case cases[] = {
        {0x00, DcsAlphabet::kGsmDefault}, {0x04, DcsAlphabet::kOther},
        {0x08, DcsAlphabet::kUcs2},       {0x0C, DcsAlphabet::kGsmDefault},
        {0x10, DcsAlphabet::kGsmDefault}, {0x15, DcsAlphabet::kOther},
        {0x18, DcsAlphabet::kUcs2},       {0x3F, DcsAlphabet::kGsmDefault},
        {0x40, DcsAlphabet::kOther},      {0x48, DcsAlphabet::kUcs2},
        {0x4C, DcsAlphabet::kOther},      {0xBF, DcsAlphabet::kOther},
        {0xC0, DcsAlphabet::kGsmDefault}, {0xDF, DcsAlphabet::kGsmDefault},
        {0xE0, DcsAlphabet::kUcs2},       {0xEF, DcsAlphabet::kUcs2},
        {0xF0, DcsAlphabet::kGsmDefault}, {0xF3, DcsAlphabet::kGsmDefault},
        {0xF4, DcsAlphabet::kOther},      {0xF5, DcsAlphabet::kOther},
        {0xFB, DcsAlphabet::kGsmDefault}, {0xFF, DcsAlphabet::kOther},
    };
    // As a check against the rule above: 0x15 has bits 3-2 set to 01 and is kOther, 0x18 has 10
    // and is UCS-2, and 0x0C has 11 and is GSM default.
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyDcs(c.dcs), c.expected) << std::hex << unsigned{c.dcs};
    }
}

TEST(ActivityLogContentTest, BinaryUcs2IsLoggedAsTextAndEightBitAsData) {
    struct Case {
        const char* what;
        LogContent content;
        std::vector<std::string> expected;
    };
    // UCS-2 and GSM-default classes decode to a quoted Text item and drop Binary=1. DCS 0x00 adds
    // no DCS item. Hex that does not split into whole four-digit UCS-2 units falls back to
    // Binary=1 with Data.
    const Case cases[] = {
        // "Grüße €" in UCS-2.
        {"DCS 0x08",
         Binary(0x08, "0047007200FC00DF0065002020AC"),
         {"DCS=8",
          "Text=\"Gr\xC3\xBC\xC3\x9F"
          "e \xE2\x82\xAC\""}},
        {"DCS 0x48 keeps its UDH",
         Binary(0x48, "00410042", "050003010201"),
         {"DCS=48", "UDH=050003010201", "Text=\"AB\""}},
        {"DCS 0xE4", Binary(0xE4, "0041"), {"DCS=E4", "Text=\"A\""}},
        {"UCS-2 line break escaped",
         Binary(0x08, "0041000D000A0042"),
         {"DCS=8", "Text=\"A\\r\\nB\""}},
        {"DCS 0xF5", Binary(0xF5, "0A0B0C"), {"Binary=1", "DCS=F5", "Data=0A0B0C"}},
        {"DCS 0x04", Binary(0x04, "FF"), {"Binary=1", "DCS=4", "Data=FF"}},
        {"UCS-2 that is not whole units stays data",
         Binary(0x08, "00410"),
         {"Binary=1", "DCS=8", "Data=00410"}},
        // "Hello" packed in the GSM default alphabet; after a 6-octet header "hellohello" is
        // D06536FB8D2EB3D96F (one fill bit first).
        {"GSM default binary", Binary(0x00, "C8329BFD06"), {"Text=\"Hello\""}},
        {"GSM default after a header",
         Binary(0xF0, "D06536FB8D2EB3D96F", "050003010201"),
         {"DCS=F0", "UDH=050003010201", "Text=\"hellohello\""}},
        {"empty text", Text(""), {}},
        {"binary without data", Binary(0xF5, ""), {"Binary=1", "DCS=F5"}},
    };
    // The second call shows that passing true returns no items for any kind of content, which
    // matches the details-excluded line cases.
    for (const auto& c : cases) {
        EXPECT_EQ(ContentItems(c.content, false), c.expected) << c.what;
        EXPECT_TRUE(ContentItems(c.content, true).empty()) << c.what;
    }
}

TEST(ActivityLogContentTest, ContentIsCutTo1023BytesWithoutSplittingACharacter) {
    // 1500 ASCII bytes are cut to 1023, so the limit counts the bytes inside the quotes, not the
    // whole item.
    const std::string ascii(1500, 'a');
    EXPECT_EQ(ContentItems(Text(ascii), false),
              std::vector<std::string>{"Text=\"" + std::string(1023, 'a') + "\""});

    // 1022 ASCII bytes then a two-byte character: it would end at byte 1024, so it goes.
    const std::string multi = std::string(1022, 'b') + "\xC3\xA9" + "tail";
    EXPECT_EQ(ContentItems(Text(multi), false),
              std::vector<std::string>{"Text=\"" + std::string(1022, 'b') + "\""});

    // Hex data is cut to 1023 digits as well, which leaves an odd number of digits. back() picks
    // the Data item because Binary=1 and DCS come before it.
    const std::string hex(2000, 'F');
    EXPECT_EQ(ContentItems(Binary(0xF5, hex), false).back(), "Data=" + std::string(1023, 'F'));
}

TEST(ActivityLogContentTest, UserLineIsCutAt2048BytesKeepingItsLineEnd) {
    UserLogEntry entry;
    entry.user = "alice";
    entry.operation = "SMSSubmit";
    entry.content = Text(std::string(3000, 'x'));
    // The line reaches the 2048 cap, so the user line's text is not held to 1023 bytes. The cut
    // falls inside the text, and CRLF stays as the last two of the 2048 bytes.
    const std::string line = FormatUserLine(entry, kWhen);
    EXPECT_EQ(line.size(), 2048u);
    EXPECT_EQ(line.substr(line.size() - 3), "x\r\n");
}

// Four hex digits of either case make one code unit, and a high and low surrogate pair join into
// one code point. A surrogate without its partner becomes the bytes EF BF BD. An empty input gives
// an empty string, and a length that is not a multiple of four or a digit that is not hex gives
// nullopt.
TEST(Ucs2TextTest, HexToUtf8) {
    struct Case {
        const char* hex;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"", std::string()},
        {"0041", std::string("A")},
        {"00e9", std::string("\xC3\xA9")},              // lower-case digits
        {"20AC", std::string("\xE2\x82\xAC")},          // three bytes
        {"D83DDE00", std::string("\xF0\x9F\x98\x80")},  // surrogate pair: U+1F600
        {"D83D0041", std::string("\xEF\xBF\xBD"
                                 "A")},  // high surrogate alone
        {"DE000041", std::string("\xEF\xBF\xBD"
                                 "A")},              // low surrogate alone
        {"0041D83D", std::string("A\xEF\xBF\xBD")},  // high surrogate at the end
        {"004", std::nullopt},
        {"00G1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ucs2HexToUtf8(c.hex), c.expected) << c.hex;
    }
}

}  // namespace
}  // namespace msgrelay
