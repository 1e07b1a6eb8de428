// A CIMD route against an SMSC that is not ours: test_cimd2, the CIMD2 test server of Kannel
// (Debian's kannel-extras). It logs in the gateway with its own user and password, answers
// submissions, and prints what it received; every kind of queued message must arrive there
// whole, a login it refuses must show its own text, and its answer to an alive (a general error
// response, operation 90) must not cost the link.
//
// test_cimd2 serves one connection and ends when that connection closes, so a reconnect would
// find nobody: what reaches it after the first login came over the one link. It has no option
// for its listening address and listens on every IPv4 address; the gateway connects to it
// over loopback as soon as it listens, and nothing else is sent anywhere.
//
// Kannel's own emi and cimd2 SMSC drivers are no peer for the route's receive port: they are
// clients of an SMSC (they log in and submit), as the route is, while the receive port takes
// what an SMSC delivers.
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/every_kind_queue.h"
#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kTestCimd2[] = "/usr/lib/kannel/test/test_cimd2";
constexpr char kUser[] = "gw1";
constexpr char kPassword[] = "Pw9cimd";

// One submission as test_cimd2 prints it: "RCV: Submit to <recipient>", then a line
// "    <Name>: <value>" per parameter it knows ("From", "Data coding", "User data header",
// "Text", "Text (binary)").
struct Submission {
    std::string recipient;
    std::map<std::string, std::string> fields;
    std::string Get(const std::string& name) const {
        const auto it = fields.find(name);
        return it == fields.end() ? "<absent>" : it->second;
    }
};

std::vector<Submission> SubmissionsIn(const std::vector<std::string>& lines) {
    constexpr std::string_view kSubmit = "RCV: Submit to ";
    std::vector<Submission> found;
    bool inSubmission = false;
    for (const std::string& line : lines) {
        if (line.rfind(kSubmit, 0) == 0) {
            found.push_back(Submission{line.substr(kSubmit.size()), {}});
            inSubmission = true;
        } else if (inSubmission && line.rfind("    ", 0) == 0) {
            const size_t colon = line.find(": ");
            if (colon != std::string::npos) {
                found.back().fields[line.substr(4, colon - 4)] = line.substr(colon + 2);
            }
        } else {
            inSubmission = false;
        }
    }
    return found;
}

// Whether something listens on TCP `port` (IPv4 or IPv6), read from the kernel's socket tables:
// a probe connection would be the one connection test_cimd2 serves.
bool Listening(uint16_t port) {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(ReadFile(table).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            // "sl local_address rem_address st ...": the local address ends in the port, and
            // state 0A is LISTEN.
            std::istringstream fields(line);
            std::string slot, address, remote, state;
            fields >> slot >> address >> remote >> state;
            if ((address + " ").find(local) != std::string::npos && state == "0A") {
                return true;
            }
        }
    }
    return false;
}

class RouteCimdKannelTest : public RouteFixture {
protected:
    // Starts test_cimd2 on a free loopback port, answering as a real SMSC (activity 1) and
    // printing a summary of every valid packet (logging 2), line by line.
    void StartSmsc() {
        port_ = FreeLoopbackPort();
        const std::string port = std::to_string(port_);
        smsc_ = std::make_unique<NodePeer>(
            NodePeer::Command{{"sh", "-c",
                               "echo '{\"port\":" + port + "}'; exec stdbuf -oL " + kTestCimd2 +
                                   " --port " + port + " --user " + kUser + " --password " +
                                   kPassword + " --activity 1 --logging 2 2>&1"}});
        ASSERT_EQ(smsc_->Port(), port_);
        ASSERT_TRUE(WaitFor([&] { return Listening(port_); })) << SmscLog();
        route_ = "CIMD - 127.0.0.1:" + port;
    }
    void WriteRoute(const std::string& password, const std::string& keys = "") {
        WriteIni({route_}, "[" + route_ + "]\r\nUserName=" + kUser + "\r\nPassword=" + password +
                               "\r\n" + keys);
    }
    std::vector<Submission> WaitForSubmissions(size_t count) {
        WaitFor([&] { return SubmissionsIn(smsc_->Lines()).size() >= count; }, 30s);
        return SubmissionsIn(smsc_->Lines());
    }
    bool Logged(const std::string& line) const {
        for (const std::string& l : smsc_->Lines()) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }
    std::string SmscLog() const {
        std::string text = "--- test_cimd2\n";
        for (const std::string& l : smsc_->Lines()) {
            text += l + "\n";
        }
        return text;
    }

    uint16_t port_ = 0;
    std::unique_ptr<NodePeer> smsc_;
    std::string route_;
};

