/*
 * Puts one submission into the outbound queue in four steps. QueueSubmission splits the content
 * once, passes the account gates unless the job is a simulated inbound message, and runs the
 * beforeWriting hook. It then applies any changes from the accounting service's pre-authorisation
 * to a copy of the job and hands the job to WriteAdmitted. WriteAdmitted writes one bulk job or
 * each recipient's files, then logs and counts what was written, charges it and wakes the route or
 * delay threads. The split, the segment layout and the AccountAdmission travel down this path, so
 * the charge matches exactly the files written.
 */
#include "servers/submission/queue_submission.h"

#include <cstdio>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/route_wake.h"
#include "core/settings.h"
#include "inbound/process_inbound.h"
#include "servers/submission/bulk_job.h"
#include "servers/submission/held_files.h"
#include "servers/submission/setting_keys.h"
#include "store/activity_log.h"
#include "store/ini_form_writer.h"
#include "store/staging_wake.h"
#include "store/stat_counters.h"
#include "textcodec/text_codec.h"

namespace msgrelay::submission {
namespace {

constexpr const char* kSource = "ThreadProcessConnection";

// Drops everything up to the last '/' and from the last '.', so "/q/R1/ab12.req" gives "ab12".
// With no '/' or no '.', rfind gives npos, and the whole name is kept on that side.
std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

// Takes two hex digits per octet: "4F20" gives two octets. A trailing odd digit is skipped because
// the loop needs i + 1 in range. Any character HexDigitValue rates below zero rejects the whole
// content.
std::optional<std::string> HexToOctets(std::string_view hex) {
    std::string octets;
    octets.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = textcodec::HexDigitValue(hex[i]);
        const int low = textcodec::HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        octets += static_cast<char>(high << 4 | low);
    }
    return octets;
}

// The content in the form SplitLongMessage takes: octets for binary, else as encoded.
std::optional<std::string> SplitInput(const EncodedContent& content) {
    // Binary content arrives as hex text. When it cannot be converted, QueueSubmission answers
    // kInvalidContent with kBadBinaryText.
    if (content.kind == LongMessageKind::kBinary) {
        return HexToOctets(content.content);
    }
    return content.content;
}

// The job's extra keys in request order, written through IniFormWriter. WriteAdmitted sets the
// result as the trailer of every file.
std::string Trailer(const std::vector<std::pair<std::string, std::string>>& keys) {
    IniFormWriter writer;
    for (const auto& [name, value] : keys) {
        writer.Add(name, value);
    }
    return writer.Take();
}

// What file `sequence` (from 0) of a recipient holds, as the split gave it to the writer.
LogContent ContentForLog(const LongMessageSplit& split, const SegmentLayout& layout,
                         uint8_t reference, size_t sequence, uint8_t pid) {
    // Rebuilds the UDH the writer gave file `sequence`. For a segmented split it is a
    // concatenation header numbered from 1, so sequence 1 of 3 segments is part 2 of 3. An
    // unsegmented split keeps its own UDH.
    LogContent content;
    content.binary = split.binary;
    content.pid = pid;
    content.dcs = split.dcs;
    // A sequence past the segments leaves the data empty rather than reading out of range.
    if (sequence < split.segments.size()) {
        content.data = split.segments[sequence].data;
    }
    content.udh = split.segmented
                      ? ConcatenationUdh(layout.concatRef16Bit, reference,
                                         static_cast<unsigned>(split.segments.size()),
                                         static_cast<unsigned>(sequence + 1), split.ownElementsHex)
                      : split.udh;
    return content;
}

// A simulated inbound message for the inbound threads, one file per recipient; its path, or
// empty when it was not stored.
std::string QueueInbound(const SubmissionToQueue& job, const std::string& recipient) {
    // Each recipient becomes its own simulated inbound message, handed to ProcessInboundSMS with
    // the job's route, sender and options.
    inbound::InboundSms in;
    in.route = job.message.smscRoute;
    in.sender = job.message.sender;
    in.recipient = recipient;
    in.udh = job.content.udh;
    in.pid = job.message.pid;
    in.dcs = job.content.dcs;
    in.flags = job.message.flags;
    // Anything but GSM text and Unicode counts as binary. Septets are the exception below: they
    // are turned into UTF-8 and then marked as text.
    in.binary = job.content.kind != LongMessageKind::kGsmText &&
                job.content.kind != LongMessageKind::kUnicode;
    in.data = job.content.kind == LongMessageKind::kSeptets
                  ? textcodec::GsmToUtf8(job.content.content)
                  : job.content.content;
    if (job.content.kind == LongMessageKind::kSeptets) {
        in.binary = false;
    }
    in.receiptMessageId = job.message.receiptMessageId;
    in.serviceType = job.message.serviceType;
    in.smppOptions = job.message.smppOptions;
    std::string extra;
    // A local user is passed as the extra line RouteToLocalUser=<user>.
    if (!job.message.localUser.empty()) {
        extra = "RouteToLocalUser=" + job.message.localUser;
    }
    const inbound::InboundResult stored = inbound::ProcessInboundSMS(in, extra);
    // Refused by the accounting service or not written: the recipient is reported as failed.
    return stored.disposition == inbound::InboundDisposition::kStored ? stored.path : std::string();
}

// One bulk job carries every recipient. A concatenation reference is drawn only when the message
// is segmented; otherwise it is 0. If the job cannot be written, every recipient is failed and
// nothing is charged or woken.
QueueResult QueueBulk(const SubmissionToQueue& job, const LongMessageSplit& split,
                      const SegmentLayout& layout, const std::string& trailer,
                      accounts::AccountAdmission& admission) {
    QueueResult result;
    result.segments = static_cast<unsigned>(split.segments.size());
    BulkJob bulk;
    bulk.message = job.message;
    bulk.split = split;
    bulk.reference = split.segmented ? ProcessReferenceCounter().Next() : 0;
    bulk.recipients = job.recipients;
    bulk.routes = job.recipientRoutes;
    bulk.delay = job.delay;
    bulk.trailer = trailer;
    const auto name = WriteBulkJob(bulk, layout.concatRef16Bit);
    if (!name) {
        result.outcome = QueueOutcome::kNotQueued;
        result.failedRecipients = job.recipients;
        return result;
    }
    result.outcome = QueueOutcome::kQueued;
    result.bulkRecipients = static_cast<unsigned>(job.recipients.size());
    // The single entry names the job, gives "<n> recipients" as its recipient text and points into
    // the bulk queue directory.
    result.files.push_back({*name, std::to_string(job.recipients.size()) + " recipients",
                            BulkQueueDirectory() + *name});
    if (job.inGateway) {
        WebLogEntry web;
        web.submitterAddress = job.message.submittedBy;
        web.user = job.message.submitUser;
        web.messageId = *name;
        web.recipient = result.files.back().recipient;
        web.sender = job.message.sender;
        // A single web log line covers the whole job, with the content of its first segment.
        web.content = ContentForLog(split, layout, bulk.reference, 0, job.message.pid);
        LogWeb(web);
        // Counts recipients times segments, so 500 recipients of a 3-segment text add 1500.
        CountEvent(kSmsSubmitCounter,
                   static_cast<uint32_t>(job.recipients.size() * result.segments));
    }
    // Charges the whole list at once, because the bulk job holds every recipient.
    admission.RecordAllQueued();
    NotifyBulkQueue();
    return result;
}

// The job as the accounting service's pre-authorisation changed it.
SubmissionToQueue WithChanges(const SubmissionToQueue& job, const AccountingChanges& changes) {
    // Pairs changes with recipients by index up to the shorter list. An unset entry keeps its
    // recipient, and change entries beyond the recipient list are ignored.
    SubmissionToQueue changed = job;
    for (size_t i = 0; i < changed.recipients.size() && i < changes.recipients.size(); ++i) {
        if (changes.recipients[i]) {
            changed.recipients[i] = *changes.recipients[i];
        }
    }
    ApplyChanges(changes, changes.recipients.size(), changed.message);
    return changed;
}

// Declared here because QueueSubmission calls it before its definition in the later anonymous
// namespace.
QueueResult WriteAdmitted(const SubmissionToQueue& job, const LongMessageSplit& split,
                          const SegmentLayout& layout, accounts::AccountAdmission& admission,
                          QueueResult result);

}  // namespace

