/*
 * Matches a routing pattern against a name without regard to case, walking a pattern cursor and a
 * text cursor forward together. Literal characters and "?" each consume one text character. A "*"
 * hands the literal run after it to FindNoCase, and the text cursor jumps past the first place
 * that run occurs.
 */
#include "routing/match_pattern.h"

#include <cctype>

namespace msgrelay {
namespace {

char Upper(char c) {
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
    // which it does not accept.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameChar(char a, char b) {
    return Upper(a) == Upper(b);
}

// The first position at or after `from` where `run` occurs in `text`, compared without case.
size_t FindNoCase(std::string_view text, size_t from, std::string_view run) {
    if (run.size() > text.size()) {
        return std::string_view::npos;
    }
    for (size_t start = from; start + run.size() <= text.size(); ++start) {
        size_t i = 0;
        while (i < run.size() && SameChar(text[start + i], run[i])) {
            ++i;
        }
        if (i == run.size()) {
            return start;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view text) {
    size_t p = 0;
    size_t t = 0;
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            size_t runEnd = p + 1;
            while (runEnd < pattern.size() && pattern[runEnd] != '*' && pattern[runEnd] != '?') {
                ++runEnd;
            }
            // For "*ab?c" at p = 0, runEnd stops at the "?" (index 3), so the run is "ab" and
            // matching resumes at the "?".
            const std::string_view run = pattern.substr(p + 1, runEnd - p - 1);
            if (run.empty()) {
                return true;
            }
            const size_t found = FindNoCase(text, t, run);
            if (found == std::string_view::npos) {
                return false;
            }
            t = found + run.size();
            p = runEnd;
            continue;
        }
        if (t == text.size()) {
            // The text is used up: only a lone trailing "*" may remain.
            return pattern.substr(p) == "*";
        }
        if (c != '?' && !SameChar(c, text[t])) {
            return false;
        }
        ++p;
        ++t;
    }
    return t == text.size();
}

}  // namespace msgrelay
