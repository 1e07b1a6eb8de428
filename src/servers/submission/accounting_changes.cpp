/*
 * Turns an accounting reply into a set of optional overrides and applies them in two places: to an
 * in-memory message and to the text of a queue file. ChangesFromPreAuth and
 * ChangesFromNotification build an AccountingChanges from the two kinds of reply; nullopt in any
 * field means the reply left that field alone. ApplyChanges copies every set field onto an
 * SmsMessage, and RewriteQueueText rewrites the matching key lines of a file. Any tells a caller
 * whether there is anything to apply at all, and the helpers trim text, split comma lists and
 * match keys without regard to case.
 */
#include "servers/submission/accounting_changes.h"

#include <strings.h>

#include <utility>

#include "core/debug_log.h"
#include "store/ini_form_writer.h"

namespace msgrelay::submission {
namespace {

// Strips every byte at or below space (control bytes, tab, CR, LF, space) from both ends, so a
// string made only of such bytes becomes empty.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Splits on each comma and trims every piece, keeping empty pieces so positions stay aligned with
// recipients. "a, ,b" gives three items with an empty middle one, "a,b," gives three, and an empty
// list gives one empty item, because the loop runs while at is at most the size.
std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> items;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        items.push_back(Trimmed(list.substr(at, end - at)));
        // Steps past the comma; after the last piece at becomes size+1, which ends the loop.
        at = end + 1;
    }
    return items;
}

// A "To=" that is empty changes nothing: a message needs a recipient.
std::optional<std::string> NewAddress(const std::optional<std::string>& to) {
    // Unset, empty and blank answers all count as no change; a set address is returned trimmed.
    if (!to || Trimmed(*to).empty()) {
        return std::nullopt;
    }
    return Trimmed(*to);
}

// True when the line starts with key in any case, directly followed by '='. "sender=X" matches
// Sender, while "Sender =X" or a line holding just the key does not.
bool LineHasKey(std::string_view line, std::string_view key) {
    return line.size() > key.size() && line[key.size()] == '=' &&
           strncasecmp(line.data(), key.data(), key.size()) == 0;
}

}  // namespace

bool AccountingChanges::Any() const {
    for (const auto& recipient : recipients) {
        if (recipient) {
            return true;
        }
    }
    // Any recipient rewrite counts; otherwise any set field counts, including a route.
    return sender || serviceType || validity || smppOptions || route;
}

AccountingChanges ChangesFromPreAuth(const accounts::PreAuthResult& result, size_t recipientCount,
                                     std::string_view originalOptions) {
    AccountingChanges changes;
    // Gives one slot per recipient asked about, each unchanged until an answer fills it; answers
    // beyond recipientCount are ignored, and missing answers leave their slots unchanged.
    changes.recipients.resize(recipientCount);
    if (result.perRecipient) {
        for (size_t i = 0; i < recipientCount && i < result.answers.size(); ++i) {
            changes.recipients[i] = NewAddress(result.answers[i].recipient);
        }
    } else if (!result.answers.empty() && NewAddress(result.answers.front().recipient)) {
        const std::vector<std::string> listed = SplitList(*result.answers.front().recipient);
        if (listed.size() == recipientCount) {
            for (size_t i = 0; i < recipientCount; ++i) {
                changes.recipients[i] = NewAddress(listed[i]);
            }
        } else {
            DebugLogF("SMSAccountingPreAuth",
                      "To=%s lists %zu recipients for %zu asked about; not applied",
                      result.answers.front().recipient->c_str(), listed.size(), recipientCount);
        }
    }
    changes.sender = result.sender;
    changes.serviceType = result.serviceType;
    changes.validity = result.validity;
    // Options the reply merely echoed count as no change, so they alone do not make Any true.
    if (result.smppOptions != originalOptions) {
        changes.smppOptions = result.smppOptions;
    }
    return changes;
}

// A notification covers one file, so it has exactly one recipient slot, and unlike
// pre-authorisation it also carries a route.
AccountingChanges ChangesFromNotification(const accounts::AccountingOutcome& outcome) {
    AccountingChanges changes;
    changes.recipients.push_back(NewAddress(outcome.recipient));
    changes.sender = outcome.sender;
    changes.serviceType = outcome.serviceType;
    changes.validity = outcome.validity;
    changes.smppOptions = outcome.smppOptions;
    changes.route = outcome.route;
    return changes;
}

void ApplyChanges(const AccountingChanges& changes, size_t index, SmsMessage& message) {
    // An out-of-range index or an unset slot keeps the current recipient.
    if (index < changes.recipients.size() && changes.recipients[index]) {
        message.recipient = *changes.recipients[index];
    }
    // Each set field overwrites the message's field; the route goes into smscRoute.
    for (auto [value, field] : {std::pair{&changes.sender, &message.sender},
                                std::pair{&changes.serviceType, &message.serviceType},
                                std::pair{&changes.validity, &message.validity},
                                std::pair{&changes.smppOptions, &message.smppOptions},
                                std::pair{&changes.route, &message.smscRoute}}) {
        if (*value) {
            *field = **value;
        }
    }
}

std::string RewriteQueueText(std::string_view text, const AccountingChanges& changes) {
    std::vector<std::pair<std::string_view, std::string>> keys;
    // Only the first recipient slot is used, since a queue file holds one recipient.
    if (!changes.recipients.empty() && changes.recipients.front()) {
        keys.emplace_back("PhoneNumber", *changes.recipients.front());
    }
    for (auto [key, value] :
         {std::pair{"Sender", &changes.sender}, std::pair{"ServiceType", &changes.serviceType},
          std::pair{"Validity", &changes.validity}, std::pair{"SMPPOptions", &changes.smppOptions},
          std::pair{"SMSCRoute", &changes.route}}) {
        if (*value) {
            keys.emplace_back(key, **value);
        }
    }
    // written[k] marks keys already emitted. The first matching line is replaced, and any later
    // line with the same key is dropped rather than repeated.
    std::vector<bool> written(keys.size(), false);
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Each line keeps its own terminator, so untouched lines are copied byte for byte, CR LF
        // included.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, end - at);
        bool replaced = false;
        for (size_t k = 0; k < keys.size() && !replaced; ++k) {
            if (LineHasKey(line, keys[k].first)) {
                replaced = true;
                if (!written[k]) {
                    IniFormWriter writer;
                    writer.Add(keys[k].first, keys[k].second);
                    out += writer.Text();
                    written[k] = true;
                }
            }
        }
        if (!replaced) {
            out += line;
        }
        at = end;
    }
    // Appended keys must start on a new line, so text ending without a newline gets CR LF first;
    // empty output gets nothing.
    if (!out.empty() && out.back() != '\n') {
        out += "\r\n";
    }
    // Keys the file had no line for are appended at the end, in the order they were listed above.
    IniFormWriter rest;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (!written[k]) {
            rest.Add(keys[k].first, keys[k].second);
        }
    }
    out += rest.Text();
    return out;
}

}  // namespace msgrelay::submission