// Reads a comma list and parses each field with strtoul from its start. Values outside 1 to 255
// are dropped, including the 0 that a non-numeric field gives. "1, 3,x,300" yields 1 and 3.
std::vector<unsigned> ConfiguredShiftTables() {
    std::vector<unsigned> languages;
    const std::string list = GatewaySetting(SubmissionKey("ShiftTables"), {}, 1024);
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) {
            end = list.size();
        }
        const unsigned long value = strtoul(list.c_str() + at, nullptr, 10);
        if (value >= 1 && value <= 255) {
            languages.push_back(static_cast<unsigned>(value));
        }
        at = end + 1;
    }
    return languages;
}

// Segmentation wins over binary: a segmented binary message is logged as "LongText".
std::string_view LoggedMessageType(bool binary, bool segmented) {
    if (segmented) {
        return "LongText";
    }
    return binary ? "Binary" : "Text";
}

QueueResult QueueSubmission(const SubmissionToQueue& job) {
    QueueResult result;
    const auto settings = Settings();
    // The layout from the settings is read once. It drives both the split and the concatenation
    // headers rebuilt for the logs.
    const SegmentLayout layout = SegmentLayout::FromSettings(*settings);

    // 1. Segments, once for every recipient.
    const auto input = SplitInput(job.content);
    if (!input) {
        result.outcome = QueueOutcome::kInvalidContent;
        result.errorText = std::string(kBadBinaryText);
        return result;
    }
    // The split is allowed one segment past the limit, so content that is too long shows up as
    // more than kMaxSubmissionSegments at the check below.
    const LongMessageSplit split =
        SplitLongMessage(*input, job.content.kind, job.content.dcs, job.content.udh, layout,
                         kMaxSubmissionSegments + 1);
    if (!split.valid) {
        result.outcome = QueueOutcome::kInvalidContent;
        result.errorText = std::string(kBadUdhText);
        return result;
    }
    result.segments = static_cast<unsigned>(split.segments.size());
    if (result.segments > kMaxSubmissionSegments) {
        result.outcome = QueueOutcome::kTooLong;
        char text[128];
        snprintf(text, sizeof text, "Message too long (more than %u segments); nothing was queued.",
                 kMaxSubmissionSegments);
        result.errorText = text;
        return result;
    }
    // With no recipients, the result keeps its default kNotQueued outcome and the segment count,
    // and no gate is asked or charged.
    if (job.recipients.empty()) {
        return result;
    }

    // 2. The account gates.
    accounts::AccountAdmission admission;
    AccountingChanges changes;
    // A simulated inbound job skips the gates, so `admission` stays default-constructed for the
    // rest of the path.
    if (!job.inbound) {
        const auto recipients = static_cast<unsigned>(job.recipients.size());
        std::function<accounts::PreAuthorisation()> preAuthorise;
        if (job.preAuthorise) {
            // The gates ask for recipients times segments messages, so 4 recipients of a 2-segment
            // text ask for 8. The lambda refers to `job` and `changes`, so the service's changes
            // land in this call's `changes`.
            preAuthorise = [&job, &changes, messages = recipients * result.segments] {
                return job.preAuthorise(messages, &changes);
            };
        }
        admission = accounts::AccountAdmission::Check(
            {job.message.submitUser, recipients, result.segments, std::move(preAuthorise)});
        if (!admission.Admitted()) {
            DebugLog("MessageAccountingReject", admission.ErrorText());
            result.outcome = QueueOutcome::kRefused;
            result.errorText = admission.ErrorText();
            result.refusal = admission.Refusal();
            result.accountingStatus = admission.AccountingStatus();
            return result;
        }
    }
    // The hook runs only after admission. Returning false fails every recipient without writing a
    // file or recording a charge.
    if (job.beforeWriting && !job.beforeWriting()) {
        result.outcome = QueueOutcome::kNotQueued;
        result.failedRecipients = job.recipients;
        return result;
    }
    // Changes are applied to a copy, so the caller's job is never altered.
    if (changes.Any()) {
        return WriteAdmitted(WithChanges(job, changes), split, layout, admission,
                             std::move(result));
    }
    return WriteAdmitted(job, split, layout, admission, std::move(result));
}

