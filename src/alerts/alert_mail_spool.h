// Alert e-mail without an SMTP server: one mail file per recipient, "<unique>.RFC" in the MMSC's
// outbound spool ("MMSCOUT" of the program-data directory), for the MMSC to send.
//
// Each file appears whole or not at all (written unnamed or hidden, then linked or renamed into
// place without replacing anything), so the MMSC never picks up half a mail.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "alerts/alert_mail_settings.h"

namespace msgrelay::alerts {

// The spool directory: "MMSCOUT/" of the program-data directory.
std::string AlertSpoolDirectory();

// Writes the alert for each recipient into `directory` (created when missing). Failures go to
// the debug log. Returns the number of files written.
size_t SpoolAlertMail(const std::string& directory, const AlertMailSettings& settings, int level,
                      std::string_view text, const std::tm& local);

}  // namespace msgrelay::alerts
