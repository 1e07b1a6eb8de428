/*
 * Splits settings text into numbered, classified lines. Each trimmed line is sorted by its first
 * character into blank, comment or section header; once a section has opened, it is an entry or
 * text without "=", and before that it is outside any section. The current section name carries
 * over to every following line, including headers that fail to close. The byte-order mark is
 * dropped before numbering, so the first line is still 1.
 */
#include "cli/ini_lines.h"

namespace msgrelay::cli {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // Carriage returns are stripped only from the end, which removes the CR of a CR LF line.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\''))) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::vector<IniLine> ReadIniLines(std::string_view fileText) {
    if (fileText.starts_with("\xEF\xBB\xBF")) {
        fileText.remove_prefix(3);
    }
    std::vector<IniLine> lines;
    std::string section;
    bool inSection = false;
    unsigned number = 0;
    while (!fileText.empty()) {
        const size_t end = fileText.find('\n');
        const std::string_view raw = fileText.substr(0, end);
        // Text ending in "\n" gives no empty last line, since the loop stops once the text is used
        // up.
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);

        IniLine line;
        line.number = ++number;
        const std::string_view text = Trim(raw);
        line.text = std::string(text);
        if (text.empty()) {
            line.kind = IniLine::Kind::kBlank;
        } else if (text.front() == ';') {
            line.kind = IniLine::Kind::kComment;
        } else if (text.front() == '[') {
            const size_t close = text.find(']');
            if (close == std::string_view::npos) {
                line.kind = IniLine::Kind::kBadHeader;
            } else {
                line.kind = IniLine::Kind::kSection;
                // Text after "]" is ignored, so "[A] x" opens section A.
                section = std::string(Trim(text.substr(1, close - 1)));
                inSection = true;
            }
        } else if (!inSection) {
            line.kind = IniLine::Kind::kOutsideSection;
        } else if (const size_t equals = text.find('='); equals == std::string_view::npos) {
            line.kind = IniLine::Kind::kNoEquals;
        } else {
            line.kind = IniLine::Kind::kEntry;
            line.key = std::string(Trim(text.substr(0, equals)));
            line.value = std::string(Unquoted(Trim(text.substr(equals + 1))));
        }
        line.section = section;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace msgrelay::cli
