// msgrelay send: queues one text message exactly as the submission side queues it, through the
// one long-message writer (routing/segment_writer.h): UCS-2 when the text does not survive the
// GSM alphabet, concatenated segments when it is too long for one message, each file created
// whole under a hidden name and renamed into place. Every value is checked first; nothing is
// written when one is wrong.
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/option_parser.h"
#include "core/directories.h"
#include "core/settings.h"
#include "platform/files.h"
#include "routing/route_list.h"
#include "routing/segment_writer.h"
#include "store/sms_message.h"
#include "textcodec/text_codec.h"

namespace msgrelay::cli {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"to", true, "NUMBER", "recipient: digits, with an optional leading + (required)"},
    {"text", true, "TEXT", "the message, UTF-8 (required)"},
    {"from", true, "SENDER", "sender: up to 20 digits or 11 letters and digits"},
    {"receipt", false, nullptr, "ask the SMSC for a delivery receipt"},
    {"route", true, "ID", "send over this route (a ModemN value or its RouteName)"},
};

// The longest address an SMSC takes (SMPP's destination_addr holds 20 characters).
constexpr size_t kMaxNumberDigits = 20;
constexpr size_t kMaxAlphanumericSender = 11;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlphanumeric(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A phone number: an optional "+", then digits; blanks between them are allowed, as people
// write numbers ("+44 7700 900001").
bool IsPhoneNumber(std::string_view value) {
    size_t digits = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (IsDigit(c)) {
            ++digits;
        } else if (!(c == ' ' && digits > 0) && !(c == '+' && i == 0)) {
            return false;
        }
    }
    return digits > 0 && digits <= kMaxNumberDigits;
}

bool IsSender(std::string_view value) {
    if (IsPhoneNumber(value)) {
        return true;
    }
    if (value.empty() || value.size() > kMaxAlphanumericSender) {
        return false;
    }
    for (const char c : value) {
        if (!IsAlphanumeric(c) && c != ' ') {
            return false;
        }
    }
    return true;
}

// Well-formed UTF-8: it comes back unchanged from UTF-16.
bool IsUtf8(std::string_view text) {
    return textcodec::Ucs2ToUtf8(textcodec::Utf8ToUcs2(text)) == text;
}

std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

int Refuse(const std::string& what) {
    fprintf(stderr, "msgrelay send: %s; nothing was queued\n", what.c_str());
    return kExitUsage;
}

}  // namespace

int RunSend(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kOptions, "", 0, 0, &status);
    if (!options) {
        return status;
    }
    const std::string to = options->Value("to").value_or("");
    const std::string text = options->Value("text").value_or("");
    const std::string from = options->Value("from").value_or("");
    const std::string route = options->Value("route").value_or("");
    if (!options->Has("to") || !options->Has("text")) {
        fprintf(stderr, "msgrelay send: --to and --text are required\n");
        PrintCommandUsage(stderr, "send", kOptions, "");
        return kExitUsage;
    }
    if (!IsPhoneNumber(to)) {
        return Refuse("--to '" + to + "' is not a phone number (digits, an optional leading +)");
    }
    if (text.empty()) {
        return Refuse("--text is empty");
    }
    if (!IsUtf8(text)) {
        return Refuse("--text is not valid UTF-8");
    }
    if (options->Has("from") && !IsSender(from)) {
        return Refuse("--from '" + from +
                      "' is not a sender (up to 20 digits, or up to 11 letters and digits)");
    }
    LoadGlobalSettings();
    if (options->Has("route") && !ValidateSMSCRoute(route)) {
        return Refuse("--route '" + route + "' is not a configured route (see msgrelay status)");
    }

    SmsMessage message;
    message.submittedBy = "msgrelay send";
    message.recipient = to;
    message.sender = from;
    message.data = text;
    message.smscRoute = route;
    if (options->Has("receipt")) {
        message.flags |= kSmsReceiptRequested;
    }
    const LongMessageKind kind =
        textcodec::RequiresUnicode(text) ? LongMessageKind::kUnicode : LongMessageKind::kGsmText;

    // The queue directory as the submission side chooses it: the route's own queue when one is
    // named, the overflow level once the directory holds MaxQDirEntries files.
    auto directory = GetQueueDirectory(route, {}, 0);
    if (directory) {
        const auto queued = platform::ListDirectory(*directory, "*.req").size();
        directory = GetQueueDirectory(route, {}, queued);
    }
    if (!directory) {
        return Refuse("the route name cannot name a queue directory");
    }
    const LongMessageWrite written = SegmentLongMessage(*directory, message, kind);
    if (!written.ok) {
        fprintf(stderr, "msgrelay send: the message could not be written to %s (see SMSDEBUG.LOG "
                        "with Debug=Yes)\n",
                directory->c_str());
        return kExitFailure;
    }
    for (const std::string& path : written.paths) {
        printf("%s\n", BaseName(path).c_str());
    }
    if (written.truncated) {
        fprintf(stderr, "msgrelay send: the text was cut to %zu segments\n", written.paths.size());
    }
    return kExitOk;
}

}  // namespace msgrelay::cli
