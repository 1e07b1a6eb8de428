// The two-way command table (ReceiveSMSCommand1, ReceiveSMSCommand2, ... up to the first empty
// key) and the choice of the command for a received message (GetProgramToExecute's choice).
// Pure functions.
//
// A value has up to four fields separated by tabs: a keyword pattern, the command (a URL, a
// "mailto:" address or a program's command line), whether the command's output is the reply
// (yes/no), and a recipient pattern. Written without tabs, the keyword is the first word and a
// trailing yes/no word is the flag:
//   ReceiveSMSCommand1=WEATHER<TAB>http://127.0.0.1/w?from=@@SENDER@@<TAB>Yes
//   ReceiveSMSCommand2=HELP /usr/local/bin/help-reply @@SENDER@@ Yes
//
// The keyword pattern is matched against the message's first word (routing wildcards, no case).
// An entry with a recipient pattern (other than "*") also needs the recipient to match it, and
// once such an entry matched, entries without one are no longer considered. Among the rest the
// longest keyword pattern wins, a keyword equal to the whole first word counting one more; the
// first of equals wins. A binary message only takes a command that uses "@@Binary@@".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::inbound {

// The most of a command that is used.
inline constexpr size_t kCommandMax = 2047;
// The first word is cut to this many characters.
inline constexpr size_t kFirstWordMax = 199;

struct CommandEntry {
    std::string keyword;
    std::string command;
    bool outputIsReply = false;
    std::string recipientPattern;  // "" or "*": any recipient
};

// One table value as above; nullopt for a value without a command.
std::optional<CommandEntry> ParseCommandEntry(std::string_view value);

// The first word of a text: up to the first character of code 32 or below, cut to
// kFirstWordMax characters.
std::string_view FirstWord(std::string_view text);

// The entry the message chooses, or nullopt.
std::optional<CommandEntry> ChooseCommand(const std::vector<CommandEntry>& table,
                                          std::string_view text, std::string_view recipient,
                                          bool binary);

// The table as SMSGW.INI holds it now.
std::vector<CommandEntry> LoadCommandTable();

}  // namespace msgrelay::inbound
