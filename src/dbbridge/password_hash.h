// Salted password hashes for MMSC handset users. Stored form:
//   "pbkdf2-sha256:<iterations>:<32 hex digits of salt>:<64 hex digits of key>"
// The iteration count travels with the hash, so it can be raised without breaking old records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::dbbridge {

// A fresh hash of `password` with a random salt; nullopt when no random salt can be had.
std::optional<std::string> HashPassword(std::string_view password);

// True when `stored` has the form above (any other text is refused by the user store, which
// keeps a clear password from ever being written).
bool IsPasswordHash(std::string_view stored);

// True when `password` matches `stored`, compared in constant time.
bool CheckPassword(std::string_view stored, std::string_view password);

}  // namespace msgrelay::dbbridge
