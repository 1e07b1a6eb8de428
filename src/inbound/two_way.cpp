/*
 * Runs one inbound message through two-way processing and turns what happens into a MessageOutcome
 * for the caller. ProcessTwoWay checks, in this order, for an MMS notification and for a segment
 * of a longer message, which is copied aside for later recombination. After decoding the payload
 * it takes the command table's choice, and RunCommand runs that command as a URL request, a mail
 * or a program. Any answer the command gives is queued back through BuildSMSReply. TwoWaySettings
 * is passed down to every step, and TwoWayWorker carries the HTTP connection that URL commands
 * reuse.
 */
#include "inbound/two_way.h"

#include <strings.h>

#include <vector>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "inbound/charset_convert.h"
#include "inbound/command_table.h"
#include "inbound/command_values.h"
#include "inbound/http_command.h"
#include "inbound/mail_command.h"
#include "inbound/payload_text.h"
#include "inbound/program_command.h"
#include "inbound/sar_segments.h"
#include "inbound/setting_keys.h"
#include "inbound/sms_reply.h"
#include "platform/files.h"
#include "servers/http_client/url_escape.h"
#include "store/activity_log_format.h"
#include "store/retry_error_detail.h"
#include "store/retry_settings.h"

namespace msgrelay::inbound {
namespace {

constexpr const char* kSource = "ThreadProcessInboundSMS";
constexpr uint16_t kMmsNotificationPort = 2948;
// Text length that marks a header-less message as a likely part of its sender's unnumbered group
// when USASegmentFix is on.
constexpr size_t kUnnumberedLength = 153;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The segment files of the unnumbered group of `sender`, by sequence (index 1..20).
std::vector<bool> UnnumberedSegments(std::string_view sender) {
    // Index 0 is unused so a sequence number indexes directly; sequences above kUnnumberedTotal
    // are ignored.
    std::vector<bool> present(kUnnumberedTotal + 1, false);
    // The pattern only narrows the listing; each name is still parsed and must carry
    // kUnnumberedReference to count.
    const std::string prefix = SafeSenderName(sender) + "-10000-20-";
    for (const std::string& name : platform::ListDirectory(InboundSmsDirectory(), prefix + "*")) {
        if (const auto parsed = ParseSarFileName(name);
            parsed && parsed->reference == kUnnumberedReference &&
            parsed->sequence <= kUnnumberedTotal) {
            present[parsed->sequence] = true;
        }
    }
    return present;
}

// The segment a message is, when it is one: from its header, or (USASegmentFix) as the next
// part of its sender's unnumbered group.
std::optional<UdhInfo> SegmentOf(const SmsMessage& message, const TwoWaySettings& settings) {
    const UdhInfo udh = ScanUdh(message.udh);
    if (udh.IsSegment()) {
        return udh;
    }
    // The guess applies only to plain text: a message with any header, or a binary one, is never
    // made an unnumbered segment.
    if (!settings.usaSegmentFix || !message.udh.empty() || message.binary) {
        return std::nullopt;
    }
    const std::vector<bool> present = UnnumberedSegments(message.sender);
    bool waiting = false;
    for (unsigned n = 1; n <= kUnnumberedTotal; ++n) {
        waiting = waiting || present[n];
    }
    // A message joins the group when it has exactly kUnnumberedLength characters, or, whatever its
    // length, when parts from the same sender are already waiting.
    if (message.data.size() != kUnnumberedLength && !waiting) {
        return std::nullopt;
    }
    // The message takes the lowest sequence not yet on disk. Example: with files for sequences 1
    // and 2 present, the message becomes sequence 3 of kUnnumberedTotal.
    for (unsigned n = 1; n <= kUnnumberedTotal; ++n) {
        if (!present[n]) {
            UdhInfo next;
            next.concatenated = true;
            next.reference = kUnnumberedReference;
            next.total = kUnnumberedTotal;
            next.sequence = n;
            return next;
        }
    }
    return std::nullopt;  // the group is full: the message stands alone
}

// Copies the inbound file, as it is, to its segment file in the inbound directory.
MessageOutcome SetAside(const SmsMessage& message, const UdhInfo& segment,
                        const InboundFileRef& file) {
    DebugLogF("Debug", "SAR Segment Reference = %X, Count = %u, Current = %u", segment.reference,
              segment.total, segment.sequence);
    // The content is read through the claimed descriptor, not reopened by path, and written whole
    // under a name built from sender, reference, total and sequence, so the same segment arriving
    // again replaces its file.
    const std::optional<std::string> content = ReadWholeOpenFile(file.fd);
    const std::string name =
        SarFileName(message.sender, segment.reference, segment.total, segment.sequence);
    if (!content ||
        platform::ReplaceFileAtomically(InboundSmsDirectory() + name, MessagePart(*content)) != 0) {
        // A failed read and a failed write both leave the inbound file to be retried.
        return {MessageResult::kRetry, "Segment file cannot be created"};
    }
    return {MessageResult::kSetAside, {}};
}

// The texts of the values in ReceiveSMSCharset, for a URL whose server reads that set.
void ConvertValues(CommandValues& values, std::string_view charset) {
    DebugLogF(kSource, "Converting character set for received SMS message to %.*s",
              static_cast<int>(charset.size()), charset.data());
    // Only these four values are converted; a value whose conversion fails keeps its UTF-8 text.
    for (std::string* text : {&values.sender, &values.recipient, &values.text, &values.serviceType}) {
        if (auto converted = FromUtf8(*text, charset)) {
            *text = std::move(*converted);
        }
    }
}

// The message's SMPP options that [SMPPOptions] names, as URL parameters.
std::string OptionParameters(std::string_view options) {
    std::string query;
    while (!options.empty()) {
        const size_t end = options.find(';');
        std::string_view item = options.substr(0, end);
        options = end == std::string_view::npos ? std::string_view{} : options.substr(end + 1);
        // Only leading blanks are removed; trailing ones stay in the value and are escaped with
        // it.
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        constexpr std::string_view kPrefix = "SMPPOption_";
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos || !StartsWithNoCase(item, kPrefix)) {
            continue;
        }
        const std::string_view name = item.substr(kPrefix.size(), equals - kPrefix.size());
        // An option is passed only when the [SMPPOptions] section has a non-empty entry for its
        // name. Example: "SMPPOption_foo=a b" with such an entry adds "&foo=" followed by the
        // escaped "a b".
        if (name.empty() || SmsIniString("SMPPOptions", name).empty()) {
            continue;
        }
        query += "&" + http_client::UrlEscape(name) + "=" +
                 http_client::UrlEscape(item.substr(equals + 1));
    }
    return query;
}

CommandOutcome RunCommand(const CommandEntry& entry, const SmsMessage& message,
                          const InboundFileRef& file, const TwoWaySettings& settings,
                          TwoWayWorker& worker) {
    CommandValues values = ValuesOfMessage(message, file.name, file.modified);
    const std::string& command = entry.command;
    if (StartsWithNoCase(command, "http://") || StartsWithNoCase(command, "https://")) {
        // Conversion applies to URL commands only, and happens before the placeholders are filled,
        // so the request carries the values in ReceiveSMSCharset.
        if (NeedsConversion(settings.charset)) {
            ConvertValues(values, settings.charset);
        }
        // The selected SMPP options are appended as extra query parameters after the placeholders
        // have been substituted.
        const std::string url = CommandForUrl(command, values) + OptionParameters(message.smppOptions);
        DebugLogF("GetProgramToExecute", "Executing %s", url.c_str());
        return RunHttpCommand(url, entry.outputIsReply, settings.proxy, settings.charset,
                              worker.connection);
    }
    if (StartsWithNoCase(command, "mailto:")) {
        const std::string_view text = message.data;
        const std::string defaultSubject = "SMS from " + message.sender;
        std::optional<MailRequest> mail;
        // Whole-command, case-insensitive match: only the bare @@SMSPREFIX@@ form takes the
        // address from the text's first word.
        if (strcasecmp(command.c_str(), "mailto:@@SMSPREFIX@@") == 0) {
            // The first word is the address; the rest of the text is the mail.
            CommandValues wordOnly;
            // Only the text is filled in, so the address is expanded from the text alone.
            wordOnly.text = values.text;
            std::string rest(text.substr(FirstWord(text).size()));
            // Blanks after the first word are dropped, so the mail body starts at the next word.
            rest.erase(0, rest.find_first_not_of(' '));
            mail = ParseMailto(CommandForUrl(command, wordOnly), rest, defaultSubject);
        } else {
            mail = ParseMailto(CommandForUrl(command, values), text, defaultSubject);
        }
        // A command ParseMailto cannot read counts as failed, which ProcessTwoWay turns into a
        // retry.
        if (!mail) {
            return {CommandStatus::kFailed, std::nullopt, "Not a mailto command"};
        }
        DebugLogF("GetProgramToExecute", "Executing mailto:%s", mail->to.c_str());
        return RunMailCommand(*mail);
    }
    // Anything that is neither a URL nor a mailto is a program; the joined argv serves only the
    // log line.
    const std::vector<std::string> argv = CommandForProgram(command, values);
    std::string shown;
    for (const std::string& arg : argv) {
        shown += (shown.empty() ? "" : " ") + arg;
    }
    DebugLogF("GetProgramToExecute", "Executing %s", shown.c_str());
    return RunProgramCommand(argv, entry.outputIsReply);
}

}  // namespace

