// The vocabulary of settings keys, shared by the program and the libraries that read
// SMSGW.INI and MMSC.INI through acctstore.
//
// Every subsystem names the keys it reads in one constexpr table of SettingKey (its
// setting_keys.h) and reads each key through that table: a call site writes
// `RoutingKey("WindowSize")`, which is looked up at compile time, so a read of a key missing
// from its subsystem's table does not compile. `msgrelay check` judges a settings file by the
// union of these tables, so what it calls known is exactly what the gateway reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay {

// What a value must look like to be read as meant.
enum class SettingForm : uint8_t {
    kText,      // any text
    kYesNo,     // Yes/No, 1/0, True/False, On/Off
    kNumber,    // a decimal number
    kHex,       // hexadecimal digits, optionally after "0x"
    kPortPair,  // a port, or "local:remote" ports
    kRouteId,   // a route id; for network links "host:port" after the link prefix
};

// Where a key is read (bits).
enum SettingPlace : uint8_t {
    kInGateway = 1,    // [SMSGW] of SMSGW.INI
    kInRoute = 2,      // a route's own section of SMSGW.INI
    kInSmpp = 4,       // [SMPP] of SMSGW.INI: the SMPP library's defaults
    kInSmppClient = 8, // "[SMPP - <account>]": an SMPP client account of the gateway's server
    kInMmsc = 16,      // [MMSC] of MMSC.INI
    kInIpRestrictions = 32,  // [IPRestrictions] of SMSGW.INI: the web server's address lists
};

struct SettingKey {
    std::string_view name;
    SettingForm form = SettingForm::kText;
    uint8_t places = kInGateway;
    bool numbered = false;  // read as the name followed by 1, 2, 3, ... ("Modem1")

    constexpr operator std::string_view() const { return name; }
    // "Modem" + 3: the key of a numbered setting.
    std::string Numbered(unsigned n) const { return std::string(name) + std::to_string(n); }
};

// The entry named `name` of `table`, found at compile time; a name that is not in the table
// stops the build.
template <std::size_t N>
consteval SettingKey FindSettingKey(const SettingKey (&table)[N], std::string_view name) {
    for (const SettingKey& key : table) {
        if (key.name == name) {
            return key;
        }
    }
    throw "the key is not in its subsystem's settings table";
}

}  // namespace msgrelay
