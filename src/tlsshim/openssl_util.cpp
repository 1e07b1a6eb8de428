/*
 * Turns OpenSSL's per-thread error queue into one line of text, tells address literals from host
 * names with inet_pton, and copies strings into fixed-size C buffers. The handshake, certificate
 * and C entry-point code use these helpers to build and return their reasons.
 */
#include "tlsshim/openssl_util.h"

#include <arpa/inet.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstring>

namespace msgrelay::tlsshim {

std::string TakeErrorText() {
    std::string text;
    unsigned long code = 0;
    // Each ERR_get_error call removes one entry, so the loop empties the queue; calling it twice
    // gives an empty string the second time.
    while ((code = ERR_get_error()) != 0) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) {
            text += "; ";
        }
        text += line;
    }
    return text;
}

std::string WithErrorQueue(std::string_view prefix) {
    std::string text(prefix);
    if (const std::string queue = TakeErrorText(); !queue.empty()) {
        text += ": ";
        text += queue;
    }
    return text;
}

bool IsIpLiteral(const char* text) {
    // The buffer is sized for an IPv6 address, which is also large enough for an IPv4 one.
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1;
}

void CopyOut(std::string_view text, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    // size - 1 leaves room for the terminator. For example, a text of "abcdef" with size 4 copies
    // "abc" and writes '\0' at index 3.
    const size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace msgrelay::tlsshim
