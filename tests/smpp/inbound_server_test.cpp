// Client submissions to the gateway's SMPP server: the server receive callback's arguments
// (addresses, flags, options, body under the client's charset keys), its answer, and the
// Validity conversion. The client is a real loopback TCP connection, so the callback sees the
// peer address the server would.
#include "smpp/server_submission.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "smpp/callbacks.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "smpp/smpp_options.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ScopedEnv;
using testing::TempDir;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct Seen {
    int calls = 0;
    std::string clientIp, clientName, source, destination, udh, message, receiptedId, options;
    int protocolId = -1, dataCoding = -1, binary = -1;
    unsigned flags = 0;
};
Seen seen;
int callbackResult = 0;
std::string callbackId = "MSG-1";

int Capture(const char* clientIp, const char* clientName, const char* source,
            const char* destination, int protocolId, int dataCoding, const char* udhHex,
            const char* message, unsigned flags, int binary, const char* receiptedMessageId,
            char* messageIdOut, const char* options) {
    seen = Seen{seen.calls + 1,     clientIp, clientName, source,     destination, udhHex, message,
                receiptedMessageId, options,  protocolId, dataCoding, binary,      flags};
    std::snprintf(messageIdOut, PDULINK_MESSAGE_ID_SIZE, "%s", callbackId.c_str());
    return callbackResult;
}

class ServerSubmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings("");
        SetServerReceiveCallback(&Capture);
        callbackResult = 0;
        callbackId = "MSG-1";
        Connect();
    }
    void TearDown() override { SetServerReceiveCallback(nullptr); }

    void Settings(const std::string& ini) {
        testing::WriteFile(home_ / "SMSGW.INI", ini);
        RefreshOptionDefinitions();
    }

    // A loopback connection: the server side's socket is what the gateway would pass.
    void Connect() {
        listener_ = std::make_unique<Fd>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        ASSERT_EQ(bind(listener_->get(), any, sizeof address), 0);
        ASSERT_EQ(listen(listener_->get(), 1), 0);
        ASSERT_EQ(getsockname(listener_->get(), any, &length), 0);
        client_ = std::make_unique<Fd>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(connect(client_->get(), any, sizeof address), 0);
        server_ = std::make_unique<Fd>(accept(listener_->get(), nullptr, nullptr));
        ASSERT_GE(server_->get(), 0);
    }

    ServerSubmissionResult Submit(const Pdu& pdu, const char* clientName = "acme") {
        EncodeResult built = Encode(pdu);
        EXPECT_EQ(built.status, status::kOk);
        return HandleClientSubmission(Link{server_->get(), nullptr}, clientName, built.bytes);
    }

    TempDir home_;
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    std::unique_ptr<Fd> listener_, client_, server_;
};

Pdu SubmitSm(const std::string& text = "Hi") {
    Pdu pdu;
    pdu.header.command_id = command::kSubmitSm;
    pdu.header.sequence_number = 3;
    pdu.source_addr = "447700900123";
    pdu.destination_addr = "447700900456";
    pdu.short_message.assign(text.begin(), text.end());
    return pdu;
}

TEST_F(ServerSubmissionTest, CallbackGetsTheSubmissionAndDecidesTheAnswer) {
    Pdu pdu = SubmitSm("Hello");
    pdu.service_type = "WAP";
    pdu.source_addr_ton = 1;
    pdu.dest_addr_ton = 1;
    pdu.protocol_id = 0x41;
    pdu.registered_delivery = 1;
    pdu.validity_period = "000003000000000R";
    ServerSubmissionResult result = Submit(pdu);
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(result.messageId, "MSG-1");
    EXPECT_EQ(seen.clientIp, "127.0.0.1");
    EXPECT_EQ(seen.clientName, "acme");
    EXPECT_EQ(seen.source, "+447700900123");
    EXPECT_EQ(seen.destination, "+447700900456");
    EXPECT_EQ(seen.protocolId, 0x41);
    EXPECT_EQ(seen.message, "Hello");
    EXPECT_EQ(seen.binary, 0);
    EXPECT_EQ(seen.flags, PDULINK_FLAG_RECEIPT);
    EXPECT_EQ(seen.options, "ServiceType=WAP; Validity=3D");

    // A rejection carries the callback's code and no message id.
    callbackResult = 0x45;
    result = Submit(pdu);
    EXPECT_EQ(result.status, 0x45u);
    EXPECT_EQ(result.messageId, "");
}

