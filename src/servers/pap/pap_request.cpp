/*
 * Splits a PAP multipart POST body at its boundary marker into the control entity and the content
 * entity, then reads the content entity's header lines for the push's type, length, application
 * id, initiator and push flag. ReadPushRequest looks for three occurrences of the marker in order
 * and refuses with a fixed description at the first one it cannot find. ReadPushContent later
 * takes the content entity that was returned and cuts its body to the declared length. Header and
 * parameter values are cut to the sizes in the constants below.
 */
#include "servers/pap/pap_request.h"

#include <strings.h>

#include <cstdlib>

namespace msgrelay::pap {
namespace {

// Limits in characters: a longer boundary is refused, and the other values are cut to these
// lengths.
constexpr size_t kMaxBoundary = 150;
constexpr size_t kMaxContentType = 499;
constexpr size_t kMaxApplicationId = 99;
constexpr size_t kMaxInitiatorUri = 249;
constexpr size_t kMaxNumber = 20;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

size_t FindNoCase(std::string_view text, std::string_view what) {
    for (size_t at = 0; at + what.size() <= text.size(); ++at) {
        if (strncasecmp(text.data() + at, what.data(), what.size()) == 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A trailing "\r" is trimmed as well, so a header line split at "\n" from a CRLF body loses
    // its carriage return.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A header or parameter value: after an opening quote up to the matching one, else up to white
// space, ";" or a quote.
std::string_view SimpleValue(std::string_view text) {
    text = TrimSpaces(text);
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        const char quote = text.front();
        text.remove_prefix(1);
        // An unclosed quote runs to the end, so "\"abc" gives abc; the unquoted "abc; charset=x"
        // also gives abc.
        return text.substr(0, text.find(quote));
    }
    return text.substr(0, text.find_first_of(" \t;\"'"));
}

// The part of an entity after its line ending at `from` (just past "\n"), or npos.
size_t NextLine(std::string_view text, size_t from) {
    const size_t end = text.find('\n', from);
    // Returns the index after the newline, so a marker followed by text with no newline yields
    // npos and the caller refuses.
    return end == std::string_view::npos ? end : end + 1;
}

// The entity from `start` up to the delimiter at `delimiter`, without the line break that
// belongs to the delimiter.
std::string_view EntityBefore(std::string_view body, size_t start, size_t delimiter) {
    std::string_view entity = body.substr(start, delimiter - start);
    if (entity.ends_with("\r\n")) {
        entity.remove_suffix(2);
    } else if (entity.ends_with("\n")) {
        entity.remove_suffix(1);
    }
    return entity;
}

// Where the header lines of an entity end (just past their blank line), or npos.
size_t EntityHeaderEnd(std::string_view entity) {
    // An entity whose first line is empty has no headers, so the content begins right after that
    // line break.
    if (entity.starts_with("\r\n")) {
        return 2;
    }
    if (entity.starts_with("\n")) {
        return 1;
    }
    const size_t crlf = entity.find("\r\n\r\n");
    const size_t lf = entity.find("\n\n");
    // The earlier blank line, CRLF or LF, wins, so mixed line endings still end the headers at the
    // first blank line: in "A: 1\n\nB" the "\n\n" is at 4 and the result is 6, pointing at "B".
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
        return crlf + 4;
    }
    return lf == std::string_view::npos ? lf : lf + 2;
}

std::string Cut(std::string_view text, size_t max) {
    return std::string(text.substr(0, max));
}

}  // namespace

std::optional<PushRequest> ReadPushRequest(std::string_view method, std::string_view contentType,
                                           std::string_view body, std::string* error) {
    const auto Refuse = [error](std::string_view text) {
        *error = text;
        return std::nullopt;
    };
    contentType = TrimSpaces(contentType);
    if (method != "POST" || contentType.empty()) {
        return Refuse(kMissingContentType);
    }
    if (!StartsWithNoCase(contentType, "multipart/")) {
        return Refuse(kNotMultipart);
    }
    const size_t boundaryAt = FindNoCase(contentType, "boundary=");
    if (boundaryAt == std::string_view::npos) {
        return Refuse(kBadBoundary);
    }
    // 9 is the length of "boundary="; for "multipart/related; boundary=\"abc\"; type=x" the value
    // is abc and the marker is "--abc".
    const std::string_view boundary = SimpleValue(contentType.substr(boundaryAt + 9));
    if (boundary.empty() || boundary.size() > kMaxBoundary) {
        return Refuse(kBadBoundary);
    }
    const std::string marker = "--" + std::string(boundary);

    // The first marker opens the control entity, which starts on the line after it; the second
    // marker closes it.
    const size_t first = body.find(marker);
    if (first == std::string_view::npos) {
        return Refuse(kNoFirstBoundary);
    }
    const size_t controlStart = NextLine(body, first + marker.size());
    const size_t second =
        controlStart == std::string_view::npos ? controlStart : body.find(marker, controlStart);
    if (second == std::string_view::npos) {
        return Refuse(kNoControlClose);
    }
    const size_t afterSecond = second + marker.size();
    // "--" right after the second marker makes it the closing delimiter, so the body has no
    // content entity.
    if (body.substr(afterSecond).starts_with("--")) {
        return Refuse(kNoContentPart);
    }
    const size_t contentStart = NextLine(body, afterSecond);
    if (contentStart == std::string_view::npos) {
        return Refuse(kNoContentPart);
    }
    const size_t third = body.find(marker, contentStart);
    if (third == std::string_view::npos) {
        return Refuse(kNoContentClose);
    }

    PushRequest request;
    std::string_view control = EntityBefore(body, controlStart, second);
    // The control entity's own header lines (its content type) are not part of the document;
    // an entity that starts with the document has none.
    const std::string_view trimmed = TrimSpaces(control);
    // A control entity that begins with "<" after blanks is taken as the document itself.
    // Otherwise its headers end at its blank line, and with no blank line the control is empty.
    if (!trimmed.starts_with("<")) {
        const size_t headerEnd = EntityHeaderEnd(control);
        control =
            headerEnd == std::string_view::npos ? std::string_view() : control.substr(headerEnd);
    }
    request.control = control;
    request.contentEntity = EntityBefore(body, contentStart, third);
    return request;
}

std::optional<PushContent> ReadPushContent(std::string_view entity) {
    // The content entity needs a blank line ending its headers; without one there is no body and
    // nullopt is returned.
    const size_t headerEnd = EntityHeaderEnd(entity);
    if (headerEnd == std::string_view::npos) {
        return std::nullopt;
    }
    PushContent content;
    std::string_view lines = entity.substr(0, headerEnd);
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        const std::string_view line =
            TrimSpaces(lines.substr(0, end == std::string_view::npos ? lines.size() : end));
        // Lines are split at "\n" and trimmed, so CRLF and LF both work; a line without a colon,
        // such as the blank one, is skipped.
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = TrimSpaces(line.substr(0, colon));
        const std::string_view value = line.substr(colon + 1);
        // Header names compare without regard to case and in full, so "content-type" matches but
        // "Content-Type-X" does not.
        const auto Is = [name](std::string_view wanted) {
            return name.size() == wanted.size() &&
                   strncasecmp(name.data(), wanted.data(), wanted.size()) == 0;
        };
        if (Is("Content-Type")) {
            // The media type keeps its parameters (charset, SEC, MAC) for the PDU's header.
            std::string_view type = TrimSpaces(value);
            if (!type.empty() && (type.front() == '"' || type.front() == '\'')) {
                type = SimpleValue(type);
            }
            content.contentType = Cut(type, kMaxContentType);
        } else if (Is("Content-length")) {
            const std::string digits = Cut(SimpleValue(value), kMaxNumber);
            // Text that does not start with digits, such as "abc", gives 0 from strtoull, and a
            // length of 0 makes the content fail the check below.
            content.declaredLength =
                static_cast<size_t>(std::strtoull(digits.c_str(), nullptr, 10));
        } else if (Is("X-Wap-Application-ID")) {
            content.applicationId = Cut(SimpleValue(value), kMaxApplicationId);
        } else if (Is("X-Wap-Initiator-URI")) {
            content.initiatorUri = Cut(SimpleValue(value), kMaxInitiatorUri);
        } else if (Is("Push-flag")) {
            const std::string_view flag = SimpleValue(value);
            // Only an all-digit flag is kept: "1" stays, while "yes" or "1a" leave the flag empty.
            if (!flag.empty() && flag.find_first_not_of("0123456789") == std::string_view::npos) {
                content.pushFlag = Cut(flag, kMaxNumber);
            }
        }
    }
    // Both a nonzero Content-length and a Content-Type are required.
    if (content.declaredLength == 0 || content.contentType.empty()) {
        return std::nullopt;
    }
    // The declared length never reaches past the closing boundary.
    content.body = entity.substr(headerEnd, content.declaredLength);
    return content;
}

}  // namespace msgrelay::pap
