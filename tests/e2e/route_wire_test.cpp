// What an SMPP route puts on the wire and takes from it when the SMSC is not the plainest one,
// with the real msgrelay against node-smpp (tests/peers/smsc.mjs), once over the synchronous
// send loop and once over the windowed one: a submit_sm_resp that carries optional parameters
// after its message_id still gives the SMSC's id.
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

INSTANTIATE_TEST_SUITE_P(SendPaths, RouteWireTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<SendPath>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace msgrelay::testing
