// Delivery receipts on an SMSC link: their state from message_state or from the receipt text,
// their id mapped back to the gateway's through the real message-id store, the rebuilt text,
// and the hand-over to the client receive callback with the message id taken back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "smpp/callbacks.h"
#include "smpp/inbound_parser.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kRoute = "SMPP - smsc1";

class InboundReceiptTest : public ::testing::Test {
protected:
    void SetUp() override { Settings(""); }
    void TearDown() override {
        SMSCMessageIdCloseAll();
        SetClientReceiveCallback(nullptr);
    }

    void Settings(const std::string& gatewayKeys) {
        testing::WriteFile(home_ / "SMSGW.INI", "[SMSGW]\r\n" + gatewayKeys + "\r\n");
    }

    // Records a submission as the client session does after submit_sm_resp.
    static void Track(const std::string& smscId, const std::string& gatewayId,
                      const std::string& account = "alice") {
        ASSERT_EQ(SMSCMessageIdAdd(kRoute, smscId.c_str(), gatewayId.c_str(), account.c_str(),
                                   "+111", "+222"),
                  1);
    }

    TempDir home_;
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
};

Bytes Receipt(const std::string& text, uint8_t esmClass, std::vector<Tlv> tlvs = {},
              uint8_t dataCoding = 0) {
    Pdu pdu;
    pdu.header.command_id = command::kDeliverSm;
    pdu.header.sequence_number = 9;
    pdu.source_addr = "447700900222";
    pdu.source_addr_ton = 1;
    pdu.destination_addr = "5000";
    pdu.esm_class = esmClass;
    pdu.registered_delivery = 1;
    pdu.data_coding = dataCoding;
    pdu.short_message.assign(text.begin(), text.end());
    pdu.tlvs = std::move(tlvs);
    EncodeResult built = Encode(pdu);
    EXPECT_EQ(built.status, status::kOk);
    return built.bytes;
}

// "YYMMDDhhmm" of the submit time the store holds for `smscId`.
std::string StoredSubmitDate(const std::string& smscId) {
    SmsMessageIdRecord record{};
    EXPECT_EQ(SMSCMessageIdGetQuick(kRoute, smscId.c_str(), &record), 1);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d", record.submitted.year % 100,
                  record.submitted.month, record.submitted.day, record.submitted.hour,
                  record.submitted.minute);
    return text;
}

struct RebuildCase {
    uint8_t messageState;
    const char* text;  // what the SMSC sent, without "id:"
    unsigned stateFlag;
    const char* dlvrd;
    const char* stat;
    const char* err;
};

TEST_F(InboundReceiptTest, TlvReceiptIsResolvedAndItsTextRebuilt) {
    const RebuildCase cases[] = {
        {2, "", PDULINK_FLAG_DELIVERED, "001", "DELIVRD", "000"},
        {6, "", PDULINK_FLAG_DELIVERED, "001", "DELIVRD", "000"},
        {1, "on its way", PDULINK_FLAG_ENROUTE, "000", "ENROUTE", "000"},
        {5, "Message failed", PDULINK_FLAG_FAILED, "000", "REJECTD", "3E7"},
        {3, "", PDULINK_FLAG_FAILED, "000", "REJECTD", "3E7"},
    };
    int n = 0;
    for (const RebuildCase& c : cases) {
        const std::string smscId = "SMSC-" + std::to_string(++n);
        const std::string gatewayId = "GW-" + std::to_string(n);
        Track(smscId, gatewayId);
        const InboundMessage got = ParseInboundMessage(
            kRoute, Receipt(c.text, 0x04,
                            {MakeTlv8(tag::kMessageState, c.messageState),
                             MakeTlvCString(tag::kReceiptedMessageId, smscId)}));
        // The receipt-request flag of registered_delivery is dropped on a receipt.
        EXPECT_EQ(got.flags, PDULINK_FLAG_IS_RECEIPT | c.stateFlag) << smscId;
        EXPECT_EQ(got.receiptId, gatewayId);
        // The tracked message went from +111 to +222: its receipt comes from the handset.
        EXPECT_EQ(got.source, "+222");
        EXPECT_EQ(got.destination, "+111");
        EXPECT_EQ(got.options, "RouteToLocalUser=alice; ReceiptMsgIdOrig=" + smscId);
        // The done date is the time of parsing: ten digits between the fixed parts.
        const std::string head = "id:" + gatewayId + " sub:001 dlvrd:" + c.dlvrd +
                                 " submit date:" + StoredSubmitDate(smscId) + " done date:";
        const std::string tail = std::string(" stat:") + c.stat + " err:" + c.err;
        ASSERT_EQ(got.message.size(), head.size() + 10 + tail.size()) << got.message;
        EXPECT_EQ(got.message.substr(0, head.size()), head);
        const std::string doneDate = got.message.substr(head.size(), 10);
        EXPECT_EQ(doneDate.find_first_not_of("0123456789"), std::string::npos) << doneDate;
        EXPECT_EQ(got.message.substr(head.size() + 10), tail);
        EXPECT_EQ(got.dataCoding, 0);
        EXPECT_FALSE(got.binary);
    }
}

