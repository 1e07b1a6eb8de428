/*
 * Builds a received message's placeholder values and substitutes them into a two-way command.
 * ValuesOfMessage gathers the values once, from the loaded message and its inbound file.
 * SubstitutePlaceholders scans the configured text for "@@name@@" pairs and passes each known
 * value through a transform. The transform is percent-encoding for URLs, or control-character
 * blanking for program arguments, whose boundaries SplitCommandLine has already fixed.
 */
#include "inbound/command_values.h"

#include <strings.h>

#include <cstdio>
#include <ctime>

#include "inbound/command_line.h"
#include "inbound/command_table.h"
#include "servers/http_client/url_escape.h"

namespace msgrelay::inbound {
namespace {

constexpr std::string_view kMarker = "@@";

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Hex2(uint8_t value) {
    // Four bytes hold the two hex digits, the NUL and one spare.
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The text after the first word and the blanks that follow it.
std::string_view TextAfterFirstWord(std::string_view text) {
    // For "WEATHER  London now", the rest after "WEATHER" loses its leading spaces and gives
    // "London now"; only spaces are skipped, not tabs.
    std::string_view rest = text.substr(FirstWord(text).size());
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    // A first word longer than kFirstWordMax was cut: the rest of it is not the message.
    while (!rest.empty() && static_cast<unsigned char>(rest.front()) > 32 &&
           FirstWord(text).size() == kFirstWordMax) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    return rest;
}

// The value of placeholder `name`, or false when the name is unknown.
bool ValueOf(std::string_view name, const CommandValues& v, std::string* value) {
    // The table is built, with copies of every value, on each lookup; names match without regard
    // to case, so "@@sender@@" works.
    const struct {
        std::string_view name;
        std::string value;
    } table[] = {
        {"SENDER", v.sender},
        {"RECIP", v.recipient},
        {"SMSPREFIX", std::string(FirstWord(v.text))},
        {"FULLSMS", v.text},
        {"TEXT", v.text},
        {"SMS", std::string(TextAfterFirstWord(v.text))},
        {"Binary", v.binary ? "1" : "0"},
        {"UDH", v.udh},
        {"PID", Hex2(v.pid)},
        {"DCS", Hex2(v.dcs)},
        {"MESSAGEID", v.messageId},
        {"RECEIPTMESSAGEID", v.receiptMessageId},
        {"SERVICETYPE", v.serviceType},
        {"RECEIVEDSMSC", v.receivedSmsc},
        {"SMSCROUTE", v.smscRoute},
        {"SMSCROUTEID", v.smscRouteId},
        {"MSGDATE", v.date},
        {"MSGTIME", v.time},
        {"SCTS", v.scts},
    };
    for (const auto& entry : table) {
        if (EqualNoCase(entry.name, name)) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

std::string PercentEncoded(std::string_view value) {
    return http_client::UrlEscape(value);
}

std::string WithoutControls(std::string_view value) {
    std::string text(value);
    for (char& c : text) {
        // Bytes of 0x80 and above, such as UTF-8 sequences, are kept unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

CommandValues ValuesOfMessage(const SmsMessage& m, std::string_view fileName, int64_t fileTime) {
    CommandValues v;
    v.sender = m.sender;
    v.recipient = m.recipient;
    v.text = m.data;
    v.binary = m.binary;
    v.udh = m.udh;
    v.pid = m.pid;
    v.dcs = m.dcs;
    const size_t dot = fileName.rfind('.');
    // "0042.txt" gives "0042.req"; with no dot, rfind returns npos, so the whole name gets ".req"
    // appended.
    v.messageId = std::string(fileName.substr(0, dot)) + ".req";
    v.receiptMessageId = m.receiptMessageId;
    v.serviceType = m.serviceType;
    v.receivedSmsc = m.receivedSmsc;
    // Without a display name, the route's name falls back to the modem name, which is also its id.
    v.smscRoute = m.routeDisplayName.empty() ? m.modemName : m.routeDisplayName;
    v.smscRouteId = m.modemName;
    v.scts = m.scts;
    // The first 8 characters become the date and the last 6 the time; the characters are not
    // checked to be digits.
    if (m.scts.size() == 14) {
        v.date = m.scts.substr(0, 8);
        v.time = m.scts.substr(8);
    } else {
        const std::time_t when = static_cast<std::time_t>(fileTime);
        std::tm local{};
        // Uses the process's local time zone.
        localtime_r(&when, &local);
        char date[40];
        char time[40];
        std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
        std::snprintf(time, sizeof time, "%02d%02d%02d", local.tm_hour, local.tm_min,
                      local.tm_sec);
        v.date = date;
        v.time = time;
    }
    return v;
}

std::string SubstitutePlaceholders(std::string_view text, const CommandValues& values,
                                   ValueTransform transform) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(kMarker, at);
        if (open == std::string_view::npos) {
            break;
        }
        // The closing pair is searched only after the opening pair, so "@@@@" names the empty
        // string, which is unknown.
        const size_t close = text.find(kMarker, open + kMarker.size());
        if (close == std::string_view::npos) {
            break;
        }
        std::string value;
        const std::string_view name = text.substr(open + 2, close - open - 2);
        // For "a@@x@@SENDER@@", the name "x" is unknown, so "a@" is kept and scanning resumes at
        // the next "@"; the result is "a@@x" followed by the sender.
        if (!ValueOf(name, values, &value)) {
            // Not a placeholder: keep the first marker and look again after it.
            out.append(text.substr(at, open + 1 - at));
            at = open + 1;
            continue;
        }
        out.append(text.substr(at, open - at));
        out += transform(value);
        at = close + kMarker.size();
    }
    // Appends the tail after the last replacement, or the whole text when there are no markers or
    // an unpaired one.
    out.append(text.substr(at));
    return out;
}

std::string CommandForUrl(std::string_view command, const CommandValues& values) {
    return SubstitutePlaceholders(command, values, PercentEncoded);
}

std::vector<std::string> CommandForProgram(std::string_view commandLine,
                                           const CommandValues& values) {
    // The configured line is split before any value is inserted, so a value's blanks or quotes
    // never change the argument count.
    std::vector<std::string> argv = SplitCommandLine(commandLine);
    for (std::string& arg : argv) {
        arg = SubstitutePlaceholders(arg, values, WithoutControls);
    }
    return argv;
}

}  // namespace msgrelay::inbound
