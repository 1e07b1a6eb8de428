/*
 * Decides whether an alert is mailed and delivers it, preferring the alert-mail thread.
 * ReportEventToEMail reads the settings afresh and filters by recipients and level, then posts the
 * mail. Only when no worker exists does it call DeliverAlertMail itself. DeliverAlertMail chooses
 * spool files or SMTP by whether a server name is set.
 */
#include "alerts/alert_mail.h"

#include "alerts/alert_mail_format.h"
#include "alerts/alert_mail_smtp.h"
#include "alerts/alert_mail_spool.h"
#include "alerts/alert_mail_worker.h"
#include "servers/http_client/transfer.h"

namespace msgrelay::alerts {

bool DeliverAlertMail(const AlertMail& mail, const std::atomic<bool>* cut) {
    const std::tm local = LocalTimeOf(mail.raised);
    const AlertMailSettings& s = mail.settings;
    if (s.server.empty()) {
        // Spooling writes one file per recipient, so success needs the written count to equal the
        // recipient count; e.g. 2 files out of 3 recipients gives false.
        return SpoolAlertMail(AlertSpoolDirectory(), s, mail.level, mail.text, local) ==
               s.recipients.size();
    }
    const std::string message = SmtpMailText(s.recipients, s.sender, http_client::ProductBanner(),
                                             mail.level, mail.text, local);
    return SendAlertMailSmtp(s, message, cut);
}

}  // namespace msgrelay::alerts

namespace msgrelay {

bool ReportEventToEMail(int level, std::string_view text) {
    alerts::AlertMail mail;
    mail.settings = alerts::ReadAlertMailSettings();
    if (mail.settings.recipients.empty() || !alerts::LevelIsMailed(mail.settings, level)) {
        return false;
    }
    mail.level = level;
    mail.text = std::string(text);
    mail.raised = std::time(nullptr);
    // A dropped mail is not tried again here. Only kNoWorker falls through to delivery on the
    // calling thread, with no cut flag.
    switch (alerts::PostToAlertMailWorker(mail)) {
        case alerts::PostResult::kQueued:
            return true;
        case alerts::PostResult::kDropped:
            return false;
        case alerts::PostResult::kNoWorker:
            break;
    }
    return alerts::DeliverAlertMail(mail, nullptr);
}

}  // namespace msgrelay
