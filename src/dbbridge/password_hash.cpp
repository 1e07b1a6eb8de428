/*
 * Turns a password into a self-describing PBKDF2-HMAC-SHA256 record and checks passwords against
 * such records. HashPassword draws a 16-byte salt from OpenSSL's random source, derives a 32-byte
 * key at kIterations rounds and joins scheme, count, salt and key with colons, salt and key in
 * lowercase hex. Parse reads that layout back field by field, and both IsPasswordHash and
 * CheckPassword go through it, so they accept the same text. CheckPassword derives again with the
 * stored salt and count, compares in constant time and wipes the derived key.
 */
#include "dbbridge/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace msgrelay::dbbridge {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
// Count used for new hashes; stored records keep their own count, which Parse accepts only within
// kMinIterations..kMaxIterations.
constexpr unsigned kIterations = 100000;
constexpr unsigned kMinIterations = 1000;
constexpr unsigned kMaxIterations = 10000000;
// 16 bytes give the 32 hex digits of the stored salt field, and kKeyBytes' 32 bytes give the 64
// hex digits of the key field.
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;

using Salt = std::array<unsigned char, kSaltBytes>;
using Key = std::array<unsigned char, kKeyBytes>;

struct ParsedHash {
    unsigned iterations = 0;
    Salt salt{};
    Key key{};
};

std::string ToHex(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

// Lowercase only, matching ToHex, so a record written with uppercase hex digits fails to parse.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

template <size_t N>
bool FromHex(std::string_view hex, std::array<unsigned char, N>& out) {
    // Length is checked first, so the loop never reads past the view: a Salt needs exactly 32
    // digits, a Key 64.
    if (hex.size() != N * 2) {
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Example: "a7" gives high 10 and low 7, so 10 << 4 | 7 = 167 (0xa7).
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Splits off the text before the next ':' from `rest`.
std::string_view NextField(std::string_view& rest) {
    // Without a colon the whole remainder is the field and rest becomes empty, so a missing later
    // field reads as "" and fails its own check.
    const size_t colon = rest.find(':');
    const std::string_view field = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return field;
}

std::optional<ParsedHash> Parse(std::string_view stored) {
    std::string_view rest = stored;
    if (NextField(rest) != kScheme) {
        return std::nullopt;
    }
    ParsedHash parsed;
    const std::string_view iterations = NextField(rest);
    const auto [end, error] = std::from_chars(
        iterations.data(), iterations.data() + iterations.size(), parsed.iterations);
    // The end check refuses trailing text such as "100000x"; from_chars itself refuses a sign,
    // spaces and values too large for unsigned.
    if (error != std::errc() || end != iterations.data() + iterations.size() ||
        parsed.iterations < kMinIterations || parsed.iterations > kMaxIterations) {
        return std::nullopt;
    }
    const std::string_view salt = NextField(rest);
    // The key is whatever follows the salt; a further ':' there means an extra field and the
    // record is refused.
    if (!FromHex(salt, parsed.salt) || rest.find(':') != std::string_view::npos ||
        !FromHex(rest, parsed.key)) {
        return std::nullopt;
    }
    return parsed;
}

bool Derive(std::string_view password, const Salt& salt, unsigned iterations, Key& key) {
    // The casts to int hold because iterations is capped at 10000000 and the salt and key sizes
    // are fixed; OpenSSL returns 1 on success.
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), static_cast<int>(iterations),
                             EVP_sha256(), static_cast<int>(key.size()), key.data()) == 1;
}

}  // namespace

std::optional<std::string> HashPassword(std::string_view password) {
    Salt salt{};
    Key key{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        !Derive(password, salt, kIterations, key)) {
        return std::nullopt;
    }
    std::string stored(kScheme);
    stored += ':';
    stored += std::to_string(kIterations);
    stored += ':';
    stored += ToHex(salt.data(), salt.size());
    stored += ':';
    stored += ToHex(key.data(), key.size());
    // The hex copy in `stored` is the result; the raw key bytes on the stack are wiped before
    // returning.
    OPENSSL_cleanse(key.data(), key.size());
    return stored;
}

bool IsPasswordHash(std::string_view stored) {
    return Parse(stored).has_value();
}

bool CheckPassword(std::string_view stored, std::string_view password) {
    const std::optional<ParsedHash> parsed = Parse(stored);
    Key key{};
    // A malformed record and a failed derivation both read as no match.
    if (!parsed || !Derive(password, parsed->salt, parsed->iterations, key)) {
        return false;
    }
    const bool match = CRYPTO_memcmp(key.data(), parsed->key.data(), key.size()) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    return match;
}

}  // namespace msgrelay::dbbridge
