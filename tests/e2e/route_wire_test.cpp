// What an SMPP route puts on the wire and takes from it when the SMSC is not the plainest one,
// with the real msgrelay against node-smpp (tests/peers/smsc.mjs), once over the synchronous
// send loop and once over the windowed one: a submit_sm_resp that carries optional parameters
// after its message_id still gives the SMSC's id, and a forwarded receipt names the message it
// reports on.
#include <ostream>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

struct SendPath {
    const char* name;
    const char* routeKeys;
};

void PrintTo(const SendPath& path, std::ostream* os) {
    *os << path.name;
}

const SendPath kPaths[] = {
    {"synchronous", ""},
    {"windowed", "WindowSize=5\r\n"},
};

class RouteWireTest : public RouteFixture, public ::testing::WithParamInterface<SendPath> {
protected:
    void Start(const std::vector<std::string>& flags) {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, GetParam().routeKeys));
        StartGateway();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
    }
    // The submit_sm the SMSC received for `destination`, once it is there.
    PduFields SubmitTo(const std::string& destination) const {
        PduFields found;
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const PduFields& submit : PdusOf(*smsc_, "submit_sm")) {
                    if (submit.count("destination_addr") &&
                        submit.at("destination_addr") == destination) {
                        found = submit;
                        return true;
                    }
                }
                return false;
            },
            20s))
            << destination << "\n"
            << Diagnostics();
        return found;
    }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

// node-smpp answers with exactly 00000023 80000004 00000000 <seq> "PM00001\0" 001D 0007
// "queued\0": the id is read past the TLV, logged and recorded for the receipts that quote it.
TEST_P(RouteWireTest, AResponseWithOptionalParametersStillGivesTheSmscsId) {
    Start({"--resp-tlv"});
    const std::string path =
        Queue("W0000001.req", "[SMS]\r\nPhoneNumber=447700900031\r\nData=tlv answer\r\n");
    SubmitTo("447700900031");
    ASSERT_TRUE(WaitFor([&] { return !Exists(path); })) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- " + route_) != std::string::npos; }))
        << OutLog();
    EXPECT_NE(OutLog().find("SMSCMsgId=PM00001"), std::string::npos) << OutLog();
    const ScopedEnv home("MSGRELAY_HOME", home_.Path());
    SmsMessageIdRecord record{};
    EXPECT_TRUE(WaitFor([&] { return SMSCMessageIdGetQuick(route_.c_str(), "PM00001", &record); }))
        << Diagnostics();
    EXPECT_STREQ(record.gatewayId, "W0000001");
    SMSCMessageIdCloseAll();
}

// A receipt the gateway forwards to an SMSC carries its outcome as message_state (2 delivered,
// 5 failed, 1 en route) and the id of the message it reports on as receipted_message_id.
TEST_P(RouteWireTest, AForwardedReceiptCarriesItsReceiptedMessageId) {
    Start({});
    struct Receipt {
        const char* key;
        const char* id;
        const char* destination;
        const char* messageState;
    };
    const Receipt receipts[] = {
        {"ReceiptDelivered", "ABC123", "447700900041", "2"},
        {"ReceiptFailed", "ABC124", "447700900042", "5"},
        {"ReceiptIntransit", "ABC125", "447700900043", "1"},
    };
    int n = 0;
    for (const Receipt& r : receipts) {
        Queue("W000010" + std::to_string(++n) + ".req",
              std::string("[SMS]\r\nPhoneNumber=") + r.destination + "\r\nSender=12345\r\n" +
                  "Data=id:" + r.id + " sub:001 dlvrd:001 stat:DELIVRD\r\n" + r.key +
                  "=Yes\r\nReceiptMessageId=" + r.id + "\r\n");
    }
    for (const Receipt& r : receipts) {
        SCOPED_TRACE(r.key);
        const PduFields submit = SubmitTo(r.destination);
        ASSERT_TRUE(submit.count("receipted_message_id")) << ::testing::PrintToString(submit);
        EXPECT_EQ(submit.at("receipted_message_id"), r.id);
        EXPECT_EQ(submit.count("message_state") ? submit.at("message_state") : "",
                  r.messageState);
        EXPECT_EQ(submit.at("esm_class"), "8");  // the SMSC delivery receipt bit
    }
}

INSTANTIATE_TEST_SUITE_P(SendPaths, RouteWireTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<SendPath>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace msgrelay::testing
