/*
 * Parses reject-code lists and decides whether a failed message is given up. Parse splits the text
 * at separators, trims each item, records "All" as a flag and keeps only items that ParseItem
 * accepts as numbers of the list's form. Matches compares the result's unsigned 32-bit value
 * against those numbers. The pure ShouldGiveUp puts the list, the age, the two transient SMPP
 * statuses and the attempt count together, and the route overload reads the route's settings on
 * each call.
 */
#include "store/retry_decision.h"

#include <strings.h>

#include <algorithm>
#include <string>

#include "store/retry_schedule.h"
#include "store/retry_settings.h"
#include "store/setting_keys.h"

namespace msgrelay {
namespace {

// Strips only spaces and tabs; any other whitespace stays in the item and makes it fail to parse.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsLinkResult(int64_t result) {
    return result == -1 || result == -2 || result == -3;
}

// Letters are rejected in base 10: 'a' gives 10, which is not below 10, so the result is -1.
int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// An item as a number of the list's form. The lists were compared as text with the result
// printed in that form ("%X", "%u"), so an item matches only when it consists of digits of the
// form and its value fits the 32 bits the result is printed from; anything else matches nothing.
bool ParseItem(std::string_view item, int base, uint32_t* value) {
    // The "0x" prefix is accepted only in hex form. "0x" on its own is left empty and rejected.
    if (base == 16 && item.size() >= 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) {
        item.remove_prefix(2);
    }
    if (item.empty()) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : item) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            return false;
        }
        // Checked after each digit: a value of at most UINT32_MAX times 16 plus 15 still fits in
        // 64 bits, so the test sees any overflow before it can wrap.
        number = number * base + digit;
        if (number > UINT32_MAX) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

RejectCodeList RejectCodeList::Parse(std::string_view text, RejectListForm form) {
    RejectCodeList list;
    list.form_ = form;
    const int base = form == RejectListForm::kSmppHex ? 16 : 10;
    while (!text.empty()) {
        const size_t end = text.find_first_of(",;");
        const std::string_view item = Trim(text.substr(0, end));
        // Without another separator the rest of the text is the last item. Empty items from ",,"
        // or a trailing "," fail ParseItem and are dropped.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Only the exact three letters, in any case, count as "All". "ALLX" goes on to ParseItem
        // and fails there, since 'L' is not a hex digit.
        if (item.size() == 3 && strncasecmp(item.data(), "All", 3) == 0) {
            list.all_ = true;
            continue;
        }
        uint32_t code = 0;
        if (ParseItem(item, base, &code)) {
            list.codes_.push_back(code);
        }
    }
    return list;
}

bool RejectCodeList::Matches(int64_t result) const {
    // The exclusions apply only to the "All" flag. An explicitly listed code still matches through
    // codes_, so the SMPP list "All,14" makes 0x14 final.
    if (all_ && !IsLinkResult(result) &&
        !(form_ == RejectListForm::kSmppHex &&
          (result == kSmppStatusMessageQueueFull || result == kSmppStatusThrottled))) {
        return true;
    }
    // A result is printed as an unsigned 32-bit number, so -1 reads as FFFFFFFF.
    const auto printed = static_cast<uint32_t>(result);
    return std::find(codes_.begin(), codes_.end(), printed) != codes_.end();
}

RejectCodeList SmppRejectCodes(std::string_view route) {
    return RejectCodeList::Parse(RouteSetting(route, StoreKey("SMPPRejectErrorCodes")),
                                 RejectListForm::kSmppHex);
}

bool ShouldGiveUp(int64_t errorCode, uint32_t previousRetryCount, bool tooOld,
                  const RejectCodeList& rejectCodes, int64_t retryMaxAttempts) {
    // A listed code or an expired age gives up even on throttling or a full queue.
    if (rejectCodes.Matches(errorCode) || tooOld) {
        return true;
    }
    if (errorCode == kSmppStatusThrottled || errorCode == kSmppStatusMessageQueueFull) {
        return false;
    }
    // The previous count is compared with >=. With retryMaxAttempts 0, the first non-transient
    // failure gives up; a negative value gives up every time, because the count is never negative.
    return static_cast<int64_t>(previousRetryCount) >= retryMaxAttempts ||
           errorCode == kSmppStatusInvalidSource || errorCode == kSmppStatusInvalidDestination ||
           errorCode == kSmppStatusReceiverRejected;
}

bool ShouldGiveUp(int64_t errorCode, uint32_t previousRetryCount, bool tooOld,
                  std::string_view route) {
    // Both route settings are read again on every call; a caller deciding many messages can read
    // them once and use the other overload.
    return ShouldGiveUp(errorCode, previousRetryCount, tooOld, SmppRejectCodes(route),
                        RetryMaxAttempts(route));
}

}  // namespace msgrelay
