// What one alert e-mail is sent with: the [SMSGW] alert e-mail keys (and the TLS trust settings
// the HTTP client uses), read at the moment the alert is raised, so an edit applies to the next
// alert.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::alerts {

inline constexpr unsigned kDefaultSmtpPort = 25;
inline constexpr unsigned kImplicitTlsSmtpPort = 465;

struct AlertMailSettings {
    std::vector<std::string> recipients;  // AlertEMailRecip, split
    bool sendInfo = true;                 // AlertEMailSendInfo
    bool sendError = true;                // AlertEMailSendError
    bool sendWarning = true;              // AlertEMailSendWarning
    std::string sender;                   // AlertEMailSender, else DefaultAlertSender
    std::string server;                   // AlertEMailSMTPServer; empty: spool for the MMSC
    unsigned port = kDefaultSmtpPort;     // AlertEMailSMTPPort (0, empty or invalid: 25)
    bool useTls = false;                  // AlertEMailSMTPUseSSL
    std::string user;                     // AlertEMailSMTPUser; empty: no AUTH
    std::string password;                 // AlertEMailSMTPPass; never logged
    std::string caFile;                   // TLSCAFile ("" = the system's trust store)
    bool verifyPeer = true;               // TLSVerifyPeer
};

AlertMailSettings ReadAlertMailSettings();

// AlertEMailRecip split at ",": leading blanks skipped, trailing blanks and empty entries
// dropped, control characters (a line end would add a header) turned into blanks.
std::vector<std::string> SplitRecipients(std::string_view list);

// Whether an alert of `level` is mailed: levels 0, 1 and 2 by their own key, any other level
// always.
bool LevelIsMailed(const AlertMailSettings& settings, int level);

// The sender when AlertEMailSender is empty: "msgrelay@" and the MMSC's DomainName, or its
// HostName when that is empty, or "msgrelay" when both are.
std::string DefaultAlertSender(std::string_view domainName, std::string_view hostName);

}  // namespace msgrelay::alerts
