// A settings file line by line, as the settings reader sees it, with the line numbers the
// reader forgets: what `msgrelay check` needs to say where a mistake is.
//
// Lines end in CR LF or LF; a leading UTF-8 byte-order mark is skipped. A line starting with
// ";" is a comment, "[name]" opens a section, "key=value" is an entry (key and value trimmed of
// blanks and tabs, one pair of enclosing quotes taken off the value). Anything else is a line
// the reader ignores.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::cli {

struct IniLine {
    enum class Kind {
        kBlank,
        kComment,
        kSection,        // `section` is the new section's name
        kEntry,          // `key`, `value`
        kNoEquals,       // text without "=" inside a section
        kBadHeader,      // "[" without its "]"
        kOutsideSection  // an entry or text before the first section
    };
    unsigned number = 0;  // 1-based
    Kind kind = Kind::kBlank;
    std::string section;  // the section the line belongs to
    std::string key;
    std::string value;
    std::string text;  // the trimmed line
};

std::vector<IniLine> ReadIniLines(std::string_view fileText);

}  // namespace msgrelay::cli
