// Shared pieces of the SMPP server's end-to-end tests: a gateway on its own data directory with
// SMPPPort (and SMPPPortSSL) on free loopback ports and SMPP accounts, node-smpp as the client
// application (tests/peers/esme.mjs), and raw-socket clients for what no well-behaved client
// library would send.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "e2e/http_fixture.h"
#include "e2e/route_fixture.h"

namespace msgrelay::testing {

// A number of the gateway's /proc status ("VmRSS:" in KiB, "Threads:"); -1 when it has none.
inline long ProcStatusNumber(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size()));
        }
    }
    return -1;
}

using namespace std::chrono_literals;

// ---- Raw SMPP PDUs --------------------------------------------------------------------------

inline void PutU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}
inline uint32_t GetU32(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}
inline std::string CString(const std::string& text) {
    return text + std::string(1, '\0');
}
inline std::string Pdu(uint32_t commandId, uint32_t sequence, const std::string& body,
                       uint32_t status = 0) {
    std::string pdu;
    PutU32(pdu, static_cast<uint32_t>(16 + body.size()));
    PutU32(pdu, commandId);
    PutU32(pdu, status);
    PutU32(pdu, sequence);
    return pdu + body;
}
inline std::string BindPdu(uint32_t commandId, uint32_t sequence, const std::string& systemId,
                           const std::string& password, uint8_t version = 0x34) {
    return Pdu(commandId, sequence,
               CString(systemId) + CString(password) + CString("") + std::string(1, char(version)) +
                   std::string(2, '\0') + CString(""));
}
inline std::string SubmitPdu(uint32_t sequence, const std::string& destination,
                             const std::string& text) {
    std::string body = CString("") + '\x01' + '\x01' + CString("447700900001") + '\x01' + '\x01' +
                       CString(destination);
    body += std::string(3, '\0');  // esm_class, protocol_id, priority_flag
    body += CString("") + CString("");  // schedule_delivery_time, validity_period
    body += std::string(4, '\0');       // registered_delivery, replace, data_coding, default id
    body += static_cast<char>(text.size());
    return Pdu(0x00000004, sequence, body + text);
}

struct RawPdu {
    uint32_t length = 0;
    uint32_t commandId = 0;
    uint32_t status = 0;
    uint32_t sequence = 0;
    std::string body;
};
inline std::vector<RawPdu> SplitPdus(const std::string& bytes) {
    std::vector<RawPdu> pdus;
    size_t at = 0;
    while (bytes.size() - at >= 16) {
        const uint32_t length = GetU32(bytes, at);
        if (length < 16 || bytes.size() - at < length) {
            break;
        }
        pdus.push_back({length, GetU32(bytes, at + 4), GetU32(bytes, at + 8), GetU32(bytes, at + 12),
                        bytes.substr(at + 16, length - 16)});
        at += length;
    }
    return pdus;
}

// A raw client's PDUs, read until `count` arrived (or the server closed, or the time-out).
inline std::vector<RawPdu> ReadPdus(RawClient& client, size_t count,
                                    std::chrono::milliseconds timeout = 15s) {
    return SplitPdus(client.ReadUntil(
        [count](const std::string& text) { return SplitPdus(text).size() >= count; }, timeout));
}

// ---- The fixture ----------------------------------------------------------------------------

class SmppServerTest : public RouteFixture {
protected:
    void SetUp() override { port_ = FreeLoopbackPort(); }

    // An account that may bind over SMPP, with `password`.
    void AddAccount(const std::string& name, const std::string& password = "secret") {
        const CliResult added = RunMsgrelay(home_.Path(), {"user", "add", name, "--smpp"}, {},
                                            password + "\n");
        ASSERT_EQ(added.exitStatus, 0) << added.err;
    }
    // Changes fields of an account record the command line does not set.
    void EditAccount(const std::string& name, const std::function<void(SmsUserRecord&)>& edit) {
        const ScopedEnv env("MSGRELAY_HOME", home_.Path());
        SmsUserFile* users = nullptr;
        ASSERT_NE(SMSOpenUserFile(&users, SMS_USERFILE_READWRITE), 0);
        SmsUserRecord record{};
        ASSERT_NE(SMSFindUserRecord(users, name.c_str(), &record), 0);
        edit(record);
        ASSERT_NE(SMSAddUser(users, &record), 0);
        SMSCloseUserFile(users);
    }

    // SMSGW.INI with the SMPP server on port_ and `keys` ([SMSGW] lines), routes as given.
    void WriteServerIni(const std::string& keys = "", const std::vector<std::string>& routes = {},
                        const std::string& sections = "") {
        WriteIni(routes, sections, "SMPPPort=" + std::to_string(port_) + "\r\n" + keys);
    }
    void StartServer() {
        StartGateway();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for SMPP on port " + std::to_string(port_),
                                            20s))
            << Diagnostics();
    }

    // node-smpp as the client application, with esme.mjs `flags` after the port.
    std::unique_ptr<NodePeer> Esme(const std::vector<std::string>& flags, unsigned port = 0) {
        std::vector<std::string> args = {"--port", std::to_string(port == 0 ? port_ : port)};
        args.insert(args.end(), flags.begin(), flags.end());
        auto esme = std::make_unique<NodePeer>(MSGRELAY_ESME_PEER, args);
        EXPECT_NE(esme->Port(), 0u);
        return esme;
    }
    // The first line of `peer` for PDU `name`, waiting up to `timeout`.
    static std::optional<PduFields> WaitPdu(NodePeer& peer, const std::string& name,
                                            std::chrono::milliseconds timeout = 15s) {
        const auto line =
            peer.WaitForLine([&name](const std::string& l) { return IsPdu(l, name); }, timeout);
        if (!line) {
            return std::nullopt;
        }
        return ParseFlatJson(*line);
    }
    static std::optional<PduFields> WaitEvent(NodePeer& peer, const std::string& event,
                                              std::chrono::milliseconds timeout = 15s) {
        const auto line = peer.WaitForLine(
            [&event](const std::string& l) {
                const auto f = ParseFlatJson(l);
                return f && f->count("event") && f->at("event") == event;
            },
            timeout);
        return line ? ParseFlatJson(*line) : std::nullopt;
    }

    // The account's outbound queue (per-account subdirectory of Q) and its delivery queue.
    std::string SubmitQueue(const std::string& account) const { return home_ / ("Q/" + account + "/"); }
    std::string AccountQueue(const std::string& account) const {
        return home_ / ("USERS/" + account + "/Q/");
    }
    // Drops a file into the account's queue the way inbound processing does: written hidden,
    // renamed into place.
    std::string QueueForAccount(const std::string& account, const std::string& name,
                                const std::string& body) {
        const std::string dir = AccountQueue(account);
        WriteFile(dir + "." + name, body);
        std::filesystem::rename(dir + "." + name, dir + name);
        return dir + name;
    }
    std::string SmppDebugLog() const { return ReadFile(home_ / "SMPPDEBUG.LOG").value_or(""); }

    unsigned port_ = 0;
};

}  // namespace msgrelay::testing
