// What a client may submit, through the real msgrelay with node-smpp as the client application
// and as the SMSC: a destination no route can address is refused at submit time, Latin-1 text
// reaches the SMSC as the text it is under a data coding that says so, and octets the data
// coding cannot carry are refused instead of being dropped on the way.
#include <algorithm>

#include "e2e/smppsrv_fixture.h"

namespace msgrelay::testing {
namespace {

// Latin-1 text in UTF-8: letters the default alphabet has (é, à), and ç, which it lacks.
const std::string kCafes = "Caf\xC3\xA9s \xC3\xA0 Paris";
const std::string kFacade = std::string("Une fa\xC3\xA7") + "ade";

class SmppContentTest : public SmppServerTest {
protected:
    // The submit_sm_resp statuses of `client` for `count` submissions, in the order sent.
    static std::vector<std::string> Statuses(NodePeer& client, size_t count) {
        std::vector<std::pair<int, std::string>> answers;
        const auto collect = [&] {
            answers.clear();
            for (const std::string& line : client.Lines()) {
                if (IsPdu(line, "submit_sm_resp")) {
                    const auto f = ParseFlatJson(line);
                    answers.emplace_back(std::stoi(f->at("sequence")), f->at("status"));
                }
            }
            return answers.size() >= count;
        };
        WaitFor(collect, 30s);
        std::sort(answers.begin(), answers.end());
        std::vector<std::string> statuses;
        for (const auto& [sequence, status] : answers) {
            statuses.push_back(status);
        }
        return statuses;
    }
    // The texts and data codings of the submit_sm the SMSC got, sorted.
    static std::vector<std::string> Received(NodePeer& smsc, size_t count) {
        std::vector<std::string> got;
        WaitFor(
            [&] {
                got.clear();
                for (const std::string& line : smsc.Lines()) {
                    if (IsPdu(line, "submit_sm")) {
                        const auto f = ParseFlatJson(line);
                        got.push_back(f->at("data_coding") + " " + f->at("short_message"));
                    }
                }
                return got.size() >= count;
            },
            60s);
        std::sort(got.begin(), got.end());
        return got;
    }
};

TEST_F(SmppContentTest, ADestinationNoRouteCanAddressIsRefusedAtSubmitTime) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();

    // Empty, alphanumeric (TON 5) and letters only, then a number.
    auto client = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "4",
                        "--window", "1", "--to-ton", "5", "--to", "", "--to", "MyShop", "--to",
                        "abc", "--to", "447700900002"});
    EXPECT_EQ(Statuses(*client, 4), (std::vector<std::string>{"11", "11", "11", "0"}))
        << Diagnostics();
    EXPECT_EQ(platform::ListDirectory(SubmitQueue("alice"), "*.req").size(), 1u);
}

TEST_F(SmppContentTest, Latin1ArrivesAsItsTextAndOctetsOutsideTheDefaultAlphabetAreRefused) {
    NodePeer smsc(MSGRELAY_SMSC_PEER, {});
    ASSERT_NE(smsc.Port(), 0);
    const std::string route = SmppRouteId(smsc);
    AddAccount("alice");
    WriteServerIni("", {route}, SmppRouteSection(route));
    StartServer();

    auto gsm = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "1", "--dcs", "3",
                     "--text", kCafes});
    EXPECT_EQ(Statuses(*gsm, 1), std::vector<std::string>{"0"});
    auto ucs2 = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "1", "--dcs",
                      "3", "--text", kFacade});
    EXPECT_EQ(Statuses(*ucs2, 1), std::vector<std::string>{"0"});
    // "café" written in Latin-1 octets under the default alphabet: 0xE9 is no septet.
    auto octets = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "1", "--dcs",
                        "0", "--hex", "--text", "636166E9"});
    EXPECT_EQ(Statuses(*octets, 1), std::vector<std::string>{"69"});  // ESME_RSUBMITFAIL

    EXPECT_EQ(Received(smsc, 2), (std::vector<std::string>{"0 " + kCafes, "8 " + kFacade}))
        << Diagnostics();
    EXPECT_TRUE(
        WaitFor([&] { return platform::ListDirectory(SubmitQueue("alice"), "*.req").empty(); }));
}

// A route whose SMSC takes Latin-1 gets the same text as Latin-1, labelled so.
TEST_F(SmppContentTest, ALatin1SmscGetsLatin1UnderItsDataCoding) {
    NodePeer smsc(MSGRELAY_SMSC_PEER, {});
    ASSERT_NE(smsc.Port(), 0);
    const std::string route = SmppRouteId(smsc);
    AddAccount("alice");
    WriteServerIni("", {route}, SmppRouteSection(route, "SMSCCharset=iso-8859-1\r\n"));
    StartServer();

    auto client = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "1", "--dcs",
                        "3", "--text", kCafes});
    EXPECT_EQ(Statuses(*client, 1), std::vector<std::string>{"0"});
    EXPECT_EQ(Received(smsc, 1), std::vector<std::string>{"3 " + kCafes}) << Diagnostics();
}

}  // namespace
}  // namespace msgrelay::testing
