// Comparisons of names without regard to ASCII case: account names, setting keys, file names
// and their extensions, which the gateway matches as a case-insensitive file system would.
// Letters outside ASCII compare as they are.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay {

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z lowered.
inline std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

inline bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

inline bool EndsWithNoCaseAscii(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualNoCaseAscii(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace msgrelay
