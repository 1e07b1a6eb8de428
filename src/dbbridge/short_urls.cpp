// Short URLs: a random code stands for a long URL, so a message can carry a link of a few
// characters. Codes come from the system's random source and are unguessable enough that one
// code cannot be found from another.
#include <openssl/rand.h>

#include <array>
#include <mutex>
#include <string>

#include "dbbridge/dbbridge.h"
#include "dbbridge/stores.h"
#include "dbbridge/text_rules.h"
#include "sqlitekit/database.h"

namespace msgrelay::dbbridge {

using sqlitekit::Statement;

namespace {

constexpr size_t kCodeLength = DBBRIDGE_SHORT_CODE_SIZE - 1;
constexpr size_t kMaxCodeLength = 32;  // accepted on look-up, should codes ever grow
constexpr int kCodeAttempts = 8;       // a collision among 62^8 codes is already rare
constexpr int64_t kSecondsPerDay = 86400;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

const StoreLayout kShortUrlStore = {
    "SHORTURL.DB",
    StoreDirectory::kProgramData,
    0640,
    "CREATE TABLE IF NOT EXISTS short_urls("
    " code TEXT PRIMARY KEY NOT NULL,"
    " url TEXT NOT NULL,"
    " created INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS short_urls_created ON short_urls(created)",
    {},
};

// A code of kCodeLength characters drawn evenly from kAlphabet (bytes above the largest
// multiple of its size are drawn again). Empty when the random source fails.
std::string RandomCode() {
    constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
    std::string code;
    std::array<unsigned char, 32> bytes{};
    while (code.size() < kCodeLength) {
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
            return {};
        }
        for (const unsigned char byte : bytes) {
            if (byte < kLimit && code.size() < kCodeLength) {
                code += kAlphabet[byte % kAlphabet.size()];
            }
        }
    }
    return code;
}

bool IsCode(std::string_view code) {
    return !code.empty() && code.size() <= kMaxCodeLength &&
           code.find_first_not_of(kAlphabet) == std::string_view::npos;
}

// A URL is written into redirects and messages: no blanks or control characters.
std::optional<std::string_view> UrlText(const char* url) {
    const auto text = CheckedText(url, DBBRIDGE_URL_SIZE - 1);
    if (!text || text->find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    return text;
}

}  // namespace
}  // namespace msgrelay::dbbridge

using namespace msgrelay::dbbridge;

extern "C" {

int sqlShortURLAdd(const char* longUrl, char* code, unsigned codeSize) {
    const auto url = UrlText(longUrl);
    CopyOut("", code, codeSize);
    if (!url || code == nullptr || codeSize < DBBRIDGE_SHORT_CODE_SIZE) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    sqlite3* db = AcquireStore(kShortUrlStore);
    for (int attempt = 0; attempt < kCodeAttempts; ++attempt) {
        const std::string candidate = RandomCode();
        if (candidate.empty()) {
            return 0;
        }
        Statement add(db, "INSERT INTO short_urls(code, url, created) VALUES(?1, ?2, ?3)");
        add.Bind(1, candidate).Bind(2, *url).Bind(3, UnixNow());
        const int rc = add.Step();
        if (rc == SQLITE_DONE) {
            return CopyOut(candidate, code, codeSize) ? 1 : 0;
        }
        if ((rc & 0xFF) != SQLITE_CONSTRAINT) {
            return 0;
        }
    }
    return 0;
}

int sqlShortURLGet(const char* code, char* longUrl, unsigned size) {
    const auto key = CheckedText(code, kMaxCodeLength);
    CopyOut("", longUrl, size);
    if (!key || !IsCode(*key)) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    Statement find(AcquireStore(kShortUrlStore), "SELECT url FROM short_urls WHERE code = ?1");
    find.Bind(1, *key);
    return find.Step() == SQLITE_ROW && CopyOut(find.Text(0), longUrl, size) ? 1 : 0;
}

int sqlShortURLCleanUp(unsigned days) {
    std::lock_guard lock(StoreMutex());
    sqlite3* db = AcquireStore(kShortUrlStore);
    Statement remove(db, "DELETE FROM short_urls WHERE created <= ?1");
    remove.Bind(1, UnixNow() - int64_t{days} * kSecondsPerDay);
    return remove.Run() ? sqlite3_changes(db) : -1;
}

}  // extern "C"
