/*
 * Reads, parses and rewrites the one-entry-a-line files of distribution lists and the address
 * book. Changes go through EditEntryFiles: it takes DirectoryLock on the list directory, reads
 * every named file, hands their lines to a callback, and writes back only the files whose lines
 * changed, by atomic replacement or removal. The helpers for numbers and entry lines
 * (NormaliseListNumber, EntryNumber, EntryLine, ParseImportText, AppendNewEntries, RemoveEntry)
 * work on lines in memory and touch no file. ReadListMembers reads one list without the lock and
 * returns its distinct numbers.
 */
#include "admin/list_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/text_case.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "DistributionLists";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ASCII only: a byte outside these ranges, such as one of a UTF-8 letter, makes a name invalid.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '@';
}

// lstat looks at the path itself, not its target; a path that does not exist is not a link.
bool IsLink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The lines of `text`: CR LF or LF ends, a leading byte-order mark skipped, empty lines dropped.
std::vector<std::string> SplitLines(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string> lines;
    while (!text.empty()) {
        // With no LF left, substr(0, npos) takes the rest of the text as the last line.
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.emplace_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Holds the directory's lock while it lives: every change in one list directory waits for the
// one before it.
class DirectoryLock {
public:
    // The directory itself is opened with O_NOFOLLOW, so a linked directory is not locked. flock
    // is retried on EINTR; any other error drops the descriptor, so Held() is false. The lock ends
    // when fd_ closes.
    explicit DirectoryLock(const std::string& directory)
        : fd_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        while (fd_ && flock(fd_.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                fd_.Reset();
            }
        }
    }
    bool Held() const { return static_cast<bool>(fd_); }

private:
    platform::UniqueFd fd_;  // the lock goes with the descriptor
};

}  // namespace

// For example "team.a" passes, while ".team", "-x" or a 100-character name fails.
bool IsValidListName(std::string_view name) {
    if (name.empty() || name.size() > kMaxListNameLength || !IsNameCharacter(name.front()) ||
        name.front() == '.' || name.front() == '_' || name.front() == '-' || name.front() == '@') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), IsNameCharacter);
}

// Nothing is checked here: the caller must already have validated `account`.
std::string AccountListDirectoryPath(std::string_view account) {
    return ProgramDataDirectory() + "DLists/" + std::string(account);
}

std::optional<std::string> ListDirectory(std::string_view account, bool create) {
    std::string directory = ProgramDataDirectory() + "DLists/";
    if (!account.empty()) {
        if (!IsSafePathComponent(account)) {
            return std::nullopt;
        }
        directory += std::string(account) + "/";
    }
    // The level checked is the account's directory, or DLists itself when `account` is empty; only
    // that last level is tested for a link.
    const std::string level = directory.substr(0, directory.size() - 1);
    if (IsLink(level)) {
        DebugLogF(kSource, "%s is a symbolic link: not used", level.c_str());
        return std::nullopt;
    }
    if (create && !platform::CreateDirectories(directory)) {
        return std::nullopt;
    }
    return directory;
}

// For example "+12 (34) 56" becomes "+123456", "1+2" becomes "12" because a "+" counts only as the
// first character, and a lone "+" becomes empty.
std::string NormaliseListNumber(std::string_view text) {
    std::string number;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || (c == '+' && i == 0)) {
            number += c;
        }
    }
    return number == "+" ? std::string() : number;
}

// A line with no space is all number.
std::string_view EntryNumber(std::string_view line) {
    return line.substr(0, line.find(' '));
}

std::string EntryLine(std::string_view number, std::string_view name) {
    std::string line(number);
    if (!name.empty()) {
        line += " - ";
        line += name;
    }
    return line;
}

// For example "555-0100 - Bob" gives the number "5550100" (the number runs to the space) and the
// name "Bob", so the line "5550100 - Bob"; "+123;Ann" gives "+123 - Ann".
std::vector<std::string> ParseImportText(std::string_view text) {
    std::vector<std::string> entries;
    for (const std::string& line : SplitLines(text)) {
        std::string_view rest = line;
        size_t end = 0;
        while (end < rest.size() && static_cast<unsigned char>(rest[end]) > ' ' &&
               rest[end] != ',' && rest[end] != ';') {
            ++end;
        }
        // The raw number is cut to kMaxEntryPart characters before its non-digits are removed.
        const std::string number =
            NormaliseListNumber(rest.substr(0, std::min(end, kMaxEntryPart)));
        rest.remove_prefix(end);
        const auto skipSpaces = [&rest] {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
                rest.remove_prefix(1);
            }
        };
        skipSpaces();
        if (!rest.empty() && (rest.front() == '-' || rest.front() == ',' || rest.front() == ';')) {
            rest.remove_prefix(1);
        }
        skipSpaces();
        // Trailing spaces and control bytes are trimmed before the name is cut to kMaxEntryPart.
        while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ') {
            rest.remove_suffix(1);
        }
        std::string name(rest.substr(0, kMaxEntryPart));
        // A name is text on one line: no control character may start another.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; },
            ' ');
        // A line with no digits in its number yields no entry, whatever name it carries.
        if (!number.empty()) {
            entries.push_back(EntryLine(number, name));
        }
    }
    return entries;
}

