// The fixture of the HTTP submission tests: an SMSC (tests/peers/smsc.mjs) behind one SMPP
// route, the web server with WebAuth on and the account u / p, and curl as the client.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/http_fixture.h"
#include "e2e/route_fixture.h"

namespace msgrelay::testing {

using namespace std::chrono_literals;

class SubmitHttpTest : public RouteFixture {
protected:
    // An SMSC started with `smscFlags`, one route to it, the web server with WebAuth on and the
    // account u / p; `keys` go into [SMSGW].
    void Start(const std::vector<std::string>& smscFlags = {}, const std::string& keys = "") {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, smscFlags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        port_ = FreeLoopbackPort();
        WriteIni({route_}, SmppRouteSection(route_),
                 "IPAddress=127.0.0.1\r\nWebAuth=Yes\r\nWebPort=" + std::to_string(port_) + "\r\n" +
                     keys);
        ASSERT_EQ(
            RunMsgrelay(home_.Path(), {"user", "add", "u", "--password", "p", "--web"}).exitStatus,
            0);
        StartGateway();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(port_)))
            << gateway_->Output();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
    }
    std::string Url(const std::string& query) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/?" + query;
    }
    // curl -i with `args`: status line, headers and body.
    static CliResult Curl(std::vector<std::string> args) {
        CliRun run;
        run.binary = "/usr/bin/curl";
        args.insert(args.begin(), {"-s", "-i", "--max-time", "30"});
        run.args = std::move(args);
        run.timeout = std::chrono::seconds(40);
        return RunCli(run);
    }
    std::vector<PduFields> Submits() const { return PdusOf(*smsc_, "submit_sm"); }
    std::vector<PduFields> WaitForSubmits(size_t count) const {
        EXPECT_TRUE(WaitFor([&] { return Submits().size() >= count; }, 20s)) << Diagnostics();
        return Submits();
    }
    std::string WebLog() const { return ReadAll(home_.Path(), "SMSWEB-*.LOG"); }
    // Files waiting anywhere in the outbound queue tree.
    size_t Queued() const {
        size_t count = 0;
        if (!std::filesystem::exists(home_ / "Q/")) {
            return count;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / "Q/")) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }
    // "MessageID=X, Recipient=Y" lines of an answer: the ids.
    static std::vector<std::string> MessageIds(const std::string& answer) {
        std::vector<std::string> ids;
        for (size_t at = answer.find("MessageID="); at != std::string::npos;
             at = answer.find("MessageID=", at + 1)) {
            ids.push_back(answer.substr(at + 10, answer.find(',', at) - at - 10));
        }
        return ids;
    }

    std::string route_;
    unsigned port_ = 0;
    std::unique_ptr<NodePeer> smsc_;
};

}  // namespace msgrelay::testing
