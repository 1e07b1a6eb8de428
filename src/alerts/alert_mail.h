// The e-mail half of an alert: ReportEventToEMail decides whether and to whom an alert is
// mailed, and hands it to the alert-mail thread (alert_mail_worker.h), which writes it to the
// MMSC's spool (no SMTP server set) or sends it through the SMTP server.
//
// Failures of alert mail go to the debug log only: an alert never raises another alert.
#pragma once

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>

#include "alerts/alert_mail_settings.h"

namespace msgrelay::alerts {

// One alert on its way, with the settings read when it was raised.
struct AlertMail {
    int level = 0;
    std::string text;
    std::time_t raised = 0;
    AlertMailSettings settings;
};

// Writes or sends `mail` now: spool files when no SMTP server is set, else SMTP (cut short when
// `cut` is set). True when every file was written or the server accepted the mail.
bool DeliverAlertMail(const AlertMail& mail, const std::atomic<bool>* cut);

}  // namespace msgrelay::alerts

namespace msgrelay {

// Mails `text` at `level` (platform::EventLevel) to AlertEMailRecip, unless the list is empty or
// the level's AlertEMailSend... key is off. Returns at once when the alert-mail thread runs;
// without it the mail is delivered on the calling thread. False when nothing is mailed.
bool ReportEventToEMail(int level, std::string_view text);

}  // namespace msgrelay
