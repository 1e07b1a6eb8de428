// Account passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes in the stored form
//   pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>
// The iteration count travels with the hash, so it can be raised later without invalidating
// existing accounts. Logins have always compared passwords without regard to ASCII case, so the
// hash is taken over the password with ASCII letters folded to lower case.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acctstore/acctstore.h"
#include "acctstore/output_buffer.h"

namespace msgrelay::acctstore {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kIterations = 100000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
// A stored hash comes from our own database, but a damaged or planted row must not make a login
// spin for minutes.
constexpr int kMaxIterations = 10'000'000;
constexpr std::size_t kMaxSaltSize = 64;

// Holds the case-folded password and wipes it when done.
class FoldedPassword {
public:
    explicit FoldedPassword(std::string_view password) : text_(password) {
        for (char& c : text_) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    ~FoldedPassword() { OPENSSL_cleanse(text_.data(), text_.size()); }
    FoldedPassword(const FoldedPassword&) = delete;
    FoldedPassword& operator=(const FoldedPassword&) = delete;

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

bool Derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            std::array<unsigned char, kHashSize>& out) {
    const FoldedPassword folded(password);
    return PKCS5_PBKDF2_HMAC(folded.Text().data(), static_cast<int>(folded.Text().size()),
                             salt.data(), static_cast<int>(salt.size()), iterations, EVP_sha256(),
                             static_cast<int>(out.size()), out.data()) == 1;
}

std::string Hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0x0F];
    }
    return hex;
}

std::optional<std::vector<unsigned char>> Unhex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* first = hex.data() + 2 * i;
        const auto [end, ec] = std::from_chars(first, first + 2, bytes[i], 16);
        if (ec != std::errc() || end != first + 2) {
            return std::nullopt;
        }
    }
    return bytes;
}

struct StoredHash {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

std::optional<StoredHash> ParseStored(std::string_view stored) {
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        const auto dollar = stored.find('$');
        if (dollar == std::string_view::npos) {
            return std::nullopt;
        }
        parts[i] = stored.substr(0, dollar);
        stored.remove_prefix(dollar + 1);
    }
    parts[3] = stored;
    if (parts[0] != kScheme) {
        return std::nullopt;
    }
    StoredHash result;
    const auto [end, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), result.iterations);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() || result.iterations < 1 ||
        result.iterations > kMaxIterations) {
        return std::nullopt;
    }
    auto salt = Unhex(parts[2]);
    auto hash = Unhex(parts[3]);
    if (!salt || salt->empty() || salt->size() > kMaxSaltSize || !hash ||
        hash->size() != kHashSize) {
        return std::nullopt;
    }
    result.salt = std::move(*salt);
    result.hash = std::move(*hash);
    return result;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

int SMSSetUserPassword(SmsUserRecord* record, const char* password) {
    if (record == nullptr || password == nullptr) {
        return 0;
    }
    std::vector<unsigned char> salt(kSaltSize);
    std::array<unsigned char, kHashSize> hash{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        !Derive(password, salt, kIterations, hash)) {
        return 0;
    }
    const std::string stored = std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
                               Hex(salt.data(), salt.size()) + "$" + Hex(hash.data(), hash.size());
    static_assert(sizeof(SmsUserRecord::passwordHash) > 13 + 1 + 7 + 1 + 32 + 1 + 64);
    CopyField(stored, record->passwordHash, sizeof record->passwordHash);
    return 1;
}

int SMSCheckUserPassword(const SmsUserRecord* record, const char* password) {
    if (record == nullptr || password == nullptr) {
        return 0;
    }
    const auto stored = ParseStored(FieldText(record->passwordHash, sizeof record->passwordHash));
    if (!stored) {
        return 0;  // no password set (or an unreadable one) matches nothing
    }
    std::array<unsigned char, kHashSize> hash{};
    if (!Derive(password, stored->salt, stored->iterations, hash)) {
        return 0;
    }
    return CRYPTO_memcmp(hash.data(), stored->hash.data(), kHashSize) == 0 ? 1 : 0;
}

}  // extern "C"