TEST_F(ServerSubmissionTest, PlusOnInternationalAddresses) {
    struct {
        uint8_t ton;
        const char* address;
        const char* wantSource;
        const char* wantDestination;
    } const cases[] = {
        {1, "447700900123", "+447700900123", "+447700900123"},
        {1, "07700900123", "07700900123", "07700900123"},  // national form: no "+"
        {1, "+447700900123", "+447700900123", "+447700900123"},
        {0, "447700900123", "447700900123", "447700900123"},
        {1, "", "", ""},
    };
    for (const auto& c : cases) {
        Pdu pdu = SubmitSm();
        pdu.source_addr_ton = c.ton;
        pdu.source_addr = c.address;
        pdu.dest_addr_ton = c.ton;
        pdu.destination_addr = c.address;
        Submit(pdu);
        EXPECT_EQ(seen.source, c.wantSource) << c.address;
        EXPECT_EQ(seen.destination, c.wantDestination) << c.address;
    }
}

TEST(ValidityOptionTest, RelativeTimesBecomeDaysHoursOrMinutes) {
    struct {
        const char* validity;
        const char* want;
    } const cases[] = {
        {"000003000000000R", "3D"},
        {"000012050000000R", "12D"},  // days win over hours
        {"000000120000000R", "12H"},
        {"000000003000000R", "30M"},
        {"000000000030000R", "000000000030000R"},  // only seconds: passed on unchanged
        {"010000000000000R", "010000000000000R"},  // a year: none of the three fields
        {"240101120000000+", "240101120000000+"},  // absolute time
        {"0000AB000000000R", "0000AB000000000R"},  // not digits
        {"3D", "3D"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidityOptionValue(c.validity), c.want) << c.validity;
    }
}

TEST_F(ServerSubmissionTest, OptionsReceiptsAndRouteTlv) {
    Settings("[SMPP]\r\nSMSCRouteTLV=1400\r\n[SMPPOptions]\r\nbilling=1401,String\r\n");
    Pdu pdu = SubmitSm();
    pdu.esm_class = 0x04;
    pdu.tlvs = {Tlv{0x1401, {'b', '1'}}, MakeTlvCString(0x1400, "route-b"),
                MakeTlv8(tag::kMessageState, 2), MakeTlvCString(tag::kReceiptedMessageId, "R-1"),
                Tlv{0x0501, {0x01}}};
    Submit(pdu);
    EXPECT_EQ(seen.options,
              "SMPPOption_billing=b1; SMSCRouteInfo=route-b; SMPPOption_ussd_service_op=1");
    EXPECT_EQ(seen.flags, PDULINK_FLAG_IS_RECEIPT | PDULINK_FLAG_DELIVERED);
    EXPECT_EQ(seen.receiptedId, "R-1");

    // Without the esm_class receipt bits the receipt TLVs are not read.
    pdu.esm_class = 0;
    Submit(pdu);
    EXPECT_EQ(seen.flags, 0u);
    EXPECT_EQ(seen.receiptedId, "");
}

