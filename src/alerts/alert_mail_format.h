// The text of an alert e-mail, as a pure function of the alert, its addresses and the local
// time it was raised (a broken-down time with its offset from UTC in tm_gmtoff, so a test can
// choose any zone).
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::alerts {

// "Information" (0), "ERROR" (1), "Warning" (2 and any other level).
std::string_view AlertLevelWord(int level);

// The Date header's value: "Mon, 14 Dec 2026 04:05:06 +0100". The zone is "+hhmm" east of UTC
// (and at UTC), "-hhmm" west of it.
std::string Rfc822Date(const std::tm& local);

// The closing line of the body: "December 14, 2026 @ 04:05".
std::string LocalDateAndTime(const std::tm& local);

// The subject's value after "Subject:" (two blanks, as the alert mails have always had it).
std::string AlertSubject(int level);

// A spool file for the MMSC: one recipient, with the envelope recipient as X-MMSC-RCPT-TO.
std::string SpoolMailText(std::string_view recipient, std::string_view sender, int level,
                          std::string_view text, const std::tm& local);

// The message an SMTP server gets: every recipient in one To header, `mailer` as X-Mailer.
std::string SmtpMailText(const std::vector<std::string>& recipients, std::string_view sender,
                         std::string_view mailer, int level, std::string_view text,
                         const std::tm& local);

// The local time of `when` with its zone offset.
std::tm LocalTimeOf(std::time_t when);

}  // namespace msgrelay::alerts
