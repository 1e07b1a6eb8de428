/*
 * Keeps one random token per login, keyed by the login in lower case, in a process-wide map
 * guarded by one mutex. FormToken draws a token the first time a login asks and returns the same
 * one afterwards; FormTokenMatches compares a presented value with it in constant time.
 */
#include "admin/form_token.h"

#include <sys/random.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "core/text_case.h"

namespace msgrelay::admin {
namespace {

constexpr size_t kTokenBytes = 32;

std::mutex tokensMutex;
std::map<std::string, std::string>& Tokens() {
    static std::map<std::string, std::string> tokens;
    return tokens;
}

// getrandom without GRND_NONBLOCK: a token must never come from anything weaker.
std::string NewToken() {
    unsigned char bytes[kTokenBytes];
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop runs until all 32
    // are filled, retrying on EINTR.
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            return std::string();  // no token: every form is refused
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

}  // namespace

// ORs the XOR of every byte pair without stopping early, so the time depends only on the length.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::string FormToken(std::string_view login) {
    const std::string key = LowerAscii(login);
    std::lock_guard lock(tokensMutex);
    std::string& token = Tokens()[key];
    // An empty entry, new or left by a failed draw, is drawn again, so a failed draw is retried on
    // the next call.
    if (token.empty()) {
        token = NewToken();
    }
    return token;
}

bool FormTokenMatches(std::string_view login, std::string_view presented) {
    const std::string expected = FormToken(login);
    // An empty expected token refuses every presented value, even an empty one.
    return !expected.empty() && ConstantTimeEqual(expected, presented);
}

}  // namespace msgrelay::admin
