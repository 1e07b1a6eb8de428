// Fixtures shared by the window and receive-queue tests: socket pairs, hand-built PDUs and a
// gateway home with SMSGW.INI and the debug log switched on.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "platform/unique_fd.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"
#include "smpp/smpp_debug_log.h"
#include "support/test_support.h"

namespace msgrelay::smpp::window_test {

using Bytes = std::vector<uint8_t>;

// A connected pair: `near` is the gateway's end, `far` the SMSC's.
struct SocketPair {
    platform::UniqueFd near;
    platform::UniqueFd far;

    static SocketPair Make() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        return SocketPair{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
    }
};

// Moves the near end of `pair` to descriptor `target` (which must be free or is replaced).
inline void MoveNearTo(SocketPair& pair, int target) {
    ASSERT_EQ(dup2(pair.near.Get(), target), target);
    pair.near.Reset(target);
}

// A response PDU as an SMSC sends it: header and, for submit/data responses with status 0, the
// message_id.
inline Bytes Response(uint32_t commandId, uint32_t status, uint32_t sequence,
                      const std::string& messageId = "") {
    if (commandId == command::kGenericNack) {
        return EncodeHeaderOnly(commandId, status, sequence);
    }
    Pdu pdu;
    pdu.header.command_id = commandId;
    pdu.header.command_status = status;
    pdu.header.sequence_number = sequence;
    pdu.message_id = messageId;
    const EncodeResult encoded = Encode(pdu);
    EXPECT_EQ(encoded.status, status::kOk);
    return encoded.bytes;
}

// Reads what is waiting on `fd` without blocking (nothing: empty).
inline Bytes ReadWaiting(int fd) {
    Bytes bytes(8192);
    const ssize_t n = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// MSGRELAY_HOME in a fresh directory with SMSGW.INI, and SMPPDEBUG.LOG written there.
class GatewayHome {
public:
    explicit GatewayHome(const std::string& ini)
        : home_("MSGRELAY_HOME", dir_.Path()),
          private_("MSGRELAY_PRIVATE_DIR", std::nullopt),
          debug_("MSGRELAY_DEBUG_LOG_DIR", std::nullopt) {
        testing::WriteFile(dir_ / "SMSGW.INI", ini);
        ProcessSmppDebugLog().Close();
        SetSmppDebugMode(1);
    }
    ~GatewayHome() {
        SMSCMessageIdCloseAll();
        SetSmppDebugMode(0);
        ProcessSmppDebugLog().Close();
    }

    const std::string& Path() const { return dir_.Path(); }
    std::string DebugLog() const {
        return testing::ReadFile(dir_ / std::string(kSmppDebugLogName)).value_or("");
    }

private:
    testing::TempDir dir_;
    testing::ScopedEnv home_;
    testing::ScopedEnv private_;
    testing::ScopedEnv debug_;
};

}  // namespace msgrelay::smpp::window_test