std::optional<std::vector<std::string>> ReadEntryLines(const std::string& path) {
    // O_NOFOLLOW makes a symbolic link fail to open, which reads as a missing file.
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t got = read(fd.Get(), block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        text.append(block, static_cast<size_t>(got));
    }
    return SplitLines(text);
}

std::vector<std::string> ListNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const std::string& file : platform::ListDirectory(directory, "*.TXT")) {
        const std::string name = file.substr(0, file.size() - kListSuffix.size());
        // Files whose stem is not a valid list name are left out, so no caller gets a name it
        // could not use as a file name again.
        if (IsValidListName(name)) {
            names.push_back(name);
        }
    }
    return names;
}

EditOutcome EditEntryFiles(const std::string& directory, const std::vector<std::string>& files,
                           const std::function<bool(std::vector<std::vector<std::string>>&)>& edit,
                           bool removeEmpty) {
    const DirectoryLock lock(directory);
    if (!lock.Held()) {
        DebugLogF(kSource, "%s cannot be locked", directory.c_str());
        return EditOutcome::kFailed;
    }
    std::vector<std::vector<std::string>> before;
    for (const std::string& file : files) {
        const std::string path = directory + file;
        // Every file is checked for a link before the edit runs, so one link fails the whole
        // change with nothing written.
        if (IsLink(path)) {
            DebugLogF(kSource, "%s is a symbolic link: not changed", path.c_str());
            return EditOutcome::kFailed;
        }
        before.push_back(ReadEntryLines(path).value_or(std::vector<std::string>()));
    }
    // The edit works on a copy, so changes can be found by comparing each file's lines with
    // `before`.
    std::vector<std::vector<std::string>> after = before;
    // When the edit reports no change, nothing is written, even if it did alter `after`.
    if (!edit(after)) {
        return EditOutcome::kUnchanged;
    }
    EditOutcome outcome = EditOutcome::kUnchanged;
    for (size_t i = 0; i < files.size(); ++i) {
        if (after[i] == before[i]) {
            continue;
        }
        const std::string path = directory + files[i];
        // A file emptied with `removeEmpty` is unlinked, and one already gone counts as removed.
        if (after[i].empty() && removeEmpty) {
            if (unlink(path.c_str()) != 0 && errno != ENOENT) {
                return EditOutcome::kFailed;
            }
            // kDeleted stands only while nothing has been written; once any file is written the
            // result is kWritten, and a later removal does not change it.
            outcome = outcome == EditOutcome::kUnchanged ? EditOutcome::kDeleted : outcome;
            continue;
        }
        // A failed write returns at once; files written earlier in the same call keep their new
        // contents.
        if (const int error = platform::ReplaceFileAtomically(path, JoinLines(after[i]));
            error != 0) {
            DebugLogF(kSource, "%s could not be written (errno %d)", path.c_str(), error);
            return EditOutcome::kFailed;
        }
        outcome = EditOutcome::kWritten;
    }
    return outcome;
}

bool CreateEntryFile(const std::string& directory, const std::string& file) {
    // No directory lock is taken here; an existing file counts as success and is left as it is.
    const int error = platform::CreateFileAtomically(directory, file, "");
    return error == 0 || error == EEXIST;
}

bool RemoveEntryFile(const std::string& directory, const std::string& file) {
    const DirectoryLock lock(directory);
    // unlink removes a link of that name itself, never its target.
    return lock.Held() && (unlink((directory + file).c_str()) == 0 || errno == ENOENT);
}

// Numbers compare in lower case, both against `lines` and among `entries`, so of two new entries
// with one number only the first is added.
bool AppendNewEntries(std::vector<std::string>& lines, const std::vector<std::string>& entries) {
    std::unordered_set<std::string> numbers;
    for (const std::string& line : lines) {
        numbers.insert(LowerAscii(EntryNumber(line)));
    }
    bool added = false;
    for (const std::string& entry : entries) {
        if (numbers.insert(LowerAscii(EntryNumber(entry))).second) {
            lines.push_back(entry);
            added = true;
        }
    }
    return added;
}

bool RemoveEntry(std::vector<std::string>& lines, std::string_view number) {
    const size_t before = lines.size();
    std::erase_if(lines, [number](const std::string& line) {
        return EqualNoCaseAscii(EntryNumber(line), number);
    });
    return lines.size() != before;
}

// The list is read without the directory lock; the atomic replacement of writers means it is read
// whole as before or after a change.
std::optional<std::vector<std::string>> ReadListMembers(std::string_view account,
                                                        std::string_view list) {
    if (!IsValidListName(list)) {
        return std::nullopt;
    }
    const auto directory = ListDirectory(account, false);
    if (!directory) {
        return std::nullopt;
    }
    const auto lines = ReadEntryLines(*directory + std::string(list) + std::string(kListSuffix));
    if (!lines) {
        return std::nullopt;
    }
    std::vector<std::string> members;
    std::unordered_set<std::string> seen;
    for (const std::string& line : *lines) {
        std::string number(EntryNumber(line));
        // Duplicates compare as exact strings, and a line starting with a space has an empty
        // number and is skipped.
        if (!number.empty() && seen.insert(number).second) {
            members.push_back(std::move(number));
        }
    }
    return members;
}

}  // namespace msgrelay::admin