struct TextCase {
    const char* what;
    uint8_t esmClass;
    std::vector<Tlv> tlvs;
    std::string text;
    unsigned wantFlags;
    const char* wantReceiptId;
};

TEST_F(InboundReceiptTest, ReceiptStateFromTextOrMessageState) {
    const unsigned receipt = PDULINK_FLAG_IS_RECEIPT;
    const TextCase cases[] = {
        // SMSCs commonly write dlvrd:000 on a delivered receipt: the stat: word decides.
        {"stat DELIVRD with dlvrd 000",
         0,
         {},
         "id:X1 sub:001 dlvrd:000 submit date:2401011200 done date:2401011201 stat:DELIVRD "
         "err:000",
         receipt | PDULINK_FLAG_DELIVERED,
         "X1"},
        {"dlvrd 000 without stat",
         0,
         {},
         "id:X2 sub:001 dlvrd:000 err:000",
         receipt | PDULINK_FLAG_FAILED,
         "X2"},
        {"dlvrd 001 without stat",
         0,
         {},
         "id:X3 sub:001 dlvrd:001",
         receipt | PDULINK_FLAG_DELIVERED,
         "X3"},
        {"stat UNDELIV with dlvrd 001",
         0,
         {},
         "id:X4 dlvrd:001 stat:UNDELIV",
         receipt | PDULINK_FLAG_FAILED,
         "X4"},
        {"upper-case keys, enroute",
         0,
         {},
         "ID:X5 DLVRD:000 STAT:enroute",
         receipt | PDULINK_FLAG_ENROUTE,
         "X5"},
        {"stat ACCEPTD",
         0,
         {},
         "id:X6 dlvrd:000 stat:ACCEPTD",
         receipt | PDULINK_FLAG_DELIVERED,
         "X6"},
        {"stat EXPIRED",
         0,
         {},
         "id:X7 dlvrd:001 stat:EXPIRED",
         receipt | PDULINK_FLAG_FAILED,
         "X7"},
        {"unknown stat word: digits decide",
         0,
         {},
         "id:X8 dlvrd:002 stat:QUEUED",
         receipt | PDULINK_FLAG_DELIVERED,
         "X8"},
        {"message_state wins over the text",
         0x04,
         {MakeTlv8(tag::kMessageState, 5)},
         "id:X9 dlvrd:001 stat:DELIVRD",
         receipt | PDULINK_FLAG_FAILED,
         "X9"},
        {"receipted_message_id wins over the text id",
         0x04,
         {MakeTlvCString(tag::kReceiptedMessageId, "T1")},
         "id:X10 dlvrd:001",
         receipt | PDULINK_FLAG_DELIVERED,
         "T1"},
        {"esm receipt without a state", 0x04, {}, "hello", receipt, ""},
        {"id: without dlvrd is a message", 0, {}, "id:X11 hello", PDULINK_FLAG_RECEIPT, ""},
    };
    for (const TextCase& c : cases) {
        const InboundMessage got = ParseInboundMessage(kRoute, Receipt(c.text, c.esmClass, c.tlvs));
        EXPECT_EQ(got.flags, c.wantFlags) << c.what;
        EXPECT_EQ(got.receiptId, c.wantReceiptId) << c.what;
        // None of these ids is in the store: passed on as they are, to be resolved later.
        const bool lookedUp = std::strlen(c.wantReceiptId) != 0;
        EXPECT_EQ(got.options, lookedUp ? "ResolveReceiptID=Yes" : "") << c.what;
        EXPECT_EQ(got.message, c.text) << c.what;
    }
}

TEST_F(InboundReceiptTest, ResolvedTextReceiptCarriesTheGatewayId) {
    Track("SMSC-9", "GW-9", "bob");
    const std::string tail =
        " sub:001 dlvrd:000 submit date:2401011200 done date:2401011201 stat:DELIVRD err:000 "
        "text:hi";
    InboundMessage got = ParseInboundMessage(kRoute, Receipt("id:SMSC-9" + tail, 0));
    EXPECT_EQ(got.flags, PDULINK_FLAG_IS_RECEIPT | PDULINK_FLAG_DELIVERED);
    EXPECT_EQ(got.receiptId, "GW-9");
    EXPECT_EQ(got.message, "id:GW-9" + tail);
    EXPECT_EQ(got.options, "RouteToLocalUser=bob; ReceiptMsgIdOrig=SMSC-9");

    // The same text sent as 8-bit data is still read as a receipt, in the default alphabet.
    got = ParseInboundMessage(kRoute, Receipt("id:SMSC-9" + tail, 0, {}, 4));
    EXPECT_EQ(got.flags, PDULINK_FLAG_IS_RECEIPT | PDULINK_FLAG_DELIVERED);
    EXPECT_EQ(got.dataCoding, 0);
    EXPECT_FALSE(got.binary);
    EXPECT_EQ(got.message, "id:GW-9" + tail);
}

