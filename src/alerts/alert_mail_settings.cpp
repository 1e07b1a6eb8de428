/*
 * Reads the alert mail settings in one batch and cleans them for use in mail headers. Recipients
 * are split and trimmed, header values lose control characters, flags default to on, and the port
 * falls back to 25. The recipient list is read first; when it is empty the rest is not read, since
 * no mail then goes out. The TLS trust values come from the HTTP client's settings.
 */
#include "alerts/alert_mail_settings.h"

#include "alerts/setting_keys.h"
#include "core/ini.h"
#include "core/settings.h"
#include "platform/event_sink.h"
#include "servers/http_client/client_settings.h"

namespace msgrelay::alerts {
namespace {

// The gateway's own name: the local part of its default sender, and the host part when the
// MMSC names no domain and no host.
constexpr std::string_view kProductName = "msgrelay";

// AlertEMailRecip holds at most 149 characters.
constexpr unsigned kRecipientListSize = 150;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Control characters become blanks: a value read from a settings file stays one header line.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        // Every byte below 0x20 and 0x7F becomes a blank, so a CR or LF in a value cannot start a
        // new header line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return line;
}

bool FlagOrDefaultOn(std::string_view value) {
    // An unset key means on, so a level is turned off only by a non-empty value that IsTrueSetting
    // rejects.
    return value.empty() || IsTrueSetting(value);
}

}  // namespace

std::vector<std::string> SplitRecipients(std::string_view list) {
    std::vector<std::string> recipients;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        // With no comma left, the rest of the list is the last entry; a trailing comma leaves an
        // empty rest, which ends the loop.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!entry.empty() && IsBlank(entry.front())) {
            entry.remove_prefix(1);
        }
        while (!entry.empty() && IsBlank(entry.back())) {
            entry.remove_suffix(1);
        }
        // Entries left empty by trimming, such as the middle of "a, ,b", are dropped.
        if (!entry.empty()) {
            recipients.push_back(OneLine(entry));
        }
    }
    return recipients;
}

bool LevelIsMailed(const AlertMailSettings& settings, int level) {
    switch (level) {
        case platform::kEventInformation:
            return settings.sendInfo;
        case platform::kEventError:
            return settings.sendError;
        case platform::kEventWarning:
            return settings.sendWarning;
        default:
            // Any level other than the three known ones is mailed whatever the keys say.
            return true;
    }
}

std::string DefaultAlertSender(std::string_view domainName, std::string_view hostName) {
    // DomainName wins over HostName; e.g. an empty domain and host "mx" give "msgrelay@mx".
    std::string_view domain = !domainName.empty() ? domainName : hostName;
    if (domain.empty()) {
        domain = kProductName;
    }
    return std::string(kProductName) + "@" + OneLine(domain);
}

AlertMailSettings ReadAlertMailSettings() {
    // The batch object is held for the whole function, spanning every settings read below.
    const SmsIniBatch batch;
    AlertMailSettings s;
    s.recipients =
        SplitRecipients(GatewaySetting(AlertKey("AlertEMailRecip"), {}, kRecipientListSize));
    if (s.recipients.empty()) {
        return s;  // nothing else matters: no mail goes out
    }
    s.sendInfo = FlagOrDefaultOn(GatewaySetting(AlertKey("AlertEMailSendInfo")));
    s.sendError = FlagOrDefaultOn(GatewaySetting(AlertKey("AlertEMailSendError")));
    s.sendWarning = FlagOrDefaultOn(GatewaySetting(AlertKey("AlertEMailSendWarning")));
    s.sender = OneLine(GatewaySetting(AlertKey("AlertEMailSender")));
    if (s.sender.empty()) {
        s.sender = DefaultAlertSender(MmscIniString("MMSC", AlertKey("DomainName")),
                                      MmscIniString("MMSC", AlertKey("HostName")));
    }
    s.server = GatewaySetting(AlertKey("AlertEMailSMTPServer"));
    const long port = ParseNumberSetting(GatewaySetting(AlertKey("AlertEMailSMTPPort")));
    // 0, negative values and anything above 65535 give port 25; e.g. 70000 gives 25.
    s.port = port > 0 && port <= 65535 ? static_cast<unsigned>(port) : kDefaultSmtpPort;
    s.useTls = IsTrueSetting(GatewaySetting(AlertKey("AlertEMailSMTPUseSSL")));
    s.user = GatewaySetting(AlertKey("AlertEMailSMTPUser"));
    s.password = GatewaySetting(AlertKey("AlertEMailSMTPPass"));
    // SMTP takes caFile and verifyPeer from the HTTP client's settings, so it checks certificates
    // the way the client does.
    const http_client::ClientSettings client = http_client::ReadClientSettings();
    s.caFile = client.caFile;
    s.verifyPeer = client.verifyPeer;
    return s;
}

}  // namespace msgrelay::alerts
