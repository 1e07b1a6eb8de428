// The settings the web administration reads: who may administer (addresses, the administrator
// account and its passwords), where its files are, which programs its paths run, and which
// addresses may read the monitoring figures without credentials.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::admin {

inline constexpr SettingKey kAdminSettingKeys[] = {
    // Address patterns separated by "," or ";". Empty: any address once an administrator
    // password is set, loopback only until then.
    {"AdminIPAddressList", SettingForm::kText, kInGateway},
    {"AdminUser", SettingForm::kText, kInGateway},
    // Salted hashes written by `msgrelay admin passwd`; a clear text matches nothing.
    {"AdminPassword", SettingForm::kText, kInGateway},
    {"AdminPasswordDelete", SettingForm::kText, kInGateway},
    {"AdminPasswordModify", SettingForm::kText, kInGateway},
    // Where the administration's templates and files are: absolute as written, relative under
    // the program-data directory; default "WEBADMIN/" in the program's own directory.
    {"WebAdminDir", SettingForm::kText, kInGateway},
    // Seconds an administrator command may run (default 60) before it is stopped.
    {"AdminCommandTimeout", SettingForm::kNumber, kInGateway},
    // Address patterns of scrapers that may read /metrics without credentials.
    {"MetricsIPAddressList", SettingForm::kText, kInGateway},
};

// The section whose keys name the programs "/ADMIN/<name>" runs.
inline constexpr std::string_view kAdminCommandsSection = "AdminCommands";

consteval SettingKey AdminKey(std::string_view name) {
    return FindSettingKey(kAdminSettingKeys, name);
}

}  // namespace msgrelay::admin
