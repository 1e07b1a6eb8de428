#include "servers/http/multipart.h"

#include <strings.h>

#include "core/directories.h"
#include "platform/files.h"

namespace msgrelay::http {
namespace {

constexpr size_t kMaxBoundary = 200;
constexpr size_t kMaxName = 200;

size_t FindNoCase(std::string_view text, std::string_view what, size_t from = 0) {
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, what.data(), what.size()) == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The value after `key` (e.g. "boundary="): leading spaces and an opening quote skipped, up to a
// quote or a control character, at most `limit` bytes. nullopt when `key` is absent.
std::optional<std::string> QuotedValue(std::string_view text, size_t keyEnd, size_t limit) {
    size_t at = keyEnd;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    if (at < text.size() && text[at] == '"') {
        ++at;
    }
    size_t end = at;
    while (end < text.size() && text[end] != '"' && static_cast<unsigned char>(text[end]) >= 32 &&
           end - at < limit) {
        ++end;
    }
    return std::string(text.substr(at, end - at));
}

// `key` ("name=") where it stands as a parameter of its own, not the end of a longer one
// ("filename=" holds "name=").
std::optional<std::string> PartParameter(std::string_view headers, std::string_view key) {
    size_t at = 0;
    while ((at = FindNoCase(headers, key, at)) != std::string_view::npos) {
        const char before = at == 0 ? ' ' : headers[at - 1];
        if (before == ' ' || before == ';' || before == '\t' || before == '\n') {
            return QuotedValue(headers, at + key.size(), kMaxName);
        }
        at += key.size();
    }
    return std::nullopt;
}

std::string BaseName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string EncodeFieldValue(std::string_view value) {
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ') {
        value.remove_suffix(1);
    }
    std::string out;
    for (const char c : value) {
        switch (c) {
            case ' ':
                out += '+';
                break;
            case '+':
                out += "%2B";
                break;
            case '&':
                out += "%26";
                break;
            case '?':
                out += "%3F";
                break;
            case '%':
                out += "%25";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

bool IsMultipartForm(const HttpRequest& request) {
    const std::string_view header = request.Header();
    return FindNoCase(header, "multipart/form-data") != std::string_view::npos ||
           FindNoCase(header, "multipart\\form-data") != std::string_view::npos;
}

std::optional<MultipartForm> ParseMultipart(const HttpRequest& request) {
    const std::string_view header = request.Header();
    const size_t key = FindNoCase(header, "boundary=");
    if (key == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string boundary = *QuotedValue(header, key + 9, kMaxBoundary);
    if (boundary.empty()) {
        return std::nullopt;
    }
    const std::string marker = "--" + boundary;
    std::string_view body = request.Body();
    while (!body.empty() && static_cast<unsigned char>(body.front()) < '!') {
        body.remove_prefix(1);
    }

    MultipartForm form;
    size_t at = body.find(marker);
    while (at != std::string_view::npos) {
        size_t partStart = at + marker.size();
        if (body.substr(partStart, 2) == "--") {
            break;  // the closing marker
        }
        const size_t lineEnd = body.find('\n', partStart);
        if (lineEnd == std::string_view::npos) {
            break;
        }
        partStart = lineEnd + 1;
        const size_t next = body.find(marker, partStart);
        const size_t partEnd = next == std::string_view::npos ? body.size() : next;
        const std::string_view part = body.substr(partStart, partEnd - partStart);

        size_t headersEnd = part.find("\r\n\r\n");
        size_t contentStart = headersEnd == std::string_view::npos ? 0 : headersEnd + 4;
        if (headersEnd == std::string_view::npos) {
            headersEnd = part.find("\n\n");
            contentStart = headersEnd == std::string_view::npos ? 0 : headersEnd + 2;
        }
        if (headersEnd != std::string_view::npos) {
            const std::string_view headers = part.substr(0, headersEnd);
            std::string_view content = part.substr(contentStart);
            // The content ends with the line end before the next marker.
            if (content.ends_with("\r\n")) {
                content.remove_suffix(2);
            } else if (content.ends_with("\n")) {
                content.remove_suffix(1);
            }
            const auto name = PartParameter(headers, "name=");
            const auto fileName = PartParameter(headers, "filename=");
            std::string value;
            if (fileName) {
                // A name that cannot be one file in the upload directory is not stored, and its
                // field is left empty.
                MultipartFile file{BaseName(*fileName), std::string(content)};
                if (IsSafePathComponent(file.baseName)) {
                    value = EncodeFieldValue(file.baseName);
                    form.files.push_back(std::move(file));
                }
            } else {
                value = EncodeFieldValue(content);
            }
            if (name) {
                form.body += *name + "=" + value + "&";
            }
        }
        at = next;
    }
    return form;
}

void RewriteAsForm(HttpRequest& request, const MultipartForm& form) {
    request.text.resize(request.headerLength);
    request.text += form.body;
}

bool StoreMultipartFiles(const std::vector<MultipartFile>& files) {
    if (files.empty()) {
        return true;
    }
    const std::string directory = PrivateDataDirectory() + "TEMP/";
    if (!CreateDirectoryTree(directory)) {
        return false;
    }
    bool stored = true;
    for (const MultipartFile& file : files) {
        // Names were checked by ParseMultipart; written beside and renamed into place, so a
        // reader never sees half a file and a symbolic link of that name is replaced, not
        // followed.
        stored =
            platform::ReplaceFileAtomically(directory + file.baseName, file.content) == 0 && stored;
    }
    return stored;
}

}  // namespace msgrelay::http
