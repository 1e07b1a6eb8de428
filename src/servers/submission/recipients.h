// Recipients and senders of a submission: splitting the recipient parameter into entries,
// normalising each address, and the prefix rules of GlobalRecipPrefixConvert /
// GlobalSenderPrefixConvert. Pure functions over text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::submission {

// An entry of the recipient list keeps at most this many characters.
inline constexpr size_t kMaxRecipientEntry = 100;

// The entries of a recipient value: split at ",", ";" and every character below "!" (so a
// space inside an entry makes two); empty entries dropped; each cut to kMaxRecipientEntry.
std::vector<std::string> SplitRecipientEntries(std::string_view value);

// An address as it is queued. A dotted IPv4 address whose first field is not 0 stays as it is.
// Otherwise, unless `allowAlpha`: a leading "+" is kept, a trailing ":" and a number is cut off
// (the number goes to `*port` when that is still 0), and every other non-digit is removed. The
// result may be empty.
std::string NormaliseAddress(std::string_view entry, bool allowAlpha, unsigned* port);

// Rules "from:to" separated by ","; the first rule whose from-prefix begins `address` (an empty
// one begins every address) replaces that prefix by its to-prefix. Rules without ":" are
// skipped. The address is returned unchanged when no rule applies.
std::string ApplyPrefixRules(std::string_view address, std::string_view rules);

// Whether an entry (unless AllowAlphaRecip) can be a telephone number: an optional leading "+",
// digits, the separators "-", ".", "(" and ")" people write numbers with, and an optional
// ":port"; at least kMinRecipientDigits digits. A dotted IPv4 address is one too. Anything else
// (a letter, "#", a second "+") is not an address: it is refused, never cleaned into some other
// number.
inline constexpr size_t kMinRecipientDigits = 3;
bool IsPlausibleRecipient(std::string_view entry);

struct RecipientExpansion {
    std::vector<std::string> recipients;  // normalised, prefix-rewritten, non-empty
    unsigned destinationPort = 0;         // from the first entry that carried ":port"
    std::string distributionList;         // set when an entry names a distribution list
    std::string invalidEntry;             // set when an entry is not a plausible address
};

// Expands the recipient value. `isDistributionList(entry)` tells whether an entry names a
// distribution list; the first such entry stops the expansion (lists are answered "not
// available" by the caller), and so does the first entry that is not a plausible address
// (unless `allowAlpha`), which the caller refuses.
RecipientExpansion ExpandRecipients(
    std::string_view value, bool allowAlpha, std::string_view recipientRules,
    const std::function<bool(const std::string&)>& isDistributionList);

// The sender as it is queued: prefix rules first; a sender holding ":" is normalised like a
// recipient and the number after its last ":" becomes `*sourcePort`. With a forced sender list
// (comma-separated; compared without regard to case, blanks after commas ignored), a sender that
// is not on it becomes the list's first entry.
// Whether `sender` can be an originating address: empty (the route's own), up to 11 ASCII
// letters, digits, blanks and punctuation (at least one not a blank), or a number of up to 20
// digits with an optional leading "+".
inline constexpr size_t kMaxAlphanumericSender = 11;
inline constexpr size_t kMaxNumericSender = 20;
bool IsValidSender(std::string_view sender);

std::string ResolveSender(std::string_view sender, std::string_view senderRules, bool allowAlpha,
                          std::string_view forcedSenders, unsigned* sourcePort);

}  // namespace msgrelay::submission
