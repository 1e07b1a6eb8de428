// The far end of a link for the session tests: a connected socket pair, the test holding one
// end as the SMSC or the client application. PDUs are built with the codec, written raw, and
// what the library sends back is read one PDU at a time.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "smpp/link.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp::testpeer {

using Bytes = std::vector<uint8_t>;

class SocketPair {
public:
    SocketPair() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        lib_ = fds[0];
        peer_ = fds[1];
    }
    ~SocketPair() {
        CloseLib();
        ClosePeer();
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    Link link() const { return Link{lib_, nullptr}; }
    int lib() const { return lib_; }
    int peer() const { return peer_; }
    void ClosePeer() {
        if (peer_ >= 0) {
            close(peer_);
            peer_ = -1;
        }
    }
    void CloseLib() {
        if (lib_ >= 0) {
            close(lib_);
            lib_ = -1;
        }
    }

    void Write(std::span<const uint8_t> bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }

    // One whole PDU the library sent; nullopt on end of stream or after `timeoutMs` of silence.
    std::optional<Bytes> Read(int timeoutMs = 5000) const {
        Bytes pdu;
        size_t need = 4;
        while (pdu.size() < need) {
            pollfd entry{peer_, POLLIN, 0};
            if (poll(&entry, 1, timeoutMs) <= 0) {
                return std::nullopt;
            }
            uint8_t buffer[4096];
            const ssize_t n = recv(peer_, buffer, std::min(sizeof buffer, need - pdu.size()), 0);
            if (n <= 0) {
                return std::nullopt;
            }
            pdu.insert(pdu.end(), buffer, buffer + n);
            if (pdu.size() == 4) {
                need = (size_t{pdu[0]} << 24) | (size_t{pdu[1]} << 16) | (size_t{pdu[2]} << 8) |
                       pdu[3];
                if (need < 4 || need > kMaxPduSize) {
                    return std::nullopt;
                }
            }
        }
        return pdu;
    }

    // True when the library's end has shut its sending side: the peer reads end of stream.
    bool PeerSeesEnd() const {
        pollfd entry{peer_, POLLIN, 0};
        if (poll(&entry, 1, 5000) <= 0) {
            return false;
        }
        uint8_t byte = 0;
        return recv(peer_, &byte, 1, MSG_DONTWAIT) == 0;
    }

    // Bytes written by the peer that the library has not read yet.
    int UnreadByLib() const {
        int waiting = 0;
        ioctl(lib_, FIONREAD, &waiting);
        return waiting;
    }

private:
    int lib_ = -1;
    int peer_ = -1;
};

inline PduHeader HeaderOf(const Bytes& pdu) {
    return *DecodeHeader(pdu);
}

inline Bytes Encoded(const Pdu& pdu) {
    EncodeResult encoded = Encode(pdu);
    EXPECT_EQ(encoded.status, status::kOk);
    return encoded.bytes;
}

// A message PDU (deliver_sm, submit_sm or data_sm) with a short text.
inline Bytes MessagePdu(uint32_t commandId, uint32_t sequence, const char* text = "hi") {
    Pdu pdu;
    pdu.header.command_id = commandId;
    pdu.header.sequence_number = sequence;
    pdu.source_addr = "447700900001";
    pdu.destination_addr = "12345";
    if (commandId != command::kDataSm) {
        pdu.short_message.assign(text, text + std::char_traits<char>::length(text));
    }
    return Encoded(pdu);
}

inline Bytes BindPdu(uint32_t commandId, uint32_t sequence, const char* systemId,
                     const char* password, uint8_t version) {
    Pdu pdu;
    pdu.header.command_id = commandId;
    pdu.header.sequence_number = sequence;
    pdu.system_id = systemId;
    pdu.password = password;
    pdu.interface_version = version;
    return Encoded(pdu);
}

// The response a peer gives to a message PDU: an empty message_id (17 bytes).
inline Bytes MessageResponseFor(uint32_t requestId, uint32_t status, uint32_t sequence) {
    Pdu pdu;
    pdu.header = {0, requestId | kResponseBit, status, sequence};
    return Encoded(pdu);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace msgrelay::smpp::testpeer
