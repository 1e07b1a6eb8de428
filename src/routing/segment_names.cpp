/*
 * Parses segment file names from their end and rebuilds sibling and lock file names from the
 * parsed parts. ParseSegmentName removes an extension only when its dot follows the last dash,
 * then peels sequence, total and hex number off with TakeLastField, leaving the base. SiblingName,
 * LockFileName and FindSegment rebuild names from base, number, total and extension exactly as
 * written, so they expect a SegmentName that came from ParseSegmentName. FindSegment probes
 * candidate spellings with lstat, and OtherSegmentsQueued repeats that probe for each sequence
 * number.
 */
#include "routing/segment_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace msgrelay {
namespace {

constexpr std::string_view kSegmentPrefix = "SAR-";
// Three digits cap a parsed value at 999, below the range check, so Decimal never overflows; a
// padded field such as "0001" is refused although its value is small.
constexpr size_t kMaxDecimalDigits = 3;  // total and sequence are at most 255
// Eight hex digits fill exactly 32 bits, so the shifts in Hex never push a digit out.
constexpr size_t kMaxHexDigits = 8;      // the message number is 32 bits
constexpr unsigned kMaxSegmentNumber = 255;

// ASCII only: bytes outside 'A'..'Z', including UTF-8 octets of a recipient, pass unchanged.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first, so std::equal never reads past the end of b.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Digits only, with no sign or spaces: "012" gives 12, while "" and "1000" give nullopt.
std::optional<unsigned> Decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxDecimalDigits) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// Either case is accepted: "A1" and "a1" both give 161, each digit shifting the earlier ones 4
// bits left.
std::optional<uint32_t> Hex(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxHexDigits) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') {
            digit = LowerAscii(c) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// Cuts the last "-" field off `stem`: the field goes to `*field`, the rest stays in `*stem`.
