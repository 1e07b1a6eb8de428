// Distribution lists and the address book as files: DLists/ under the program-data directory
// (the shared lists), and DLists/<account>/ for an account's own. A list is "<name>.TXT", the
// address book "ADDRESS.LST"; one entry a line, CR LF: the number (a leading "+" kept, other
// non-digits removed), and " - " and a display name when there is one. An address book entry
// "#<list> [DList]" stands for a list. A UTF-8 byte-order mark at the start is skipped.
//
// Changes: every change to the files of one directory holds an exclusive lock on the directory
// for the whole read-change-write, and writes the new file beside the old one and renames it
// over it. So two concurrent adds never lose a member, a list that is rewritten never keeps a
// tail of its longer past, and a submission reading a list (without a lock) sees the list
// before or after a change, never half of one.
//
// Names from outside become file names only when they pass IsValidListName; a file or directory
// that is a symbolic link is neither read nor written through.
//
// The submission path reads lists through ReadListMembers; the pages of "/DLists" and
// "/AddrBook" (lists_handler.h) change them. Neither needs the web server: this library stands
// below both.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

inline constexpr std::string_view kAddressBookFile = "ADDRESS.LST";
inline constexpr std::string_view kListSuffix = ".TXT";
inline constexpr size_t kMaxListNameLength = 99;
inline constexpr size_t kMaxEntryPart = 100;  // a number or a display name

// 1 to 99 letters, digits, ".", "_", "-" and "@", starting with a letter or digit.
bool IsValidListName(std::string_view name);

// The list directory: DLists/ for the shared lists (`account` empty), DLists/<account>/ for an
// account's. With `create`, missing levels are made. nullopt when the account name cannot be a
// directory name, a level is a symbolic link, or (with `create`) it cannot be made.
std::optional<std::string> ListDirectory(std::string_view account, bool create);

// The path of an account's list directory, whether it exists or not, without its final "/".
// `account` must be a valid account name.
std::string AccountListDirectoryPath(std::string_view account);

// A number as lists keep it: a leading "+" kept, every other non-digit removed.
std::string NormaliseListNumber(std::string_view text);

// The number of an entry line: its text up to the first space.
std::string_view EntryNumber(std::string_view line);

// An entry line: the number, and " - " + the name when there is one.
std::string EntryLine(std::string_view number, std::string_view name);

// The entries of import text, as lines: on each line the number runs to the first character
// of code 32 or below, "," or ";" (at most 100 characters, then normalised); then spaces, one
// optional "-", "," or ";", spaces, and the rest of the line (at most 100 characters) is the
// name. Lines whose number normalises to nothing are skipped.
std::vector<std::string> ParseImportText(std::string_view text);

// The lines of a list or address book file, without line ends and empty lines. nullopt when it
// does not exist (or is a symbolic link).
std::optional<std::vector<std::string>> ReadEntryLines(const std::string& path);

// The list file names (without ".TXT") of a directory, sorted.
std::vector<std::string> ListNames(const std::string& directory);

enum class EditOutcome {
    kUnchanged,  // the edit changed nothing; the file was not touched
    kWritten,
    kDeleted,  // the edit left no entries and the file was removed
    kFailed,   // the lock, the read or the write failed; the file is as it was
};

// One change to the files of `directory`, under its lock: `edit` gets the current lines of each
// of `files` (names in the directory; a missing file has none) and returns true when it changed
// any. Each file whose lines changed is then written whole (a file left without entries is
// removed when `removeEmpty`, else written empty). `edit` may run with no file existing yet.
EditOutcome EditEntryFiles(const std::string& directory, const std::vector<std::string>& files,
                           const std::function<bool(std::vector<std::vector<std::string>>&)>& edit,
                           bool removeEmpty);

// Creates `file` in `directory` empty unless it exists. False when it cannot be made.
bool CreateEntryFile(const std::string& directory, const std::string& file);

// Removes `file` from `directory` under the directory's lock (a symbolic link of that name is
// removed as a link). False when it could not be removed; a missing file is no failure.
bool RemoveEntryFile(const std::string& directory, const std::string& file);

// Appends each entry of `entries` whose number is not yet on `lines` (compared without regard
// to case). True when any was added.
bool AppendNewEntries(std::vector<std::string>& lines, const std::vector<std::string>& entries);

// Removes every line whose number equals `number`. True when any was removed.
bool RemoveEntry(std::vector<std::string>& lines, std::string_view number);

// The members of a list for a submission: the numbers of `list` in `account`'s directory (the
// shared directory when `account` is empty), each once, in file order. nullopt when no such
// list exists.
std::optional<std::vector<std::string>> ReadListMembers(std::string_view account,
                                                        std::string_view list);

}  // namespace msgrelay::admin