// The client chooses every value in the options text; a ";" in one must not start an item of
// its own (RouteToLocalUser= would deliver to another account, SMSCRouteInfo= pick the route).
TEST_F(ServerSubmissionTest, SemicolonsInClientValuesAddNoItem) {
    Settings("[SMPP]\r\nSMSCRouteTLV=1400\r\n[SMPPOptions]\r\nbilling=1401,String\r\n");
    struct {
        const char* serviceType;
        const char* validity;
        std::vector<Tlv> tlvs;
        const char* want;
    } const cases[] = {
        {"", "", {MakeTlvCString(0x1401, "x; RouteToLocalUser=victim")},
         "SMPPOption_billing=x, RouteToLocalUser=victim"},
        {"", "", {MakeTlvCString(0x1401, "x;SMSCRouteInfo=premium")},
         "SMPPOption_billing=x,SMSCRouteInfo=premium"},
        {"", "", {MakeTlvCString(0x1400, "r; RouteToLocalUser=victim")},
         "SMSCRouteInfo=r, RouteToLocalUser=victim"},
        {"", ";SMSCRouteInfo=p", {}, "Validity=,SMSCRouteInfo=p"},
        {"a;b=c", "", {}, "ServiceType=a,b=c"},
    };
    for (const auto& c : cases) {
        Pdu pdu = SubmitSm();
        pdu.service_type = c.serviceType;
        pdu.validity_period = c.validity;
        pdu.tlvs = c.tlvs;
        const std::string options = ClientSubmissionOptions(pdu);
        EXPECT_EQ(options, c.want) << c.want;
        EXPECT_EQ(SplitOptionItems(options).size(), 1u) << options;
        EXPECT_FALSE(FindOptionValue(options, "RouteToLocalUser=")) << options;
    }
}

TEST_F(ServerSubmissionTest, DefaultReceiptSettings) {
    struct {
        const char* smpp;
        uint8_t registeredDelivery;
        unsigned wantFlags;
    } const cases[] = {
        {"", 0, 0},
        {"DefaultDelReceipt=Yes", 0, PDULINK_FLAG_RECEIPT},
        {"DefaultNonDelReceipt=Yes", 0, PDULINK_FLAG_FAILURE_RECEIPT},
        {"DefaultDelReceipt=Yes\r\nDefaultNonDelReceipt=Yes", 0, PDULINK_FLAG_RECEIPT},
        {"DefaultNonDelReceipt=Yes", 1, PDULINK_FLAG_RECEIPT},  // asked for: kept
        {"DefaultDisableReceipt=Yes", 1, 0},
        {"DefaultDisableReceipt=Yes", 2, 0},
    };
    for (const auto& c : cases) {
        Settings(std::string("[SMPP]\r\n") + c.smpp + "\r\n");
        Pdu pdu = SubmitSm();
        pdu.registered_delivery = c.registeredDelivery;
        Submit(pdu);
        EXPECT_EQ(seen.flags, c.wantFlags) << c.smpp << " / " << int{c.registeredDelivery};
    }
}

TEST_F(ServerSubmissionTest, BodyUnderTheClientCharsetKeys) {
    Settings(
        "[SMPP]\r\nSMSCCharset=iso-8859-15\r\n"
        "[SMPP - acme]\r\nSMSCCharset=iso-8859-1\r\n"
        "[SMPP - roman]\r\nSMSCCharset=Roman8\r\n");
    const Pdu latin = SubmitSm("\xA4");
    Submit(latin, "acme");  // the client's own section first
    EXPECT_EQ(seen.dataCoding, 3);
    EXPECT_EQ(seen.message, "\xC2\xA4");
    Submit(latin, "other");  // then [SMPP]
    EXPECT_EQ(seen.message, "\xE2\x82\xAC");
    // The SMSC-side tables do not apply to clients: 0xA4 is no default-alphabet octet (Roman8
    // would have read it as "E"), so the submission is refused rather than sent empty.
    const int calls = seen.calls;
    EXPECT_EQ(Submit(latin, "roman").status, 0x45u);
    EXPECT_EQ(seen.calls, calls);

    // A body that is not 7-bit goes on as hex, receipt-like text included.
    Pdu binary = SubmitSm("id:AB1 dlvrd:001");
    binary.data_coding = 4;
    Submit(binary);
    EXPECT_EQ(seen.binary, 1);
    EXPECT_EQ(seen.message, "69643A41423120646C7672643A303031");
    EXPECT_EQ(seen.flags, 0u);

    // Ports as TLVs become a header, the text packed after it.
    Pdu ported = SubmitSm("hellohello");
    ported.tlvs = {MakeTlv16(tag::kDestinationPort, 0x0B84), MakeTlv16(tag::kSourcePort, 0x23F0)};
    Submit(ported);
    EXPECT_EQ(seen.udh, "0605040B8423F0");
    EXPECT_EQ(seen.message, "E8329BFD4697D9EC37");

    // GSMPackReceive from [SMPP]; the payload when sm_length is 0.
    Settings("[SMPP]\r\nGSMPackReceive=Yes\r\n");
    Pdu packed = SubmitSm("");
    packed.tlvs = {MakeTlvOctets(tag::kMessagePayload,
                                 Bytes{0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37})};
    Submit(packed);
    EXPECT_EQ(seen.message, "hellohello");
}