// GSM text, text beyond the GSM alphabet (UCS-2), a 400-character text in three segments and
// data with its UDH, each as test_cimd2 read it; then, after test_cimd2 has answered an alive
// with a general error, one more message over the same link.
TEST_F(RouteCimdKannelTest, EveryKindOfMessageReachesKannelsSmscWhole) {
    StartSmsc();
    ASSERT_NE(smsc_->Port(), 0);
    WriteRoute(kPassword, "KeepAlive=1\r\n");
    const EveryKindQueued sent = QueueEveryKind(
        home_.Path(), "K", "Hello Kannel 2026",
        [&](const std::string& name, const std::string& body) { return Queue(name, body); });
    ASSERT_TRUE(sent.segments.ok);
    ASSERT_EQ(sent.segments.paths.size(), 3u);
    StartGateway();

    std::vector<Submission> all = WaitForSubmissions(6);
    ASSERT_EQ(all.size(), 6u) << SmscLog() << Diagnostics();
    EXPECT_TRUE(
        Logged(std::string("RCV: Login user '") + kUser + "', password '" + kPassword + "'"))
        << SmscLog();
    std::map<std::string, std::vector<Submission>> byRecipient;
    for (const Submission& s : all) {
        byRecipient[s.recipient].push_back(s);
    }
    const Submission& gsm = byRecipient.at(sent.kGsmRecipient).at(0);
    EXPECT_EQ(gsm.Get("Text"), sent.gsmText);
    EXPECT_EQ(gsm.Get("From"), sent.kSender);

    const Submission& ucs2 = byRecipient.at(sent.kUcs2Recipient).at(0);
    EXPECT_EQ(ucs2.Get("Data coding"), "8");
    EXPECT_EQ(ucs2.Get("Text (binary)"), sent.kUcs2Hex);

    const Submission& data = byRecipient.at(sent.kDataRecipient).at(0);
    EXPECT_EQ(data.Get("Data coding"), "4");
    EXPECT_EQ(data.Get("User data header"), sent.kDataUdh);
    EXPECT_EQ(data.Get("Text (binary)"), sent.kDataHex);

    const std::vector<Submission>& segments = byRecipient.at(sent.kLongRecipient);
    ASSERT_EQ(segments.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].Get("User data header"), sent.SegmentUdh(i));
        joined += segments[i].Get("Text");
    }
    EXPECT_EQ(joined, sent.longText);
    // Each file leaves the queue once test_cimd2 has answered its submission.
    for (const std::string& path : sent.segments.paths) {
        EXPECT_TRUE(WaitFor([&] { return !Exists(path); })) << path;
    }
    for (const std::string& path : sent.files) {
        EXPECT_TRUE(WaitFor([&] { return !Exists(path); })) << path;
    }

    // test_cimd2 answers an alive with a general error response; an answer all the same, so the
    // link stays, and the next message goes over it (test_cimd2 takes no second connection).
    ASSERT_TRUE(WaitFor([&] { return Logged("RCV: Alive?"); }, 20s)) << SmscLog();
    const std::string after =
        Queue("K0000004.req", "[SMS]\r\nPhoneNumber=447700900004\r\nData=After the alive\r\n");
    all = WaitForSubmissions(7);
    ASSERT_EQ(all.size(), 7u) << SmscLog() << Diagnostics();
    EXPECT_EQ(all.back().recipient, "447700900004");
    EXPECT_EQ(all.back().Get("Text"), "After the alive");
    EXPECT_TRUE(WaitFor([&] { return !Exists(after); })) << Diagnostics();
}

// test_cimd2 refuses a wrong password with its own error text, which the route's status shows;
// nothing is submitted.
TEST_F(RouteCimdKannelTest, ALoginKannelsSmscRefusesShowsItsText) {
    StartSmsc();
    ASSERT_NE(smsc_->Port(), 0);
    WriteRoute("NotThePassword");
    Queue("K0000010.req", "[SMS]\r\nPhoneNumber=4477\r\nData=never sent\r\n");
    StartGateway();
    const std::string statusFile = home_ / ("CIMD - 127.0.0.1-" + std::to_string(port_) + ".ERR");
    const std::string refused =
        "CIMD Failure -- Unable to login to CIMD server with specified parameters:  invalid login";
    std::string status;
    EXPECT_TRUE(WaitFor(
        [&] {
            status = ReadFile(statusFile).value_or("");
            return status.find(refused) != std::string::npos;
        },
        20s))
        << status << SmscLog() << Diagnostics();
    EXPECT_TRUE(Logged("SND: ERROR, invalid login")) << SmscLog();
    EXPECT_TRUE(SubmissionsIn(smsc_->Lines()).empty()) << SmscLog();
    EXPECT_TRUE(Exists(home_ / "Q/K0000010.req"));
}

}  // namespace
}  // namespace msgrelay::testing
