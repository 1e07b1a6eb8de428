/*
 * Reads and writes delivery receipt texts of the "id:… dlvrd:… stat:…" layout. Every reader rests
 * on the case-blind helpers StartsWithNoCase and FindNoCase, and WordAt, which cuts a token at the
 * first byte at or below a blank. ReceiptOutcomeOfText matches the stat: word against a prefix
 * table and only falls back to the dlvrd: digits when that gives nothing. BuildReceiptText maps
 * outcomes back to stat words, so kUnknown and kFailed both come out as REJECTD and read back as
 * kFailed.
 */
#include "smpp/receipt_text.h"

#include <cctype>
#include <cstdio>

namespace msgrelay::smpp {
namespace {

constexpr size_t kMaxTextId = 99;
constexpr unsigned kFailureError = 999;

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

size_t FindNoCase(std::string_view text, std::string_view needle) {
    // Writing the bound as i + size <= text.size() keeps the unsigned sum from wrapping below
    // zero; an empty needle matches at 0.
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text.substr(i), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool IsBlankOrControl(char c) {
    // Compared as unsigned, so bytes from 0x80 up (UTF-8) stay inside a word, while NUL, tab, CR
    // and LF end it.
    return static_cast<unsigned char>(c) <= ' ';
}

// The characters from `start` up to the first one at or below a blank.
std::string_view WordAt(std::string_view text, size_t start) {
    size_t end = start;
    while (end < text.size() && !IsBlankOrControl(text[end])) {
        ++end;
    }
    return text.substr(start, end - start);
}

struct StateWord {
    std::string_view prefix;
    ReceiptOutcome outcome;
};

// Matched as prefixes without regard to case, so "DELIVERED" and "EXPIRE" count too.
constexpr StateWord kStateWords[] = {
    {"DELIV", ReceiptOutcome::kDelivered}, {"ACCEPT", ReceiptOutcome::kDelivered},
    {"ENROUTE", ReceiptOutcome::kEnroute}, {"UNDELIV", ReceiptOutcome::kFailed},
    {"EXPIRE", ReceiptOutcome::kFailed},   {"DELETE", ReceiptOutcome::kFailed},
    {"REJECT", ReceiptOutcome::kFailed},   {"UNKNOWN", ReceiptOutcome::kFailed},
};

ReceiptOutcome OutcomeOfStatWord(std::string_view text) {
    const size_t stat = FindNoCase(text, "stat:");
    if (stat == std::string_view::npos) {
        return ReceiptOutcome::kUnknown;
    }
    // The 5 skips "stat:". A blank right after it gives an empty word, which no prefix matches, so
    // the result is kUnknown. "UNDELIV" cannot hit the "DELIV" entry, since prefixes are matched
    // from the word's start.
    const std::string_view word = WordAt(text, stat + 5);
    for (const StateWord& state : kStateWords) {
        if (StartsWithNoCase(word, state.prefix)) {
            return state.outcome;
        }
    }
    return ReceiptOutcome::kUnknown;
}

ReceiptOutcome OutcomeOfDeliveredCount(std::string_view text) {
    const size_t dlvrd = FindNoCase(text, "dlvrd:");
    if (dlvrd == std::string_view::npos) {
        return ReceiptOutcome::kUnknown;
    }
    bool anyDelivered = false;
    // Only the digit run directly after "dlvrd:" counts: "dlvrd:001" gives kDelivered and
    // "dlvrd:000" gives kFailed. "dlvrd: 1" has no digits there, so it also gives kFailed.
    for (size_t i = dlvrd + 6; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
         ++i) {
        anyDelivered = anyDelivered || text[i] != '0';
    }
    return anyDelivered ? ReceiptOutcome::kDelivered : ReceiptOutcome::kFailed;
}

const char* StatWordOf(ReceiptOutcome outcome) {
    switch (outcome) {
        case ReceiptOutcome::kDelivered:
            return "DELIVRD";
        case ReceiptOutcome::kEnroute:
            return "ENROUTE";
        default:
            return "REJECTD";
    }
}

}  // namespace

bool IsReceiptText(std::string_view text, bool idMustFollow) {
    if (!StartsWithNoCase(text, "id:")) {
        return false;
    }
    // text[3] is the first character after "id:"; with idMustFollow set, "id: 5…" or a bare "id:"
    // is refused.
    if (idMustFollow && (text.size() < 4 || !std::isalnum(static_cast<unsigned char>(text[3])))) {
        return false;
    }
    // Unlike "id:", the dlvrd marker counts only in these two spellings.
    return text.find("dlvrd:") != std::string_view::npos ||
           text.find("DLVRD:") != std::string_view::npos;
}

bool HasReceiptIdPrefix(std::string_view text) {
    return StartsWithNoCase(text, "id:");
}

std::string ReceiptTextId(std::string_view text) {
    if (!StartsWithNoCase(text, "id:")) {
        return {};
    }
    // The id starts right after "id:", so "id: abc" yields an empty id because WordAt stops at the
    // blank.
    return std::string(WordAt(text, 3).substr(0, kMaxTextId));
}

ReceiptOutcome ReceiptOutcomeOfText(std::string_view text) {
    // The stat: word names the outcome; the delivered count is only a fallback, since SMSCs
    // commonly write dlvrd:000 on a delivered receipt.
    const ReceiptOutcome stated = OutcomeOfStatWord(text);
    return stated != ReceiptOutcome::kUnknown ? stated : OutcomeOfDeliveredCount(text);
}

std::string BuildReceiptText(std::string_view id, ReceiptOutcome outcome, const SmsTime& submitted,
                             const std::tm& done) {
    // kUnknown counts as a failure too: dlvrd:000, stat:REJECTD, err:3E7.
    const bool failed =
        outcome != ReceiptOutcome::kDelivered && outcome != ReceiptOutcome::kEnroute;
    const std::string idText(id);
    char text[512];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. snprintf cuts anything
    // past 511 characters, for example an overlong id.
    std::snprintf(text, sizeof text,
                  "id:%s sub:001 dlvrd:%03d submit date:%02d%02d%02d%02d%02d done "
                  "date:%02d%02d%02d%02d%02d stat:%s err:%03X",
                  idText.c_str(), outcome == ReceiptOutcome::kDelivered ? 1 : 0,
                  submitted.year % 100, submitted.month, submitted.day, submitted.hour,
                  submitted.minute, (done.tm_year + 1900) % 100, done.tm_mon + 1, done.tm_mday,
                  done.tm_hour, done.tm_min, StatWordOf(outcome), failed ? kFailureError : 0U);
    return text;
}

std::string ReplaceReceiptTextId(std::string_view text, std::string_view id) {
    if (!StartsWithNoCase(text, "id:")) {
        return std::string(text);
    }
    // Only the word after "id:" is swapped; the rest of the text is kept from its first blank on.
    // For example "id:abc sub:001" with id "X9" becomes "id:X9 sub:001".
    const std::string_view old = WordAt(text, 3);
    std::string replaced(text.substr(0, 3));
    replaced.append(id);
    replaced.append(text.substr(3 + old.size()));
    return replaced;
}

}  // namespace msgrelay::smpp
