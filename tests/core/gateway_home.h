// A private program-data directory with its own SMSGW.INI and MMSC.INI, for tests of code that
// reads settings through acctstore.
#pragma once

#include <string>

#include "acctstore/acctstore.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace msgrelay::testing {

class GatewayHome {
public:
    explicit GatewayHome(const std::string& smsgwIni = "", const std::string& mmscIni = "")
        : env_("MSGRELAY_HOME", home_.Path()) {
        WriteFile(home_ / "SMSGW.INI", smsgwIni);
        WriteFile(home_ / "MMSC.INI", mmscIni);
        SMSIniSetFilename((home_ / "SMSGW.INI").c_str());
        MMSCIniSetFilename((home_ / "MMSC.INI").c_str());
        LoadGlobalSettings();
    }
    ~GatewayHome() {
        WriteFile(home_ / "SMSGW.INI", "");
        LoadGlobalSettings();
    }

    const std::string& Path() const { return home_.Path(); }
    std::string operator/(const std::string& name) const { return home_ / name; }

    // Replaces SMSGW.INI and reloads the global settings.
    void SetIni(const std::string& smsgwIni) {
        WriteFile(home_ / "SMSGW.INI", smsgwIni);
        LoadGlobalSettings();
    }

private:
    TempDir home_;
    ScopedEnv env_;
};

}  // namespace msgrelay::testing