// A body is refused when what the client wrote cannot go on as written under its data_coding;
// everything its coding carries goes on whole. Latin-1 text is the client's own; behind a
// header it is carried in septets, which hold é but not ç.
TEST_F(ServerSubmissionTest, BodiesTheirDataCodingCannotCarryAreRefused) {
    struct Case {
        const char* what;
        const char* smpp;  // [SMPP] keys
        uint8_t dataCoding;
        const char* udh;  // hex, with esm_class 0x40 when not empty
        std::string body;
        uint32_t wantStatus;
        const char* wantMessage;  // what the callback got, when accepted
    } const cases[] = {
        {"default alphabet", "", 0, "", "hello", 0, "hello"},
        {"Latin-1 octet under the default alphabet", "", 0, "", "caf\xE9", 0x45, ""},
        {"octet 0x80 under the default alphabet", "", 0, "", "\x80", 0x45, ""},
        {"packed by GSMPack", "GSMPack=Yes", 0, "", "\xE8\x32\x9B\xFD\x46\x97\xD9\xEC\x37", 0,
         "hellohello"},
        {"Latin-1", "", 3, "", "caf\xE9", 0, "caf\xC3\xA9"},
        {"Latin-1 beyond the alphabet", "", 3, "",
         "fa\xE7"
         "ade",
         0,
         "fa\xC3\xA7"
         "ade"},
        {"Latin-1 behind a header", "", 3, "050003010201", "caf\xE9", 0, "C6617301"},
        {"Latin-1 behind a header, beyond septets", "", 3, "050003010201",
         "fa\xE7"
         "ade",
         0x45, ""},
        {"septets packed behind a header", "", 0, "050003010201", "\xD0\x65\x36\xFB\x0D", 0,
         "D06536FB0D"},
        {"UCS-2", "", 8, "", std::string("\x00\xE9", 2), 0, "00E9"},
    };
    for (const Case& c : cases) {
        Settings(std::string("[SMPP]\r\n") + c.smpp + "\r\n");
        const int calls = seen.calls;
        Pdu pdu = SubmitSm();
        pdu.data_coding = c.dataCoding;
        const std::string udhHex = c.udh;
        std::string body;
        for (size_t i = 0; i < udhHex.size(); i += 2) {
            body += static_cast<char>(std::stoi(udhHex.substr(i, 2), nullptr, 16));
        }
        body += c.body;
        pdu.short_message.assign(body.begin(), body.end());
        if (!udhHex.empty()) {
            pdu.esm_class = 0x40;
        }
        const ServerSubmissionResult result = Submit(pdu);
        EXPECT_EQ(result.status, c.wantStatus) << c.what;
        if (c.wantStatus != 0) {
            EXPECT_EQ(seen.calls, calls) << c.what;  // refused before the gateway saw it
            continue;
        }
        EXPECT_EQ(seen.calls, calls + 1) << c.what;
        EXPECT_EQ(seen.message, c.wantMessage) << c.what;
        EXPECT_EQ(seen.dataCoding, c.dataCoding) << c.what;
    }
}

}  // namespace
}  // namespace msgrelay::smpp
