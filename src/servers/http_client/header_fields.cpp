/*
 * Finds one header's value by scanning a raw header block line by line, starting after its first
 * line.
 */
#include "servers/http_client/header_fields.h"

#include <strings.h>

namespace msgrelay::http_client {

std::optional<std::string_view> HeaderValue(std::string_view headers, std::string_view name) {
    // With no newline at all the block is only a status line, and the result is nullopt.
    size_t start = headers.find('\n');  // the status line is skipped
    while (start != std::string_view::npos && start + 1 < headers.size()) {
        ++start;
        size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) {
            end = headers.size();
        }
        std::string_view line = headers.substr(start, end - start);
        // The name must be followed directly by ':', so "Content-Type :" does not match. Example:
        // "content-type:  text/html \r" yields "text/html".
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.data(), name.data(), name.size()) == 0) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() &&
                   (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            // The view points into `headers` and is valid only while that buffer lives.
            return value;
        }
        start = end;
    }
    return std::nullopt;
}

}  // namespace msgrelay::http_client
