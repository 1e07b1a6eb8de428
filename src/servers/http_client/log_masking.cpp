/*
 * Produces log-safe copies of request text. Authorization-type header values are masked line by
 * line, and caller-listed secret strings are masked wherever they appear.
 */
#include "servers/http_client/log_masking.h"

#include <strings.h>

#include <array>

namespace msgrelay::http_client {
namespace {

// The names include the colon, so only a header with exactly this name matches, in any case.
constexpr std::array<std::string_view, 2> kSecretHeaders = {"Authorization:",
                                                            "Proxy-Authorization:"};

bool IsSecretLine(std::string_view line, size_t& nameLength) {
    for (const std::string_view name : kSecretHeaders) {
        if (line.size() >= name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
            nameLength = name.size();
            return true;
        }
    }
    return false;
}

}  // namespace

std::string MaskAuthorizationHeaders(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Each line keeps its '\n'; a last line without one runs to the end of the text.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(start, end - start);
        size_t nameLength = 0;
        if (IsSecretLine(line, nameLength)) {
            // The line end is kept, so the log keeps its shape.
            const size_t lineEnd = line.find_first_of("\r\n");
            // Example: "authorization: Basic abc\r\n" becomes "authorization: ****\r\n", with the
            // name kept as received.
            out.append(line.substr(0, nameLength)).append(" ****");
            out.append(lineEnd == std::string_view::npos ? std::string_view{}
                                                         : line.substr(lineEnd));
        } else {
            out.append(line);
        }
        start = end;
    }
    return out;
}

std::string MaskSecrets(std::string text, const std::vector<std::string>* secrets) {
    if (secrets == nullptr) {
        return text;
    }
    for (const std::string& secret : *secrets) {
        if (secret.empty()) {
            continue;
        }
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 4)) {
            text.replace(at, secret.size(), "****");
        }
    }
    return text;
}

}  // namespace msgrelay::http_client