namespace {

QueueResult WriteAdmitted(const SubmissionToQueue& job, const LongMessageSplit& split,
                          const SegmentLayout& layout, accounts::AccountAdmission& admission,
                          QueueResult result) {
    const auto settings = Settings();

    // 3. The files: a bulk job for a list too long for one queue directory.
    LongMessageSources sources = job.sources;
    sources.trailer = Trailer(job.extraKeys);
    // Bulk mode needs EnableBulkQ, a positive MaxQDirEntries and more recipients than that limit.
    // With a limit of 1000, 1001 recipients go to a bulk job and 1000 do not.
    if (!job.inbound && settings->enableBulkQ && settings->maxQDirEntries > 0 &&
        job.recipients.size() > static_cast<size_t>(settings->maxQDirEntries)) {
        return QueueBulk(job, split, layout, sources.trailer, admission);
    }
    // With accounting notification on, files are first written into the held subdirectory, and
    // ReleaseHeldFiles moves them into the queue.
    const bool notifies = NotifiesAccounting(job);
    // Per recipient, how many files were written (0 when it failed) and the concatenation
    // reference used. The logging loop and RecordQueued both read these.
    std::vector<unsigned> filesPerRecipient(job.recipients.size(), 0);
    std::vector<uint8_t> references(job.recipients.size(), 0);
    // An account's files move to its overflow directories once it has MaxQDirEntries queued.
    const accounts::UserCacheEntry* entry = admission.Entry();
    // Read once before the loop, so every recipient sees the same count. It is 0 when there is no
    // account entry, for example for inbound jobs.
    const unsigned long accountQueued = entry != nullptr ? entry->queuedLastPass.load() : 0;
    for (size_t i = 0; i < job.recipients.size(); ++i) {
        const std::string& recipient = job.recipients[i];
        if (job.inbound) {
            // Each stored inbound message is one file, named after its path.
            const std::string path = QueueInbound(job, recipient);
            if (path.empty()) {
                result.failedRecipients.push_back(recipient);
                continue;
            }
            result.files.push_back({BaseName(path), recipient, path});
            filesPerRecipient[i] = 1;
            continue;
        }
        SmsMessage message = job.message;
        message.recipient = recipient;
        // The job's per-recipient route applies first, and a route from the admission overrides
        // it.
        if (i < job.recipientRoutes.size() && !job.recipientRoutes[i].empty()) {
            message.smscRoute = job.recipientRoutes[i];
        }
        if (const std::string_view chosen = admission.RecipientRoute(i); !chosen.empty()) {
            message.smscRoute = std::string(chosen);  // the accounting service decides
        }
        message.data = job.content.content;
        message.udh = job.content.udh;
        message.dcs = job.content.dcs;
        message.binary = job.content.kind == LongMessageKind::kBinary;
        const std::string account = settings->separateUserQueues ? message.submitUser : "";
        // When no directory is given, SegmentLongMessage is not called and `written` keeps its
        // default, which leaves the recipient failed below.
        const auto directory = GetQueueDirectory(message.smscRoute, account, accountQueued,
                                                 job.delay ? &*job.delay : nullptr);
        LongMessageWrite written;
        if (directory) {
            written =
                SegmentLongMessage(notifies ? *directory + std::string(kHeldDirectory) : *directory,
                                   message, job.content.kind, kMaxSubmissionSegments, sources);
        }
        std::optional<std::vector<QueuedFile>> files;
        if (written.ok && notifies) {
            // ReleaseHeldFiles returns the files that were moved; a nullopt fails this recipient.
            files = ReleaseHeldFiles(job, message, *directory, accountQueued, written.paths);
        } else if (written.ok) {
            files.emplace();
            for (std::string& path : written.paths) {
                files->push_back({BaseName(path), recipient, std::move(path)});
            }
        }
        if (!files) {
            DebugLogF(kSource, "Message for %s could not be queued", recipient.c_str());
            result.failedRecipients.push_back(recipient);
            continue;
        }
        filesPerRecipient[i] = static_cast<unsigned>(files->size());
        references[i] = written.reference;
        for (QueuedFile& file : *files) {
            result.files.push_back(std::move(file));
        }
    }
    // When no file was written at all, nothing is logged, counted, charged or woken.
    if (result.files.empty()) {
        result.outcome = QueueOutcome::kNotQueued;
        return result;
    }
    result.outcome =
        result.failedRecipients.empty() ? QueueOutcome::kQueued : QueueOutcome::kPartlyQueued;

    // 4. Logs, counters and the charge, for what was written; then the route threads waiting
    // idle are woken (a delayed message is not due yet: they find it when it is).
    size_t recipientIndex = 0;
    size_t fileInRecipient = 0;
    for (const QueuedFile& file : result.files) {
        // A command run beside the gateway writes no activity log lines.
        if (!job.inGateway) {
            break;
        }
        while (recipientIndex < filesPerRecipient.size() &&
               fileInRecipient >= filesPerRecipient[recipientIndex]) {
            ++recipientIndex;
            fileInRecipient = 0;
        }
        ++fileInRecipient;
        const size_t sequence = fileInRecipient - 1;
        WebLogEntry web;
        web.submitterAddress = job.message.submittedBy;
        web.user = job.message.submitUser;
        web.messageId = file.messageId;
        web.recipient = file.recipient;
        web.sender = job.message.sender;
        // Each recipient's own reference rebuilds its concatenation header, because the writer may
        // give each recipient its own reference.
        web.content =
            ContentForLog(split, layout, references[recipientIndex], sequence, job.message.pid);
        if (settings->debug) {
            DebugLogF(kSource, "Queued %s message %s for %s",
                      std::string(LoggedMessageType(split.binary, split.segmented)).c_str(),
                      file.messageId.c_str(), file.recipient.c_str());
        }
        LogWeb(web);
        // Only a submission made under an account gets an account activity line.
        if (!job.message.submitUser.empty()) {
            UserLogEntry user;
            user.user = job.message.submitUser;
            user.operation = "SMSSubmit";
            user.recipient = file.recipient;
            user.submitter = job.message.submittedBy;
            user.messageId = file.messageId;
            user.sender = job.message.sender;
            user.content = web.content;
            LogUser(user);
        }
    }
    // A send time of this minute or earlier went straight into the queue: only the files in
    // the delay queue wait for the delay thread (which counts them when it moves them).
    const std::string delayQueue = QueueDirectory() + "DELAYQ/";
    size_t delayed = 0;
    for (const QueuedFile& file : result.files) {
        delayed += file.path.starts_with(delayQueue) ? 1 : 0;
    }
    const size_t queuedNow = result.files.size() - delayed;
    if (!job.inbound && job.inGateway) {
        // The submit counter counts every file, while the queue size counter counts only the files
        // already in a route queue.
        CountEvent(kSmsSubmitCounter, static_cast<uint32_t>(result.files.size()));
        if (queuedNow > 0) {
            CountEvent(kSmsQSizeCounter, static_cast<uint32_t>(queuedNow));
        }
    }
    if (!job.inbound) {
        // The charge follows the per-recipient file counts, so a failed recipient with 0 files
        // costs nothing.
        admission.RecordQueued(filesPerRecipient);
        if (queuedNow > 0) {
            NotifyRouteThreads();
        }
        if (delayed > 0) {
            NotifyDelayQueue();
        }
    }
    return result;
}

}  // namespace
}  // namespace msgrelay::submission
