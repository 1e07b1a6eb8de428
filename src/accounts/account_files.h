// The per-account files of the quota and credit gates, in the account's directory under
// UsersDir: "<year>.QTA" (day counters of one calendar year), "SMS.CTR" (the credit balance;
// its presence switches credit checking on) and "QUOTA.ERR" (today's alert was raised).
//
// Several gateways on one data volume share these files, so a writer holds the file it
// changes: an exclusive flock on its own open file description, taken without waiting and
// retried every millisecond up to the caller's limit, and checked to still be the file the path
// names. While one gateway holds a file (its cache keeps a busy account's files open for a few
// seconds), the others wait for it; readers that only check never wait.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay::accounts {

inline constexpr const char* kCreditFileName = "SMS.CTR";
inline constexpr const char* kQuotaAlertMarkerName = "QUOTA.ERR";

// How long a writer waits for a file another writer holds.
inline constexpr unsigned kQuotaFileWaitMs = 30000;
inline constexpr unsigned kCreditFileWaitMs = 60000;

// The account's directory, ending in "/": UsersDir followed by the name as an existing
// directory spells it (names compare without regard to case), else as given. nullopt when the
// name cannot be a directory name.
std::optional<std::string> AccountDirectory(std::string_view account);

// Paths of the account's files; an existing file is found whatever the case of its name.
std::optional<std::string> QuotaFilePath(std::string_view account, int year);
std::optional<std::string> CreditFilePath(std::string_view account);
std::optional<std::string> QuotaAlertMarkerPath(std::string_view account);

// Opens `path` for reading and writing and holds it against every other writer, waiting up to
// `waitMs` while another holds it. With `create` a missing file (and missing directories) is
// created; without, a missing file fails at once. An invalid claim on failure.
platform::FileClaim HoldAccountFile(const std::string& path, bool create, unsigned waitMs);

// Opens `path` for reading without holding it. With `create` a missing file (and missing
// directories) is created.
platform::UniqueFd OpenAccountFileForReading(const std::string& path, bool create);

// Reads up to `size` bytes from offset 0; the count read, or -1.
long ReadAccountFile(int fd, unsigned char* bytes, size_t size);
// Writes `size` bytes at offset 0. True when all were written.
bool WriteAccountFile(int fd, const unsigned char* bytes, size_t size);

// A path on a network share ("//host/..."), where files are held for fewer flush passes.
bool IsNetworkSharePath(std::string_view path);

}  // namespace msgrelay::accounts
