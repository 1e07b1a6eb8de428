/*
 * Judges an HTTP SMSC's answer. EvaluateResponse checks the status first, then the route's failure
 * and success texts in the body. Only for an accepted message does it pull the SMSC's id out with
 * ExtractMessageId. Texts and prefix are all matched without regard to case through FindNoCase.
 */
#include "routing/links/http/http_response_rules.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace msgrelay::routing::http_link {
namespace {

// Returns the offset of the first match; an empty part is never found, so an empty entry in a text
// list matches nothing.
size_t FindNoCase(std::string_view text, std::string_view part) {
    if (part.empty() || part.size() > text.size()) {
        return std::string_view::npos;
    }
    const auto at =
        std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    return at == text.end() ? std::string_view::npos : static_cast<size_t>(at - text.begin());
}

bool AnyIn(std::string_view body, const std::vector<std::string>& texts) {
    return std::any_of(texts.begin(), texts.end(), [body](const std::string& text) {
        return FindNoCase(body, text) != std::string_view::npos;
    });
}

// Only the refusals based on the body pass final as true; failures based on the status stay open
// to retry.
ResponseVerdict Failure(int result, std::string text, bool final = false) {
    ResponseVerdict verdict;
    verdict.result = result;
    verdict.final = final;
    verdict.errorText = std::move(text);
    return verdict;
}

}  // namespace

ResponseVerdict EvaluateResponse(int status, std::string_view body, const ResponseRules& rules) {
    if (status == 401) {
        return Failure(kHttpStatusResultBase + status, "HTTPSMSC:  Invalid user name or password");
    }
    if (status == 403) {
        return Failure(kHttpStatusResultBase + status,
                       "HTTPSMSC:  Connection denied.  Possible invalid user name or password, "
                       "or connection not allowed from this IP address.");
    }
    // A status of 0 or below maps to the base itself: 500 gives 0x101F4, and -1 gives 0x10000.
    if (status < 200 || status > 299) {
        return Failure(
            kHttpStatusResultBase + (status > 0 ? status : 0),
            "HTTPSMSC:  Connection failed, HTTP status code = " + std::to_string(status) + ".");
    }
    // ParseFailure is checked before ParseSuccess, so a body holding texts from both lists is
    // refused.
    if (AnyIn(body, rules.parseFailure)) {
        return Failure(kHttpRefusedResult, "HTTPSMSC:  Failure Response from SMSC", true);
    }
    if (!rules.parseSuccess.empty() && !AnyIn(body, rules.parseSuccess)) {
        return Failure(kHttpRefusedResult, "HTTPSMSC:  SMSC Response indicates Failure", true);
    }
    ResponseVerdict verdict;
    verdict.smscMessageId = ExtractMessageId(body, rules.messageIdPrefix);
    return verdict;
}

// "MessageID= ab12.<br>" gives "ab12": the blank is skipped, "<" ends the id and the trailing "."
// is dropped.
std::string ExtractMessageId(std::string_view body, std::string_view prefix) {
    const size_t at = FindNoCase(body, prefix);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view rest = body.substr(at + prefix.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    size_t end = 0;
    while (end < rest.size() && end < kMaxSmscMessageId) {
        const auto c = static_cast<unsigned char>(rest[end]);
        if (c < '!' || c == '<' || c == '>') {
            break;
        }
        ++end;
    }
    std::string id(rest.substr(0, end));
    while (!id.empty() && (id.back() == '.' || id.back() == ',' || id.back() == ';')) {
        id.pop_back();
    }
    return id;
}

}  // namespace msgrelay::routing::http_link
