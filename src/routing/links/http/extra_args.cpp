/*
 * Parses a list of extra argument names and picks their values out of a message file's [SMS]
 * section. The names come from ExtraArgNames; ExtraArgValues scans the file line by line and
 * returns each listed name that has a key in that section.
 */
#include "routing/links/http/extra_args.h"

#include <strings.h>

#include "store/ini_form_writer.h"

namespace msgrelay::routing::http_link {
namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    // Compares case-insensitively and only at equal lengths.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Commas and semicolons both separate, and blank or space-only items are dropped: "a, b;;c" gives
// a, b, c. The <= lets the last item, after the final separator, be read.
std::vector<std::string> ExtraArgNames(std::string_view list) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find_first_of(",;", at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (const std::string_view name = Trimmed(list.substr(at, end - at)); !name.empty()) {
            names.emplace_back(name);
        }
        at = end + 1;
    }
    return names;
}

std::map<std::string, std::string> ExtraArgValues(std::string_view fileText,
                                                  const std::vector<std::string>& names) {
    std::map<std::string, std::string> values;
    bool inSms = false;
    size_t at = 0;
    while (at < fileText.size()) {
        // CR and LF each end a line, so CRLF leaves an empty line, which is skipped.
        size_t end = fileText.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            end = fileText.size();
        }
        const std::string_view line = fileText.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // The section name is compared case-insensitively without trimming; a header with no
            // ']' leaves the reader outside [SMS].
            inSms = close != std::string_view::npos && SameName(line.substr(1, close - 1), "SMS");
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSms || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trimmed(line.substr(0, equals));
        for (const std::string& name : names) {
            // The first occurrence of a key wins. Keys match case-insensitively, but values are
            // stored under the name as listed, and a value is unescaped but not trimmed.
            if (SameName(key, name) && values.find(name) == values.end()) {
                values.emplace(name, UnescapeIniData(line.substr(equals + 1)));
            }
        }
    }
    return values;
}

}  // namespace msgrelay::routing::http_link
