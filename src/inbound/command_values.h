// The placeholders of a two-way command and how their values enter it.
//
// A placeholder is a name between two pairs of at signs ("@@SENDER@@"), matched without regard
// to case; an unknown name stays as it is written. Substitution is one pass over the command as
// configured: a value is never read again for placeholders, so a sender who writes
// "@@RECIP@@" gets exactly that text.
//
// How a value enters the command depends on the command:
//  - a URL or a "mailto:" address: every value is percent-encoded (everything outside letters,
//    digits, "-", ".", "_" and "~"), so a value can never add a parameter, change the path or
//    end the URL;
//  - a program: the configured command line is first split into its arguments, then each
//    argument gets its placeholders replaced; a value (control characters turned into blanks)
//    stays inside the argument it was placed in, whatever it holds. No shell ever sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/sms_message.h"

namespace msgrelay::inbound {

// The values of one message's placeholders.
struct CommandValues {
    std::string sender;             // @@SENDER@@
    std::string recipient;          // @@RECIP@@
    std::string text;               // @@FULLSMS@@, @@TEXT@@
    bool binary = false;            // @@Binary@@: "1" or "0"
    std::string udh;                // @@UDH@@
    uint8_t pid = 0;                // @@PID@@: "%02X"
    uint8_t dcs = 0;                // @@DCS@@: "%02X"
    std::string messageId;          // @@MESSAGEID@@
    std::string receiptMessageId;   // @@RECEIPTMESSAGEID@@
    std::string serviceType;        // @@SERVICETYPE@@
    std::string receivedSmsc;       // @@RECEIVEDSMSC@@
    std::string smscRoute;          // @@SMSCROUTE@@: the receiving route's name
    std::string smscRouteId;        // @@SMSCROUTEID@@: its id
    std::string date;               // @@MSGDATE@@: "YYYYMMDD"
    std::string time;               // @@MSGTIME@@: "hhmmss"
    std::string scts;               // @@SCTS@@

    // @@SMSPREFIX@@ (the first word) and @@SMS@@ (the text after it and the blanks after it)
    // come from `text`.
};

// The values of a loaded inbound message. `fileName` is the inbound file's name; the date and
// time are those of the file (`fileTime`, local) unless the SCTS has exactly 14 characters.
CommandValues ValuesOfMessage(const SmsMessage& message, std::string_view fileName,
                              int64_t fileTime);

// `text` with each placeholder replaced by `transform` of its value.
using ValueTransform = std::string (*)(std::string_view value);
std::string SubstitutePlaceholders(std::string_view text, const CommandValues& values,
                                   ValueTransform transform);

// The command as a URL or a "mailto:" address: every value percent-encoded.
std::string CommandForUrl(std::string_view command, const CommandValues& values);

// The command line split into arguments (see command_line.h), each with its placeholders
// replaced by the values as they are, control characters turned into blanks.
std::vector<std::string> CommandForProgram(std::string_view commandLine,
                                           const CommandValues& values);

}  // namespace msgrelay::inbound
