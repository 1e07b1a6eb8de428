// Shared pieces of the inbound end-to-end tests: the real msgrelay with one SMPP route to a
// node-smpp SMSC (tests/peers/smsc.mjs) that sends the deliver_sm a test describes as soon as
// the route's receiver binds, inbound processing switched on, and readers for the files the
// inbound threads leave: account queues, the archive, the activity logs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {

using namespace std::chrono_literals;

// One deliver_sm for smsc.mjs --deliver-file (a JSON object on one line). `extra` holds more
// members, already written as JSON ("\"udh\":\"0500030A0301\"").
inline std::string Deliver(const std::string& from, const std::string& to, const std::string& text,
                           const std::string& extra = "") {
    const auto quoted = [](const std::string& s) {
        std::string out = "\"";
        for (const char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        return out + "\"";
    };
    return "{\"source_addr\":" + quoted(from) + ",\"destination_addr\":" + quoted(to) +
           ",\"text\":" + quoted(text) + (extra.empty() ? "" : "," + extra) + "}";
}

class InboundFixture : public RouteFixture {
protected:
    // Starts the SMSC with `flags` (and the deliveries, sent when the receiver binds) and the
    // gateway with ReceiveSMS on, `globalKeys` in [SMSGW], `routeKeys` in the route's section and
    // `sections` after it; waits until the route is bound.
    void Start(const std::vector<std::string>& deliveries, const std::string& globalKeys = "",
               const std::string& routeKeys = "", const std::string& sections = "",
               std::vector<std::string> flags = {}) {
        std::string file;
        for (const std::string& line : deliveries) {
            file += line + "\n";
        }
        WriteFile(deliveries_ / "deliver.jsonl", file);
        if (!deliveries.empty()) {
            flags.insert(flags.end(), {"--deliver-file", deliveries_ / "deliver.jsonl",
                                       "--deliver-on", "bind_receiver"});
        }
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, routeKeys) + sections,
                 "ReceiveSMS=Yes\r\nMessageIDPrefix=GW\r\n" + globalKeys);
        StartGateway();
        ASSERT_TRUE(WaitFor(
            [&] {
                const BoundSessions b = BoundAt(*smsc_);
                return b.transmitters == 1 && b.receivers == 1;
            },
            20s))
            << Diagnostics();
    }
    void Receives(const std::string& account) {
        WriteFile(home_ / ("USERS/" + account + "/RECV.FLG"), "");
    }

    std::vector<std::string> Names(const std::string& dir, const std::string& pattern) const {
        return platform::ListDirectory(home_ / dir, pattern);
    }
    // The files of `pattern` in `dir` once there are `count` of them, loaded.
    std::vector<std::string> WaitForFiles(const std::string& dir, const std::string& pattern,
                                          size_t count = 1, std::chrono::seconds timeout = 30s) {
        EXPECT_TRUE(WaitFor([&] { return Names(dir, pattern).size() >= count; }, timeout))
            << dir << pattern << "\n"
            << Diagnostics();
        std::vector<std::string> texts;
        for (const std::string& name : Names(dir, pattern)) {
            texts.push_back(ReadFile(home_ / (dir + name)).value_or(""));
        }
        return texts;
    }
    std::string ArchiveDir() const {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char date[40];
        std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
        return std::string("SMS-IN/ARCHIVE/") + date + "/";
    }
    std::string InLog() const { return ReadAll(home_.Path(), "SMSIN-*.LOG"); }
    std::vector<PduFields> SubmitsTo(const std::string& destination) const {
        std::vector<PduFields> found;
        for (const auto& s : PdusOf(*smsc_, "submit_sm")) {
            if (s.at("destination_addr") == destination) {
                found.push_back(s);
            }
        }
        return found;
    }
    void Age(const std::string& path, int seconds) {
        const std::time_t then = std::time(nullptr) - seconds;
        const timespec times[2] = {{then, 0}, {then, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    TempDir deliveries_;
    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

inline bool HasLine(const std::string& text, const std::string& line) {
    return text.find(line + "\r\n") != std::string::npos;
}

}  // namespace msgrelay::testing
