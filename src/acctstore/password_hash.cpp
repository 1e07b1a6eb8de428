// Passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes in the stored form
//   pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>
// The iteration count travels with the hash, so it can be raised later without invalidating
// existing accounts. This is the one implementation in the gateway: SMS accounts use it here
// and the MMSC handset users of libdbbridge.so through the exported calls. SMS logins have
// always compared passwords without regard to ASCII case, so their hashes are taken over the
// password with ASCII letters folded to lower case; handset passwords are hashed as given.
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

// A copy of the password as it is hashed (ASCII letters folded when asked), wiped when done.
class HashInput {
public:
    HashInput(std::string_view password, bool foldCase) : text_(password) {
        if (!foldCase) {
            return;
        }
        for (char& c : text_) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    ~HashInput() { OPENSSL_cleanse(text_.data(), text_.size()); }
    HashInput(const HashInput&) = delete;
    HashInput& operator=(const HashInput&) = delete;

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

using Key = std::array<unsigned char, kHashSize>;

bool Derive(std::string_view password, bool foldCase, const std::vector<unsigned char>& salt,
            int iterations, Key& out) {
    const HashInput input(password, foldCase);
    return PKCS5_PBKDF2_HMAC(input.Text().data(), static_cast<int>(input.Text().size()),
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

// A fresh stored form of `password` with a random salt; nullopt when no salt can be had.
std::optional<std::string> MakeStored(std::string_view password, bool foldCase) {
    std::vector<unsigned char> salt(kSaltSize);
    Key key{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        !Derive(password, foldCase, salt, kIterations, key)) {
        return std::nullopt;
    }
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
           Hex(salt.data(), salt.size()) + "$" + Hex(key.data(), key.size());
}

// Scheme, iterations (7 digits at most), salt and hash, three separators and the terminator.
static_assert(ACCT_PASSWORD_HASH_SIZE >= kScheme.size() + 7 + 2 * kSaltSize + 2 * kHashSize + 4,
              "every stored form fits with its terminator");

bool Matches(std::string_view stored, std::string_view password, bool foldCase) {
    const auto parsed = ParseStored(stored);
    if (!parsed) {
        return false;  // no password set (or an unreadable one) matches nothing
    }
    Key key{};
    if (!Derive(password, foldCase, parsed->salt, parsed->iterations, key)) {
        return false;
    }
    return CRYPTO_memcmp(key.data(), parsed->hash.data(), kHashSize) == 0;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

int AcctHashPassword(const char* password, int foldCase, char* out, unsigned size) {
    CopyWhole("", out, size);
    if (password == nullptr || out == nullptr || size == 0) {
        return 0;
    }
    const auto stored = MakeStored(password, foldCase != 0);
    return stored ? static_cast<int>(CopyWhole(*stored, out, size)) : 0;
}

int AcctCheckPassword(const char* stored, const char* password, int foldCase) {
    if (stored == nullptr || password == nullptr) {
        return 0;
    }
    return Matches(stored, password, foldCase != 0) ? 1 : 0;
}

int AcctIsPasswordHash(const char* stored) {
    return stored != nullptr && ParseStored(stored).has_value() ? 1 : 0;
}

int SMSSetUserPassword(SmsUserRecord* record, const char* password) {
    if (record == nullptr) {
        return 0;
    }
    // Hashed aside first: a failure leaves the record's current password in place.
    char stored[ACCT_PASSWORD_HASH_SIZE];
    if (AcctHashPassword(password, 1, stored, sizeof stored) == 0) {
        return 0;
    }
    static_assert(sizeof(SmsUserRecord::passwordHash) >= ACCT_PASSWORD_HASH_SIZE);
    CopyField(stored, record->passwordHash, sizeof record->passwordHash);
    return 1;
}

int SMSCheckUserPassword(const SmsUserRecord* record, const char* password) {
    if (record == nullptr || password == nullptr) {
        return 0;
    }
    // The field may lack its terminator: read no further than its size.
    return Matches(FieldText(record->passwordHash, sizeof record->passwordHash), password, true)
               ? 1
               : 0;
}

}  // extern "C"
