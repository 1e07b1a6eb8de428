// The answers of the submission interface: the "Message Submitted" page (built in, or from the
// SUBMITOK.HTM template of the web menu directory), the "Invalid Parameter" page, the page of a
// refusing account gate and the page of a submission that could not be queued, byte for byte;
// and the same answers as JSON for programs. Everything from outside that an answer shows (the
// continue link, recipients, texts) is escaped for its format.
//
// Every client gets the real status: 400 for invalid parameters, 403 for a refusal that will
// not pass when tried again (quota, credit, an account that may not do this, the accounting
// service's final word), 503 with Retry-After for one that may (the account's queue limit, the
// accounting service throttling or unreachable, a queue that could not be written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account_gates.h"
#include "servers/http/connection.h"
#include "servers/http/responses.h"

namespace msgrelay::submission {

inline constexpr std::string_view kDefaultContinueUrl = "javascript:history.back()";
// What a temporary refusal asks the client to wait before it tries again, in seconds.
inline constexpr unsigned kRetryAfterSeconds = 30;

enum class AnswerFormat { kHtml, kJson };

// JSON when the `format` parameter says "json", or, without one, when the Accept header names
// application/json; the page otherwise.
AnswerFormat ChooseAnswerFormat(std::string_view acceptHeader, std::string_view formatParameter);

struct Answer {
    std::string status;   // "200 OK", "400 Bad Request", ...
    std::string headers;  // each ending in CR LF: content type, caching, Retry-After
    std::string body;
};

// Why a submission was refused, and which page shows it.
enum class RefusalPage { kInvalidParameter, kGate, kNotQueued };
struct Refusal {
    RefusalPage page = RefusalPage::kInvalidParameter;
    int httpStatus = 400;
    std::string code;  // for programs: "invalid-parameter", "quota-exceeded", ...
    std::string text;
    uint32_t accountingStatus = 0;        // the accounting service's SMPP status, when it refused
    std::vector<std::string> recipients;  // the recipients it concerns, when they are known

    bool Temporary() const { return httpStatus == 503; }
};

Refusal InvalidParameterRefusal(std::string_view text);
// An account that may not do what the request asks (inject receipts or inbound messages).
Refusal NotAllowedRefusal(std::string_view text);
// The refusal of account gate `gate`; `accountingStatus` is the accounting service's status.
Refusal GateRefusalOf(accounts::GateRefusal gate, uint32_t accountingStatus, std::string_view text);
// Nothing could be written to the queue.
Refusal NotQueuedRefusal(std::string_view text);

Answer RefusalAnswer(const Refusal& refusal, AnswerFormat format);

// What was queued, per recipient in request order: its files' message ids, or why nothing was
// queued for it. A bulk job instead lists no recipients but the job and its size.
struct RecipientResult {
    std::string recipient;
    std::vector<std::string> messageIds;
    std::string error;  // "" when queued
};
struct Submitted {
    std::vector<RecipientResult> recipients;
    std::string bulkJob;
    unsigned bulkRecipients = 0;
};

// The page (or JSON) of a submission that queued something. `templateText` is SUBMITOK.HTM.
Answer SubmittedAnswer(const Submitted& submitted, AnswerFormat format,
                       std::string_view continueUrl,
                       const std::optional<std::string>& templateText);

// One line of the submit information: "MessageID=%s, Recipient=%s".
std::string SubmitInfoLine(std::string_view messageId, std::string_view recipient);
// The line of a recipient whose message could not be queued.
std::string NotQueuedInfoLine(std::string_view recipient);

// The page listing `infoLines` (already formatted; escaped here). `templateText` is the content
// of SUBMITOK.HTM when it exists: each line is copied with CR LF; a line holding @@ContinueURL@@
// gets the link in its place; a line holding @@SubmitInfo@@ is repeated per info line (dropped
// when there are none).
std::string SubmittedPage(std::string_view continueUrl, const std::vector<std::string>& infoLines,
                          const std::optional<std::string>& templateText);

// The continue link as the page uses it: the default when empty; "http://" put in front of a
// value without a scheme; a value with any scheme other than http, https or the default's is
// replaced by the default (a link on our page must never run script or leave for another
// protocol).
std::string ContinueUrl(std::string_view value);

// SUBMITOK.HTM of the web menu directory, when there is one.
std::optional<std::string> SubmitOkTemplate();

bool SendAnswer(http::Connection& connection, const http::ReplyContext& reply,
                const Answer& answer);

}  // namespace msgrelay::submission
