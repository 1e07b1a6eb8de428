// The answers of the submission interface, byte for byte: the "Message Submitted" page (built
// in, or from the SUBMITOK.HTM template of the web menu directory), the "Invalid Parameter" page,
// the page of a refusing account gate, and the page of a submission that could not be queued.
// Everything from outside that a page shows (the continue link, recipients) is HTML-escaped.
//
// Error pages go to browsers with "200 OK" so that the text is shown, and to other clients with
// the real status: 400 for invalid parameters, 403 for a gate's refusal, 503 when nothing
// could be queued.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servers/http/connection.h"
#include "servers/http/responses.h"

namespace msgrelay::submission {

inline constexpr std::string_view kDefaultContinueUrl = "javascript:history.back()";

struct Answer {
    std::string status;  // "200 OK", "400 Bad Request", ...
    std::string body;
};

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

Answer InvalidParameterAnswer(bool browser, std::string_view errorText);
Answer GateRefusalAnswer(bool browser, std::string_view gateText);
Answer NotQueuedAnswer(bool browser, std::string_view errorText);

// The continue link as the page uses it: the default when empty; "http://" put in front of a
// value without a scheme; a value with any scheme other than http, https or the default's is
// replaced by the default (a link on our page must never run script or leave for another
// protocol).
std::string ContinueUrl(std::string_view value);

// SUBMITOK.HTM of the web menu directory, when there is one.
std::optional<std::string> SubmitOkTemplate();

// Sends `answer` with the submission's headers (text/html, no caching).
bool SendAnswer(http::Connection& connection, const http::ReplyContext& reply,
                const Answer& answer);

}  // namespace msgrelay::submission
