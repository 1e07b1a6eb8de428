// The settings check: what `msgrelay check` reports and what start-up prints as warnings.
//
// It reads SMSGW.INI and MMSC.INI as the gateway reads them and reports, with file and line:
// lines the reader ignores (no "=", outside any section, a broken header), sections and keys
// the gateway does not read (with the nearest known key for a near miss), repeated sections and
// keys (only the first is read), values that do not parse as their key's form (yes/no, numbers,
// hexadecimal, ports, host:port of a route), routes without their section or, for SMPP,
// without credentials, set-ups that need ReceiveSMS while it is off, [Inbound SMS Routing]
// patterns that can never match an international recipient, and settings files other accounts
// may read. Known keys are exactly the
// keys of the subsystems' tables (known_settings.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::cli {

struct ConfigProblem {
    std::string file;  // "SMSGW.INI" or "MMSC.INI"
    unsigned line = 0; // 0: the file as a whole
    std::string text;

    // "SMSGW.INI:12: text" (or "SMSGW.INI: text").
    std::string Describe() const;
};

// The problems of the text of SMSGW.INI. `receivingAccounts` are the accounts whose record
// says they receive messages (they need ReceiveSMS on for their receipts).
std::vector<ConfigProblem> CheckSmsgwIni(std::string_view text);
std::vector<ConfigProblem> CheckSmsgwIni(std::string_view text,
                                         const std::vector<std::string>& receivingAccounts);

// The accounts of the user store that receive messages, in name order.
std::vector<std::string> ReceivingAccounts();
// The problems of the text of MMSC.INI.
std::vector<ConfigProblem> CheckMmscIni(std::string_view text);

// Both files of the data directory `dataDirectory` (ending in "/"), with their permissions. A
// missing file has no problems (the gateway creates it empty).
std::vector<ConfigProblem> CheckSettingsFiles(const std::string& dataDirectory);

// Settings that work as written but leave the gateway open to something its operator should
// know of (the built-in LocalSystemPassword): warned about by start-up and msgrelay check, never
// counted as problems.
std::vector<ConfigProblem> CheckSettingsWarnings(const std::string& dataDirectory);

}  // namespace msgrelay::cli
