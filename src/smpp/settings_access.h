// How the SMPP library reads its settings: every read goes through acctstore's
// SMSIniGetProfileString, so an edit of SMSGW.INI takes effect at the next call without a
// restart.
//
// A submission reads some forty keys; at 100,000 submissions a second those reads would cost more
// than the rest of the work. An operation therefore opens a SettingsBatch: while one is open on
// the thread, values come from a process-wide cache that is kept as long as SMSGW.INI stays the
// same file with the same content stamp (one stat per batch, SMSIniGetVersion) and emptied as
// soon as it changes. Outside a batch every read goes to acctstore.
//
// Sections: the route's own section (an empty name means "SMPP"), the library's defaults in
// [SMPP], and the gateway's globals in [SMSGW]. "Route, then [SMPP]" means the route's value, or
// [SMPP]'s when the route's is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::smpp {

inline constexpr std::string_view kSmppSection = "SMPP";
inline constexpr std::string_view kGatewaySection = "SMSGW";

// Pins the settings cache for the calling thread until destroyed. Nested batches share the
// outermost one.
class SettingsBatch {
public:
    SettingsBatch();
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
};

// The section a client call names: `section`, or "SMPP" when it is empty.
std::string_view RouteSection(std::string_view section);

// A value switches a flag on when it starts with "Y", "y" or "1", or equals "TRUE" or "On"
// without regard to case.
bool IsYesSetting(std::string_view value);

// The value of `key` in `section` (trimmed by acctstore), or `fallback` when the key is absent.
// Values are cut at 8191 characters.
std::string ReadSetting(std::string_view section, std::string_view key,
                        std::string_view fallback = "");

// The route's value of `key` (RouteSection applied).
std::string RouteSetting(std::string_view section, std::string_view key,
                         std::string_view fallback = "");

// The route's value, or [SMPP]'s when the route's is empty.
std::string RouteThenSmppSetting(std::string_view section, std::string_view key,
                                 std::string_view fallback = "");

// A flag: IsYesSetting of the value, `fallback` when the key is absent or empty.
bool RouteFlag(std::string_view section, std::string_view key, bool fallback = false);
bool SmppFlag(std::string_view key, bool fallback = false);
bool GatewayFlag(std::string_view key, bool fallback = false);

// A number: decimal digits after optional blanks (a leading "-" allowed); nullopt when the value
// is absent, empty or does not start with a number.
std::optional<long> ParseDecimal(std::string_view value);
// Hexadecimal digits (an optional "0x" prefix); nullopt as above.
std::optional<uint32_t> ParseHex(std::string_view value);

}  // namespace msgrelay::smpp
