// msgrelay send: queues one text message through the submission path every interface shares
// (servers/submission/queue_submission.h): the same text encoding (GSM, national shift tables,
// UCS-2), the same segments, the same files and activity log lines as a web submission. Every
// value is checked first; nothing is written when one is wrong.
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/option_parser.h"
#include "core/directories.h"
#include "core/settings.h"
#include "routing/route_list.h"
#include "servers/submission/queue_submission.h"
#include "servers/submission/text_conversion.h"
#include "store/sms_message.h"
#include "textcodec/text_codec.h"

namespace msgrelay::cli {
namespace {

const std::vector<CommandOption> kOptions = {
    {"to", true, "NUMBER", "recipient: digits, with an optional leading + (required)"},
    {"text", true, "TEXT", "the message, UTF-8 (required)"},
    {"from", true, "SENDER", "sender: up to 20 digits or 11 letters and digits"},
    {"receipt", false, nullptr, "ask the SMSC for a delivery receipt"},
    {"route", true, "ID", "send over this route (a ModemN value or its RouteName)"},
};

// The longest address an SMSC takes (SMPP's destination_addr holds 20 characters).
constexpr size_t kMaxNumberDigits = 20;
// The longest alphanumeric sender accepted by IsSender.
constexpr size_t kMaxAlphanumericSender = 11;

// Accepts ASCII digits only; IsAlphanumeric builds on it with ASCII letters.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlphanumeric(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A phone number: an optional "+", then digits; blanks between them are allowed, as people
// write numbers ("+44 7700 900001").
bool IsPhoneNumber(std::string_view value) {
    // Example: "+44 7700 900001" has 12 digits and passes. " 123" fails because a blank comes
    // before any digit, "1+2" fails because + is allowed only at index 0, and "+" alone fails with
    // no digits. A trailing blank is accepted.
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
    // A phone number is accepted first. Otherwise the sender must be 1 to 11 letters, digits or
    // blanks, and "+" is refused on this path.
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
    // The text is accepted only when converting it to UCS-2 and back gives the same bytes.
    return textcodec::Ucs2ToUtf8(textcodec::Utf8ToUcs2(text)) == text;
}

int Refuse(const std::string& what) {
    fprintf(stderr, "msgrelay send: %s; nothing was queued\n", what.c_str());
    // Every refusal is a usage error, and it exits before anything is queued.
    return kExitUsage;
}

}  // namespace

int RunSend(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, kOptions, "", 0, 0, &status);
    if (!options) {
        return status;
    }
    // Missing options read as empty strings. Has() is what tells an absent option from a given but
    // empty one.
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
    // An empty text is refused even though --text was given.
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
    // Global settings are loaded only after the argument checks, so malformed input is refused
    // without reading them. The route check below and the shift tables depend on them.
    LoadGlobalSettings();
    if (options->Has("route") && !ValidateSMSCRoute(route)) {
        return Refuse("--route '" + route + "' is not a configured route (see msgrelay status)");
    }

    submission::SubmissionToQueue job;
    job.message.submittedBy = "msgrelay send";
    job.message.sender = from;
    job.message.smscRoute = route;
    if (options->Has("receipt")) {
        job.message.flags |= kSmsReceiptRequested;
    }
    job.recipients = {to};
    // Marks the job as coming from outside the gateway process.
    job.inGateway = false;
    submission::ContentRequest content;
    content.text = text;
    content.shiftTables = submission::ConfiguredShiftTables();
    std::string error;
    // An encoding error is refused with the encoder's own text, so nothing has been written at
    // that point.
    const auto encoded = submission::EncodeContent(content, &error);
    if (!encoded) {
        return Refuse(error);
    }
    job.content = *encoded;
    const submission::QueueResult result = submission::QueueSubmission(job);
    // Content that is too long or invalid counts as a usage error. Any other outcome that is not
    // kQueued exits with kExitFailure.
    if (result.outcome == submission::QueueOutcome::kTooLong ||
        result.outcome == submission::QueueOutcome::kInvalidContent) {
        return Refuse(result.errorText);
    }
    if (result.outcome != submission::QueueOutcome::kQueued) {
        fprintf(stderr,
                "msgrelay send: the message could not be queued (see SMSDEBUG.LOG with "
                "Debug=Yes)\n");
        return kExitFailure;
    }
    // Prints one message id per file that the submission wrote.
    for (const submission::QueuedFile& file : result.files) {
        printf("%s\n", file.messageId.c_str());
    }
    return kExitOk;
}

}  // namespace msgrelay::cli
