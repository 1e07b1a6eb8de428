// The settings the web server reads: its ports and address, the switches read on every request,
// the limits and time-outs of a request, the address lists of [IPRestrictions] and the realm of
// its login challenge. Every read in servers/http/ names its key through HttpKey
// (acctstore/setting_key.h). EnableKeepAlive, EnableThreadPool, SSLRedirect and
// SeparateUserQueues come from the global settings record (core).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::http {

inline constexpr SettingKey kHttpSettingKeys[] = {
    {"WebPort", SettingForm::kNumber, kInGateway},
    {"WebPortSSL", SettingForm::kNumber, kInGateway},
    {"IPAddress", SettingForm::kText, kInGateway},
    {"WebAuth", SettingForm::kYesNo, kInGateway},
    {"PHPEnable", SettingForm::kYesNo, kInGateway},
    {"WebMenu", SettingForm::kYesNo, kInGateway},
    // The password of the gateway's own components, which log in as "localsystem" from this
    // machine only.
    {"LocalSystemPassword", SettingForm::kText, kInGateway},
    // Where the web menu files are: absolute as written, relative under the program-data
    // directory; default "html/" in the program's own directory.
    {"WebMenuDir", SettingForm::kText, kInGateway},
    // Largest request body in bytes (default 10 MiB); a larger one is refused with 413.
    {"WebMaxBodySize", SettingForm::kNumber, kInGateway},
    // Seconds a client has to send a whole request header (default 30), and a whole request
    // (default 600), counted from its first byte.
    {"WebHeaderTimeout", SettingForm::kNumber, kInGateway},
    {"WebRequestTimeout", SettingForm::kNumber, kInGateway},
    // Connections the web server holds at once (default 1000), and those one client address may
    // hold while none of their requests logged in (default 100); both stay within what the
    // descriptor limit allows.
    {"WebMaxConnections", SettingForm::kNumber, kInGateway},
    {"WebMaxConnectionsPerAddress", SettingForm::kNumber, kInGateway},
    // Bytes all requests being read may hold together (default 100 MiB); a request that would
    // pass it is refused with 503.
    {"WebMaxRequestMemory", SettingForm::kNumber, kInGateway},
    {"Allowed", SettingForm::kText, kInIpRestrictions, true},
    {"Blocked", SettingForm::kText, kInIpRestrictions, true},
    {"HostName", SettingForm::kText, kInMmsc},
};

inline constexpr std::string_view kIpRestrictionsSection = "IPRestrictions";

consteval SettingKey HttpKey(std::string_view name) {
    return FindSettingKey(kHttpSettingKeys, name);
}

}  // namespace msgrelay::http
