/*
 * Loads the two-way command table from numbered gateway settings and chooses the entry a received
 * message runs. LoadCommandTable reads ReceiveSMSCommand1 onward under one INI batch.
 * ParseCommandEntry turns each value into a keyword, a command, a reply flag and a recipient
 * pattern, first rewriting values with fewer than two tabs through TabsForBlanks. ChooseCommand
 * scans the table in order against the message's FirstWord and keeps the best-scoring match.
 */
#include "inbound/command_table.h"

#include <strings.h>

#include <cstring>

#include "core/settings.h"
#include "core/ini.h"
#include "inbound/setting_keys.h"
#include "routing/match_pattern.h"

namespace msgrelay::inbound {
namespace {

// Each value is read up to 4096 characters, and at most 1000 numbered entries are tried.
constexpr unsigned kCommandValueSize = 4096;
constexpr unsigned kMaxCommandEntries = 1000;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsYesNoWord(std::string_view word) {
    // The yes/no word is compared without regard to case.
    for (const char* known : {"yes", "no", "y", "n", "1", "0", "true", "false", "on", "off"}) {
        if (word.size() == strlen(known) && strncasecmp(word.data(), known, word.size()) == 0) {
            return true;
        }
    }
    return false;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, part.data(), part.size()) == 0) {
            return true;
        }
    }
    return false;
}

// A value written with fewer than two tabs: its blanks mark the fields instead.
std::string TabsForBlanks(std::string_view value) {
    std::string text(Trim(value));
    if (text.find('\t') == std::string::npos) {
        const size_t blank = text.find(' ');
        // A single word has no command field; ParseCommandEntry then refuses the value.
        if (blank == std::string::npos) {
            return text;
        }
        const size_t next = text.find_first_not_of(' ', blank);
        // The first run of blanks becomes one tab: "HELP   /bin/x a Yes" gives "HELP\t/bin/x a
        // Yes".
        text.replace(blank, next - blank, "\t");
    }
    const size_t firstTab = text.find('\t');
    const size_t lastBlank = text.rfind(' ');
    // A trailing yes/no word after the first tab is split off by turning the blanks before it into
    // one tab, so "HELP\t/bin/x a Yes" becomes "HELP\t/bin/x a\tYes"; the backward scan stops just
    // after the first tab.
    if (lastBlank != std::string::npos && lastBlank > firstTab &&
        IsYesNoWord(std::string_view(text).substr(lastBlank + 1))) {
        size_t start = lastBlank;
        while (start > firstTab + 1 && text[start - 1] == ' ') {
            --start;
        }
        text.replace(start, lastBlank + 1 - start, "\t");
    }
    return text;
}

}  // namespace

std::optional<CommandEntry> ParseCommandEntry(std::string_view value) {
    size_t tabs = 0;
    for (const char c : value) {
        tabs += c == '\t' ? 1 : 0;
    }
    // A value with exactly one tab is rewritten as well, so "HELP\tprog a Yes" still has its flag
    // split off.
    const std::string text = tabs < 2 ? TabsForBlanks(value) : std::string(value);
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    // Only the first three tabs split fields; the fourth field keeps any further tabs.
    while (fields.size() < 3) {
        const size_t tab = rest.find('\t');
        if (tab == std::string_view::npos) {
            break;
        }
        fields.push_back(rest.substr(0, tab));
        rest.remove_prefix(tab + 1);
    }
    fields.push_back(rest);
    CommandEntry entry;
    entry.keyword = std::string(Trim(fields[0]));
    // `fields` always holds at least one entry here; only one entry means the value has no
    // command.
    if (fields.size() < 2) {
        return std::nullopt;
    }
    // The command is trimmed first and then cut to kCommandMax characters.
    entry.command = std::string(Trim(fields[1]).substr(0, kCommandMax));
    if (entry.keyword.empty() || entry.command.empty()) {
        return std::nullopt;
    }
    // A missing third field, or one IsTrueSetting rejects, means the command's output is not the
    // reply.
    entry.outputIsReply = fields.size() > 2 && IsTrueSetting(Trim(fields[2]));
    if (fields.size() > 3) {
        entry.recipientPattern = std::string(Trim(fields[3]));
    }
    return entry;
}

std::string_view FirstWord(std::string_view text) {
    size_t end = 0;
    // Any byte of code 32 or below ends the word, tabs and newlines included, so a text starting
    // with a blank has an empty first word.
    while (end < text.size() && static_cast<unsigned char>(text[end]) > 32) {
        ++end;
    }
    return text.substr(0, std::min(end, kFirstWordMax));
}

std::optional<CommandEntry> ChooseCommand(const std::vector<CommandEntry>& table,
                                          std::string_view text, std::string_view recipient,
                                          bool binary) {
    const std::string_view word = FirstWord(text);
    std::optional<CommandEntry> chosen;
    size_t bestScore = 0;
    bool byRecipient = false;
    for (const CommandEntry& entry : table) {
        // The "@@Binary@@" check ignores case.
        if (binary && !ContainsNoCase(entry.command, "@@Binary@@")) {
            continue;
        }
        const bool hasRecipient = !entry.recipientPattern.empty() && entry.recipientPattern != "*";
        if (byRecipient && !hasRecipient) {
            continue;
        }
        if (!MatchPattern(entry.keyword, word) ||
            (hasRecipient && !MatchPattern(entry.recipientPattern, recipient))) {
            continue;
        }
        const bool whole = entry.keyword.size() == word.size() &&
                           strncasecmp(entry.keyword.data(), word.data(), word.size()) == 0;
        // For the word "HELP", keyword "help" scores 4+1=5, while any other matching
        // four-character keyword scores 4.
        const size_t score = entry.keyword.size() + (whole ? 1 : 0);
        if (hasRecipient && !byRecipient) {
            // The first entry chosen by recipient outranks every entry without one.
            byRecipient = true;
            chosen = entry;
            bestScore = score;
            continue;
        }
        // A strict comparison, so among equal scores the earlier entry stays. The first recipient
        // match above replaces any earlier choice regardless of score, and later recipient entries
        // then compete by score only among themselves.
        if (!chosen || score > bestScore) {
            chosen = entry;
            bestScore = score;
        }
    }
    return chosen;
}

std::vector<CommandEntry> LoadCommandTable() {
    std::vector<CommandEntry> table;
    const SmsIniBatch batch;
    for (unsigned n = 1; n <= kMaxCommandEntries; ++n) {
        const std::string value =
            GatewaySetting(InboundKey("ReceiveSMSCommand").Numbered(n), {}, kCommandValueSize);
        // The first empty value ends the table even if higher numbers are set, while a value that
        // fails to parse is only skipped.
        if (value.empty()) {
            break;
        }
        if (auto entry = ParseCommandEntry(value)) {
            table.push_back(std::move(*entry));
        }
    }
    return table;
}

}  // namespace msgrelay::inbound