bool TakeLastField(std::string_view* stem, std::string_view* field) {
    // Searching from the end keeps dashes out of the field: "SAR-44-20-a1" gives the field "a1"
    // and leaves "SAR-44-20". A stem without a dash fails, and the parse then rejects the name.
    const size_t dash = stem->rfind('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    *field = stem->substr(dash + 1);
    *stem = stem->substr(0, dash);
    return true;
}

std::string LowerCase(std::string text) {
    for (char& c : text) {
        c = LowerAscii(c);
    }
    return text;
}

std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// True when spelling `at` of `spellings` repeats an earlier one (nothing to look up again).
template <size_t N>
bool IsRepeat(const std::string (&spellings)[N], size_t at) {
    // For at == 0 nothing comes earlier, so the first spelling is always probed.
    for (size_t i = 0; i < at; ++i) {
        if (spellings[i] == spellings[at]) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Uses `number` as written rather than reformatting messageNumber, so leading zeros and case
// survive: base "SAR-GW-447", number "00a1", total 3, sibling 2 and extension "req" give
// "SAR-GW-447-00a1-3-2.req".
std::string SegmentName::SiblingName(unsigned sibling) const {
    char numbers[32];
    snprintf(numbers, sizeof numbers, "-%u-%u", total, sibling);
    std::string name = base + "-" + number + numbers;
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

// Total, sequence and extension are left out, so every segment of one message names the same lock
// file.
std::string SegmentName::LockFileName() const {
    return base + "-" + number + ".LCK";
}

// Total and extension are not compared, only the parts the lock file name is built from.
bool SegmentName::SameMessage(const SegmentName& other) const {
    return EqualsNoCase(base, other.base) && EqualsNoCase(number, other.number);
}

std::optional<SegmentName> ParseSegmentName(std::string_view fileName) {
    if (fileName.size() < kSegmentPrefix.size() ||
        !EqualsNoCase(fileName.substr(0, kSegmentPrefix.size()), kSegmentPrefix)) {
        return std::nullopt;
    }
    SegmentName parsed;
    std::string_view stem = fileName;
    // "SAR-john.doe-1f-2-1" has its dot before the last dash and keeps no extension;
    // "SAR-x-1f-2-1.req" gets the extension "req".
    const size_t dot = fileName.rfind('.');
    const size_t lastDash = fileName.rfind('-');
    // A dot in front of the numbers belongs to the recipient ("john.doe"), not the extension.
    if (dot != std::string_view::npos && dot > lastDash) {
        parsed.extension = std::string(fileName.substr(dot + 1));
        stem = fileName.substr(0, dot);
    }
    std::string_view sequence;
    std::string_view total;
    std::string_view number;
    // "SAR-44-20-a1-2-1" yields sequence "1", total "2", number "a1" and the stem "SAR-44-20",
    // which becomes the base.
    if (!TakeLastField(&stem, &sequence) || !TakeLastField(&stem, &total) ||
        !TakeLastField(&stem, &number)) {
        return std::nullopt;
    }
    // The dash in front of the number must come after "SAR-" itself.
    if (stem.size() < kSegmentPrefix.size()) {
        return std::nullopt;
    }
    // All three fields must parse before the range checks: "SAR-x-1f-2-3" is refused because the
    // sequence 3 exceeds the total 2.
    const auto sequenceValue = Decimal(sequence);
    const auto totalValue = Decimal(total);
    const auto numberValue = Hex(number);
    if (!sequenceValue || !totalValue || !numberValue || *totalValue == 0 ||
        *totalValue > kMaxSegmentNumber || *sequenceValue == 0 || *sequenceValue > *totalValue) {
        return std::nullopt;
    }
    // Fields are filled only after every check has passed, so a refused name never yields a partly
    // filled result.
    parsed.fileName = std::string(fileName);
    parsed.base = std::string(stem);
    parsed.number = std::string(number);
    parsed.messageNumber = *numberValue;
    parsed.total = *totalValue;
    parsed.sequence = *sequenceValue;
    return parsed;
}

std::optional<std::string> FindSegment(const std::string& directory, const SegmentName& message,
                                       unsigned sequence) {
    // The numeric tail is built once. The stem and the extension are each tried as written, in
    // lower case and in upper case.
    char numbers[32];
    snprintf(numbers, sizeof numbers, "-%u-%u", message.total, sequence);
    const std::string stem = message.base + "-" + message.number;
    const std::string stems[] = {stem, LowerCase(stem), UpperCase(stem)};
    const std::string extensions[] = {message.extension, LowerCase(message.extension),
                                      UpperCase(message.extension)};
    // Stems form the outer loop, so the spelling as written is probed first. IsRepeat skips
    // duplicate spellings, so a stem already in lower case costs two probes instead of three.
    for (size_t s = 0; s < std::size(stems); ++s) {
        if (IsRepeat(stems, s)) {
            continue;
        }
        for (size_t e = 0; e < std::size(extensions); ++e) {
            if (IsRepeat(extensions, e)) {
                continue;
            }
            std::string name = stems[s] + numbers;
            if (!extensions[e].empty()) {
                name += '.';
                name += extensions[e];
            }
            struct stat st {};
            // `directory` is prepended with no separator, so it must end in "/". lstat does not
            // follow a symbolic link, and only a regular file counts as a segment.
            if (::lstat((directory + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                return name;
            }
        }
    }
    return std::nullopt;
}

bool OtherSegmentsQueued(const std::string& directory, const SegmentName& message,
                         unsigned except) {
    // Costs up to total times nine lstat calls. An `except` of 0 excludes nothing, because
    // sequences start at 1.
    for (unsigned sequence = 1; sequence <= message.total; ++sequence) {
        if (sequence != except && FindSegment(directory, message, sequence)) {
            return true;
        }
    }
    return false;
}

// Directory "/q" with "sub/SAR-x-1-2-1" gives "/q/sub/" and "SAR-x-1-2-1". An empty `directory`
// gets no "/" added.
void SplitQueuePath(const std::string& directory, std::string_view fileName,
                    std::string* fullDirectory, std::string* bareName) {
    std::string base = directory;
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    const size_t slash = fileName.rfind('/');
    if (slash == std::string_view::npos) {
        *fullDirectory = base;
        *bareName = std::string(fileName);
        return;
    }
    *fullDirectory = base + std::string(fileName.substr(0, slash + 1));
    *bareName = std::string(fileName.substr(slash + 1));
}

}  // namespace msgrelay
