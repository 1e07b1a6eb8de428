// Alert e-mail through an SMTP server, spoken by libcurl.
//
// Transport: TLS from the first byte on port 465; STARTTLS (required: no mail goes out in clear
// when it fails) with AlertEMailSMTPUseSSL; and STARTTLS also whenever a user name is set and
// the server is not on this machine, so a password never crosses a network in clear. The
// server's certificate and name are checked as the HTTP client checks them (TLSCAFile,
// TLSVerifyPeer). AUTH uses whichever of the server's mechanisms libcurl prefers (PLAIN,
// LOGIN, ...). The password is handed to libcurl only; no log line ever holds it.
//
// Time: the connection gets 15 seconds, each reply 15 seconds and the whole mail 60 seconds,
// and a mail in progress ends within about a second of `cut` being set. Nothing here touches
// the gateway's shutdown request.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "alerts/alert_mail_settings.h"

namespace msgrelay::alerts {

enum class SmtpTls {
    kNone,      // plain SMTP
    kStartTls,  // plain greeting, then STARTTLS, required
    kImplicit,  // TLS from the first byte (smtps)
};

// The transport for these settings (see above).
SmtpTls ChooseSmtpTls(const AlertMailSettings& settings);

// "smtp://host:port" or "smtps://host:port" (an IPv6 address in brackets).
std::string SmtpUrl(const AlertMailSettings& settings, SmtpTls tls);

// Sends `message` from settings.sender to every recipient. True when the server accepted it;
// a failure is written to the debug log. `cut` (may be null) ends a mail in progress.
bool SendAlertMailSmtp(const AlertMailSettings& settings, std::string_view message,
                       const std::atomic<bool>* cut);

}  // namespace msgrelay::alerts
