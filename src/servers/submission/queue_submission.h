// Queueing one submission: the one path by which the HTTP submission, `msgrelay send` and the
// SMPP server put a message for one or more recipients into the outbound queue.
//
//     SubmissionToQueue job;            // the message, its encoded content, the recipients
//     QueueResult result = QueueSubmission(job);
//     switch (result.outcome) { ... }  // answer the submitter from it
//
// In order:
//   1. the content is split into segments once (the long-message rules of the settings); a
//      text that needs more than kMaxSubmissionSegments segments is refused whole, never cut;
//   2. the account gates (accounts/account_gates.h) for recipients x segments messages, unless
//      the job is a simulated inbound message; a refusal queues nothing; what the accounting
//      service's pre-authorisation changed (SMSAccountingAllowChanges: recipients, sender,
//      service type, validity, SMPP options) is what is written; then the job's
//      `beforeWriting` hook (the SMPP server waits out the account's pacing there);
//   3. with EnableBulkQ and more recipients than MaxQDirEntries, one bulk job (bulk_job.h);
//      otherwise for every recipient, one queue file, or one segment file per segment, through the
//      one long-message writer (routing/segment_writer.h): a recipient's segments are written all
//      or none, under names no other message can hold. When the accounting service hears of
//      each file ("SMSSend"), the files are written where no route sees them, the service is
//      told of each, what its reply changes (recipient, sender, service type, validity, options,
//      route) is written into the file, and only then is the file moved into its queue;
//   4. for every file written: the web and account activity log lines and the counters; then the
//      charge and the quota for what was written.
// A recipient whose files could not be written is reported in `failedRecipients` and is not
// charged; the others stay queued.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_gates.h"
#include "core/directories.h"
#include "routing/segment_writer.h"
#include "servers/submission/accounting_seam.h"
#include "servers/submission/text_conversion.h"
#include "store/sms_message.h"

namespace msgrelay::submission {

// The most segments one message is split into.
inline constexpr unsigned kMaxSubmissionSegments = 100;

struct SubmissionToQueue {
    // Every field of the files but the recipient and the content: sender, SubmittedBy,
    // SubmitUser, flags, validity, service type, SMPP options, SMSC route, local user, ...
    SmsMessage message;
    EncodedContent content;
    std::vector<std::string> recipients;
    // Per recipient, the route chosen for it (by the accounting service); an empty or missing
    // entry takes message.smscRoute.
    std::vector<std::string> recipientRoutes;
    // A simulated inbound message: written to the inbound directory for the inbound threads,
    // without gates or charges.
    bool inbound = false;
    std::optional<SendTime> delay;
    // Extra parameters copied into every file (name, value).
    std::vector<std::pair<std::string, std::string>> extraKeys;
    // Gate 2 (accounting_seam.h); empty when no accounting service is connected.
    PreAuthoriser preAuthorise;
    // Runs once the gates admitted the submission, before any file is written; false abandons
    // it (kNotQueued: nothing written, nothing charged). Empty: go straight on.
    std::function<bool()> beforeWriting;
    // Files are named and written through these; empty members take the process-wide ones.
    LongMessageSources sources;
    // False for a command run beside the gateway (`msgrelay send`): the statistics counters and
    // the web activity log belong to the gateway process. The command's counts would overwrite
    // the gateway's counter blocks (it counts the queue again at its next start), and the log's
    // console echo would mix with the command's own output.
    bool inGateway = true;
};

enum class QueueOutcome {
    kQueued,          // every recipient's files were written
    kPartlyQueued,    // some recipients' files were written, `failedRecipients` were not
    kNotQueued,       // no file could be written
    kRefused,         // an account gate refused: `errorText`
    kTooLong,         // more than kMaxSubmissionSegments segments: `errorText`
    kInvalidContent,  // the content cannot be split (a UDH whose length octet is wrong)
};

struct QueuedFile {
    std::string messageId;  // the file name without directory and extension
    std::string recipient;
    std::string path;
};

struct QueueResult {
    QueueOutcome outcome = QueueOutcome::kNotQueued;
    std::string errorText;
    // kRefused: the gate that refused, and for the accounting service's refusal the SMPP
    // command status it gave.
    accounts::GateRefusal refusal = accounts::GateRefusal::kNone;
    uint32_t accountingStatus = 0;
    unsigned segments = 0;
    std::vector<QueuedFile> files;  // in recipient order, then segment order
    std::vector<std::string> failedRecipients;
    // A bulk job (bulk_job.h) instead: its recipients; `files` holds the one job, named by its
    // directory.
    unsigned bulkRecipients = 0;
};

QueueResult QueueSubmission(const SubmissionToQueue& job);

// The national language shift tables of [SMSGW] ShiftTables, in order.
std::vector<unsigned> ConfiguredShiftTables();

// The message type the activity logs give a file: "Text", "Binary" or "LongText".
std::string_view LoggedMessageType(bool binary, bool segmented);

}  // namespace msgrelay::submission
