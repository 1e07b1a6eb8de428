// The settings the PHP bridge reads. Every read in php/ names its key through PhpKey
// (acctstore/setting_key.h); PHPDir belongs to the data directories and PHPEnable to the web
// server.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::php {

inline constexpr SettingKey kPhpSettingKeys[] = {
    // Use the pool of FastCGI workers when the installed php-cgi speaks FastCGI (read once).
    {"PHPFastCGIEnable", SettingForm::kYesNo, kInGateway},
    // Hex dumps of every FastCGI record in the debug log.
    {"PHPFastCGIDebug", SettingForm::kYesNo, kInGateway},
    // Workers in the pool (at most 50); read on every request.
    {"PHPMaxThreads", SettingForm::kNumber, kInGateway},
    // Requests per worker before it is replaced (at least 500; 0 or empty: 50000).
    {"PHPMaxRequests", SettingForm::kNumber, kInGateway},
    // Minutes after which an idle worker is closed; 0 keeps them.
    {"PHPProcessIdleTimeout", SettingForm::kNumber, kInGateway},
    // Callers that are not on this host may run scripts.
    {"PHPAllowRemote", SettingForm::kYesNo, kInGateway},
};

consteval SettingKey PhpKey(std::string_view name) {
    return FindSettingKey(kPhpSettingKeys, name);
}

}  // namespace msgrelay::php
