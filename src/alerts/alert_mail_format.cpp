/*
 * Formats alert mail text from the level, the text and a broken-down local time; only LocalTimeOf
 * touches the system. SpoolMailText and SmtpMailText each write their own header lines, then share
 * Closing. Closing adds the subject, a blank line, the body with CR LF line ends and the date
 * line. The date helpers index fixed name tables with clamped fields, so an out-of-range tm cannot
 * read past them.
 */
#include "alerts/alert_mail_format.h"

#include <cstdio>
#include <cstdlib>

#include "platform/event_sink.h"

namespace msgrelay::alerts {
namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// The text with every line end written as CR LF: a mail server may refuse a bare LF.
std::string CrLfLines(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // CR LF counts as one line end and is not doubled; a lone CR or lone LF each becomes
            // CR LF, e.g. "a\rb\nc" gives "a\r\nb\r\nc".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// Header and body lines of the mail: the alert's subject, the text, the local date line.
std::string Closing(int level, std::string_view text, const std::tm& local) {
    std::string mail = "Subject:" + AlertSubject(level) + "\r\n\r\n";
    mail += CrLfLines(text);
    mail += "\r\n" + LocalDateAndTime(local) + "\r\n";
    return mail;
}

int Clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

}  // namespace

std::string_view AlertLevelWord(int level) {
    switch (level) {
        case platform::kEventInformation:
            return "Information";
        case platform::kEventError:
            return "ERROR";
        default:
            return "Warning";
    }
}

std::string Rfc822Date(const std::tm& local) {
    // tm_gmtoff is positive east of UTC; an offset of zero takes the '+' branch below.
    const long offset = local.tm_gmtoff;  // seconds east of UTC
    const long minutes = std::labs(offset) / 60;
    char text[64];
    // The offset in minutes is printed as hhmm: e.g. -19800 seconds is 330 minutes, and 5 * 100 +
    // 30 = 530 prints as "-0530".
    std::snprintf(text, sizeof text, "%s, %d %s %02d %02d:%02d:%02d %c%04ld",
                  kWeekdays[Clamp(local.tm_wday, 0, 6)], local.tm_mday,
                  kMonths[Clamp(local.tm_mon, 0, 11)], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  minutes / 60 * 100 + minutes % 60);
    return text;
}

std::string LocalDateAndTime(const std::tm& local) {
    char text[64];
    // Hour and minute are zero-padded, but the day and the year are not.
    std::snprintf(text, sizeof text, "%s %d, %d @ %02d:%02d",
                  kMonthNames[Clamp(local.tm_mon, 0, 11)], local.tm_mday, local.tm_year + 1900,
                  local.tm_hour, local.tm_min);
    return text;
}

std::string AlertSubject(int level) {
    // The level word follows two leading blanks, e.g. level 1 gives "  msgrelay Alert - ERROR".
    return "  msgrelay Alert - " + std::string(AlertLevelWord(level));
}

std::string SpoolMailText(std::string_view recipient, std::string_view sender, int level,
                          std::string_view text, const std::tm& local) {
    std::string mail;
    mail += "To: " + std::string(recipient) + "\r\n";
    // The MMSC reads the envelope recipient from X-MMSC-RCPT-TO; it is the same address as To.
    mail += "X-MMSC-RCPT-TO: " + std::string(recipient) + "\r\n";
    mail += "Date: " + Rfc822Date(local) + "\r\n";
    mail += "From: " + std::string(sender) + "\r\n";
    return mail + Closing(level, text, local);
}

std::string SmtpMailText(const std::vector<std::string>& recipients, std::string_view sender,
                         std::string_view mailer, int level, std::string_view text,
                         const std::tm& local) {
    std::string to;
    for (const std::string& recipient : recipients) {
        // Recipients are joined with ", " and no leading separator, e.g. "a" and "b" give "a, b".
        to += (to.empty() ? "" : ", ") + recipient;
    }
    std::string mail;
    mail += "From: " + std::string(sender) + "\r\n";
    mail += "To: " + to + "\r\n";
    mail += "Date: " + Rfc822Date(local) + "\r\n";
    mail += "X-Mailer: " + std::string(mailer) + "\r\n";
    return mail + Closing(level, text, local);
}

std::tm LocalTimeOf(std::time_t when) {
    std::tm local{};
    // localtime_r fills tm_gmtoff, which Rfc822Date reads; `local` starts zeroed.
    localtime_r(&when, &local);
    return local;
}

}  // namespace msgrelay::alerts