TEST_F(InboundReceiptTest, TrackingAndRebuildSettings) {
    Track("SMSC-1", "GW-1");
    const Bytes pdu = Receipt(
        "", 0x04,
        {MakeTlv8(tag::kMessageState, 2), MakeTlvCString(tag::kReceiptedMessageId, "SMSC-1")});

    Settings("FixSMPPReceipts=No");
    InboundMessage got = ParseInboundMessage(kRoute, pdu);
    EXPECT_EQ(got.receiptId, "GW-1");
    EXPECT_EQ(got.message, "");

    Settings("TrackSMPPReceipts=No");
    got = ParseInboundMessage(kRoute, pdu);
    EXPECT_EQ(got.receiptId, "SMSC-1");
    EXPECT_EQ(got.source, "+447700900222");
    EXPECT_EQ(got.options, "");
    EXPECT_EQ(got.message, "");

    // Without a route name there is nothing to look the id up under.
    Settings("");
    got = ParseInboundMessage("", pdu);
    EXPECT_EQ(got.receiptId, "SMSC-1");
    EXPECT_EQ(got.options, "");
}

// ---- The client receive callback ---------------------------------------------------------------

struct Seen {
    int calls = 0;
    std::string section, source, destination, udh, message, receiptId, options;
    int protocolId = -1, dataCoding = -1, binary = -1;
    unsigned flags = 0;
};
Seen seen;
int callbackResult = 1;
std::string callbackWrites;  // copied into the options buffer; "fill" fills all of it

int Capture(const char* section, const char* source, const char* destination, int protocolId,
            int dataCoding, const char* udhHex, const char* message, unsigned flags, int binary,
            const char* receiptMessageId, char* options) {
    ++seen.calls;
    seen = Seen{seen.calls,       section, source,     destination, udhHex, message,
                receiptMessageId, options, protocolId, dataCoding,  binary, flags};
    if (callbackWrites == "fill") {
        std::memset(options, 'x', PDULINK_OPTIONS_SIZE);
    } else if (!callbackWrites.empty()) {
        std::snprintf(options, PDULINK_OPTIONS_SIZE, "%s", callbackWrites.c_str());
    }
    return callbackResult;
}

// The id the callback gives back for the response, as the reader takes it.
std::string Deliver(const Bytes& pdu) {
    return CallClientReceiveCallback(kRoute, ParseInboundMessage(kRoute, pdu)).messageId;
}

TEST_F(InboundReceiptTest, CallbackGetsTheMessageAndGivesTheIdBack) {
    const Bytes pdu = Receipt(
        "", 0x04,
        {MakeTlv8(tag::kMessageState, 2), MakeTlvCString(tag::kReceiptedMessageId, "NOPE")});
    seen = {};
    EXPECT_EQ(Deliver(pdu), "");  // no callback registered
    EXPECT_EQ(seen.calls, 0);

    SetClientReceiveCallback(&Capture);
    const std::string longId(80, 'L');
    struct {
        int result;
        std::string writes;
        std::string wantId;
    } const cases[] = {
        {1, "ResolveReceiptID=Yes; SMSCMsgId=abc-1; more", "abc-1"},
        {1, "SMSCMsgId=abc-2", "abc-2"},
        {0, "SMSCMsgId=abc-3", ""},  // result 0: nothing to answer with
        {1, "", ""},
        {1, "SMSCMsgId=" + longId, longId.substr(0, 64)},
        {1, "fill", ""},  // no terminator written: the buffer is still read within its size
        // Only an item of that exact name counts, and the last one: what the callback appended.
        {1, "SMPPOption_note=see SMSCMsgId=evil", ""},
        {1, "SMPPOption_SMSCMsgId=evil; XSMSCMsgId=evil2", ""},
        {1, "smscmsgid=first;  SMSCMsgId=abc-4", "abc-4"},
    };
    for (const auto& c : cases) {
        callbackResult = c.result;
        callbackWrites = c.writes;
        EXPECT_EQ(Deliver(pdu), c.wantId) << c.writes;
    }
    EXPECT_EQ(seen.section, kRoute);
    EXPECT_EQ(seen.source, "+447700900222");
    EXPECT_EQ(seen.destination, "5000");
    EXPECT_EQ(seen.flags, PDULINK_FLAG_IS_RECEIPT | PDULINK_FLAG_DELIVERED);
    EXPECT_EQ(seen.binary, 0);
    EXPECT_EQ(seen.receiptId, "NOPE");
    EXPECT_EQ(seen.options, "ResolveReceiptID=Yes");
    callbackWrites.clear();
}

}  // namespace
}  // namespace msgrelay::smpp
