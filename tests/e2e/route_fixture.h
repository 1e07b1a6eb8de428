// Shared pieces of the route end-to-end tests: a gateway on its own data directory whose routes
// point at node-smpp SMSCs (tests/peers/smsc.mjs), queue files dropped in the way the
// submission side drops them, and readers for what the SMSC saw and what the gateway wrote.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/cli_process.h"
#include "e2e/gateway_process.h"
#include "platform/files.h"
#include "support/node_peer.h"
#include "support/test_support.h"

namespace msgrelay::testing {

using PduFields = std::map<std::string, std::string>;

inline bool IsPdu(const std::string& line, const std::string& name) {
    const auto fields = ParseFlatJson(line);
    return fields && fields->count("pdu") && fields->at("pdu") == name;
}

// Every line of `smsc` for PDU `name` ("submit_sm", "bind_receiver", ...), in arrival order.
inline std::vector<PduFields> PdusOf(const NodePeer& smsc, const std::string& name) {
    std::vector<PduFields> found;
    for (const std::string& line : smsc.Lines()) {
        if (IsPdu(line, name)) {
            found.push_back(ParseFlatJson(line).value_or(PduFields{}));
        }
    }
    return found;
}

// PdusOf once at least `count` of them have reached the test. The SMSC's lines come through a
// reader thread, so a submission the gateway has already finished with (its file gone) can
// still be on its way to the test for a moment.
inline std::vector<PduFields> PdusSeen(const NodePeer& smsc, const std::string& name,
                                       size_t count) {
    WaitFor([&] { return PdusOf(smsc, name).size() >= count; }, std::chrono::seconds(10));
    return PdusOf(smsc, name);
}

// The sessions bound at the SMSC per kind, as its latest bind event ("bound" / "closed") says.
struct BoundSessions {
    int transmitters = 0;
    int receivers = 0;
    int transceivers = 0;
    bool operator==(const BoundSessions&) const = default;
};
inline BoundSessions BoundAt(const NodePeer& smsc) {
    BoundSessions counts;
    for (const std::string& line : smsc.Lines()) {
        const auto fields = ParseFlatJson(line);
        if (fields && fields->count("event") && fields->count("transmitters")) {
            counts.transmitters = std::stoi(fields->at("transmitters"));
            counts.receivers = std::stoi(fields->at("receivers"));
            counts.transceivers = std::stoi(fields->at("transceivers"));
        }
    }
    return counts;
}
inline void PrintTo(const BoundSessions& b, std::ostream* os) {
    *os << "{tx " << b.transmitters << ", rx " << b.receivers << ", trx " << b.transceivers << "}";
}

inline std::string SmppRouteId(const NodePeer& smsc) {
    return "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
}

// A route section that logs in as smsc.mjs expects, with `keys` (CR LF lines) added.
inline std::string SmppRouteSection(const std::string& routeId, const std::string& keys = "") {
    return "[" + routeId + "]\r\nUserName=msgrelay\r\nPassword=secret\r\n" + keys;
}

class RouteFixture : public ::testing::Test {
protected:
    // SMSGW.INI with Debug on, a short reconnect back-off, the routes (Modem1, Modem2, ... in
    // order) and the sections, written so the gateway never reads half a file.
    void WriteIni(const std::vector<std::string>& routes, const std::string& sections,
                  const std::string& globalKeys = "") {
        std::string text = "[SMSGW]\r\nDebug=Yes\r\nInitRetryDelay=1\r\n" + globalKeys;
        for (size_t i = 0; i < routes.size(); ++i) {
            text += "Modem" + std::to_string(i + 1) + "=" + routes[i] + "\r\n";
        }
        WriteFile(home_ / ".SMSGW.INI.new", text + sections);
        std::filesystem::permissions(home_ / ".SMSGW.INI.new", std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write);
        std::filesystem::rename(home_ / ".SMSGW.INI.new", home_ / "SMSGW.INI");
        ExpectCleanCheck(home_.Path());
    }
    void StartGateway() {
        gateway_ = std::make_unique<GatewayProcess>(home_.Path());
        gateway_->Start();
    }
    // Drops a queue file in as the submission side does: written hidden, renamed into place.
    std::string Queue(const std::string& name, const std::string& body) {
        const std::string dir = home_ / "Q/";
        WriteFile(dir + "." + name, body);
        std::filesystem::rename(dir + "." + name, dir + name);
        return dir + name;
    }
    std::string OutLog() const { return ReadAll(home_.Path(), "SMSOUT-*.LOG"); }
    std::string DebugLog() const { return ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }
    std::string ReadAll(const std::string& dir, const std::string& pattern) const {
        std::string text;
        for (const std::string& f : platform::ListDirectory(dir, pattern)) {
            text += ReadFile(dir + f).value_or("");
        }
        return text;
    }
    // What a failing wait prints: the ends of the gateway's output and of its debug log.
    std::string Diagnostics() const {
        const auto tail = [](const std::string& text) {
            return text.size() > 4000 ? "..." + text.substr(text.size() - 4000) : text;
        };
        return tail(gateway_ ? gateway_->Output() : std::string()) + "\n--- SMSDEBUG.LOG\n" +
               tail(DebugLog());
    }
    void TearDown() override {
        if (gateway_) {
            gateway_->Signal(SIGTERM);
            const auto status = gateway_->WaitExit(std::chrono::seconds(30));
            // A clean end: exit status 0 (a sanitizer report in the gateway makes it non-zero).
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics();
        }
    }

    TempDir home_;
    std::unique_ptr<GatewayProcess> gateway_;
};

}  // namespace msgrelay::testing