TwoWaySettings TwoWaySettings::Read() {
    const SmsIniBatch batch;
    TwoWaySettings s;
    s.proxy = GatewaySetting(InboundKey("2WayProxy"));
    s.replySameServer = IsTrueSetting(GatewaySetting(InboundKey("2WayReplySameServer")));
    s.copyOptions = GatewaySetting(InboundKey("2WayReplyCopySMPPOptions"));
    s.usaSegmentFix = IsTrueSetting(GatewaySetting(InboundKey("USASegmentFix")));
    s.charset = GatewaySetting(InboundKey("ReceiveSMSCharset"));
    return s;
}

MessageOutcome ProcessTwoWay(SmsMessage& message, const InboundFileRef& file,
                             const TwoWaySettings& settings, TwoWayWorker& worker) {
    // The port is taken from the header as received, before the segment check; the notification is
    // left unhandled only when its receiving route has ReceiveMMS on.
    const UdhInfo udh = ScanUdh(message.udh);
    if (udh.destinationPort == kMmsNotificationPort &&
        IsTrueSetting(RouteSetting(message.modemName, InboundKey("ReceiveMMS")))) {
        // MMS retrieval takes MMS notifications; without it the message is kept as it came.
        DebugLogF(kSource, "MMS notification %s kept: MMS retrieval is not available",
                  file.name.c_str());
        return {MessageResult::kUnhandled, {}};
    }
    // Segments are copied before the payload is decoded, so the ".SAR" file keeps the inbound
    // file's content as it came.
    if (const std::optional<UdhInfo> segment = SegmentOf(message, settings)) {
        return SetAside(message, *segment, file);
    }
    DecodeTextPayload(message);

    // The command is chosen from the decoded text, the recipient and the binary flag; no match
    // leaves the message unhandled.
    const std::optional<CommandEntry> entry =
        ChooseCommand(LoadCommandTable(), message.data, message.recipient, message.binary);
    if (!entry) {
        return {MessageResult::kUnhandled, {}};
    }
    const CommandOutcome outcome = RunCommand(*entry, message, file, settings, worker);
    if (outcome.reply) {
        // An empty route lets the reply take any route; with 2WayReplySameServer it goes back over
        // the modem that received the message.
        const std::string route = settings.replySameServer ? message.modemName : std::string();
        const std::string options = ReplySmppOptions(message.smppOptions, settings.copyOptions);
        // A reply that cannot be queued turns only a handled command into a retry; for every other
        // status the result below stands.
        if (!BuildSMSReply(message, route, *outcome.reply, options, file.name) &&
            outcome.status == CommandStatus::kHandled) {
            return {MessageResult::kRetry, "Reply cannot be queued"};
        }
    }
    switch (outcome.status) {
        case CommandStatus::kHandled:
            return {MessageResult::kHandled, {}};
        case CommandStatus::kFailed:
            return {MessageResult::kRetry, outcome.error};
        case CommandStatus::kNoAnswer:
            return {MessageResult::kRetryNoLimit, outcome.error};
        // This status falls out of the switch to the give-up result, which archives the file as
        // ".BAD" at once.
        case CommandStatus::kRefusedOnce:
            break;
    }
    return {MessageResult::kGiveUp, outcome.error};
}

}  // namespace msgrelay::inbound
