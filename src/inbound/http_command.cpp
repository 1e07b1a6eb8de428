/*
 * Runs one GET for a two-way command and maps the result onto a CommandOutcome. No response gives
 * kNoAnswer, a status outside 2xx gives kFailed, and anything else keeps the default status, with
 * a reply only when the output is the reply. The request goes over the caller's persistent
 * connection slot.
 */
#include "inbound/http_command.h"

#include <strings.h>

#include "core/debug_log.h"
#include "inbound/charset_convert.h"
#include "servers/http_client/retrieve_url.h"

namespace msgrelay::inbound {
namespace {

constexpr const char* kSource = "ThreadProcessInboundSMS";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

CommandOutcome RunHttpCommand(const std::string& url, bool outputIsReply, std::string_view proxy,
                              std::string_view charset, http_client::PersistentConnection& slot) {
    CommandOutcome outcome;
    http_client::RetrieveOptions options;
    options.proxy = proxy;
    options.acceptErrorStatus = true;
    options.connection = &slot;
    options.timeoutSeconds = kHttpCommandTimeoutSeconds;
    http_client::HttpResponse response;
    std::string error;
    // A zero return means no answer at all; an empty error text is replaced by "No response" so
    // the outcome always carries a reason.
    if (http_client::RetrieveURL(url, options, &response, &error) == 0) {
        DebugLogF(kSource, "No response from two-way command: %s", error.c_str());
        outcome.status = CommandStatus::kNoAnswer;
        outcome.error = error.empty() ? "No response" : error;
        return outcome;
    }
    // The range 200 to 299 is inclusive: 204 passes, while 199 and 301 fail with their code in the
    // error.
    if (response.status < 200 || response.status > 299) {
        DebugLog(kSource, "HTTP response indicates error");
        DebugLog(kSource, std::string(response.Headers()));
        outcome.status = CommandStatus::kFailed;
        outcome.error = "HTTP Response Error Code " + std::to_string(response.status);
        return outcome;
    }
    // Without the output flag the body is only logged, and the default outcome carries no reply.
    if (!outputIsReply) {
        DebugLog(kSource, response.text);
        return outcome;
    }
    // The content-type test is a case-insensitive prefix test, so "text/plain; charset=..."
    // passes; any other type becomes a reply that names the type.
    if (!StartsWithNoCase(response.contentType, "text/plain")) {
        outcome.reply = std::string(kInvalidContentTypeReply) + response.contentType;
        return outcome;
    }
    std::string body = TrimTrailingControls(std::string(response.Body()));
    if (NeedsConversion(charset)) {
        DebugLogF(kSource, "Converting character set for 2-way command response to %.*s",
                  static_cast<int>(charset.size()), charset.data());
        // When conversion fails, the body stays as it arrived.
        if (auto converted = ToUtf8(body, charset)) {
            body = std::move(*converted);
        }
    }
    // A body that is empty after trimming gives no reply at all; it is logged instead.
    if (body.empty()) {
        DebugLog(kSource, kBlankResponseLog);
        return outcome;
    }
    outcome.reply = std::move(body);
    return outcome;
}

}  // namespace msgrelay::inbound
