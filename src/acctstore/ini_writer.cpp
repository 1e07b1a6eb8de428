// One writer at a time rewrites a settings file: threads of this process queue on a mutex and
// other processes (the web administration of a second instance, a command-line tool) on an
// flock of a hidden lock file beside the INI. The lock file is never deleted, so every writer
// locks the same inode. The current text is read again under the lock, edited as text, not
// regenerated from the parsed form, so comments, order and line ends survive an edit.
#include "acctstore/ini_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "acctstore/ini_file.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay::acctstore {
namespace {

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool HasControl(std::string_view text) {
    for (char c : text) {
        if (IsControl(c)) {
            return true;
        }
    }
    return false;
}

std::mutex& WriterMutex() {
    static std::mutex mutex;
    return mutex;
}

// Exclusive flock on the writers' lock file, held for the life of the object.
platform::UniqueFd LockForWriting(const std::string& iniPath) {
    const auto slash = iniPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : iniPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? iniPath : iniPath.substr(slash + 1);
    const std::string lockPath = dir + "." + base + ".lock";
    platform::UniqueFd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        return fd;
    }
    while (flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return platform::UniqueFd();
        }
    }
    return fd;
}

std::vector<std::string_view> SplitKeepingEnds(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const auto length = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string_view LineEndOf(std::string_view text) {
    const auto newline = text.find('\n');
    if (newline != std::string_view::npos && (newline == 0 || text[newline - 1] != '\r')) {
        return "\n";
    }
    return "\r\n";
}

std::string_view Body(std::string_view line) {
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

std::string EscapeIniValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size() + 2);
    for (char c : value) {
        if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (!IsControl(c)) {
            escaped += c;
        }
    }
    const bool trimmedOnRead = !escaped.empty() && (TrimBlanks(escaped).size() != escaped.size());
    const bool unquotedOnRead = escaped.size() >= 2 &&
                                (escaped.front() == '"' || escaped.front() == '\'') &&
                                escaped.back() == escaped.front();
    if (trimmedOnRead || unquotedOnRead) {
        escaped = '"' + escaped + '"';
    }
    return escaped;
}

bool ValidSectionName(std::string_view section) {
    return !TrimBlanks(section).empty() && !HasControl(section) &&
           section.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view key) {
    const auto trimmed = TrimBlanks(key);
    return !trimmed.empty() && !HasControl(key) && key.find('=') == std::string_view::npos &&
           trimmed.front() != '[' && trimmed.front() != ';';
}

std::string EditIniText(std::string_view current, std::string_view section,
                        std::optional<std::string_view> key,
                        std::optional<std::string_view> value) {
    const std::string_view eol = LineEndOf(current);
    std::vector<std::string_view> lines = SplitKeepingEnds(current);

    // The same section and key a read finds: the first header of that name, the first entry of
    // that key below it. Lines before any header belong to no section.
    std::size_t start = lines.size();
    std::size_t end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view body = Body(lines[i]);
        if (i == 0 && body.starts_with("\xEF\xBB\xBF")) {
            body.remove_prefix(3);
        }
        const ClassifiedLine line = ClassifyLine(body);
        if (line.kind != LineKind::kHeader) {
            continue;
        }
        if (start != lines.size()) {
            end = i;
            break;
        }
        if (EqualsNoCase(line.name, section)) {
            start = i;
        }
    }

    std::string out;
    out.reserve(current.size() + 64);
    const auto append = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            out += lines[i];
        }
    };
    const auto ensureLineEnd = [&] {
        if (!out.empty() && out.back() != '\n') {
            out += eol;
        }
    };
    const auto entryLine = [&] { return std::string(*key) + "=" + std::string(*value); };

    if (start == lines.size()) {
        if (!key || !value) {
            return std::string(current);  // nothing to remove
        }
        out = current;
        ensureLineEnd();
        if (!out.empty() && ClassifyLine(Body(lines.back())).kind != LineKind::kBlank) {
            out += eol;  // a blank line between sections, as people write them
        }
        out += "[" + std::string(section) + "]";
        out += eol;
        out += entryLine();
        out += eol;
        return out;
    }
    if (!key) {
        append(0, start);
        append(end, lines.size());
        return out;
    }

    std::size_t found = end;
    std::size_t lastContent = start;
    for (std::size_t i = start + 1; i < end; ++i) {
        const ClassifiedLine line = ClassifyLine(Body(lines[i]));
        if (line.kind == LineKind::kEntry && EqualsNoCase(line.name, *key)) {
            found = i;
            break;
        }
        if (line.kind != LineKind::kBlank) {
            lastContent = i;
        }
    }
    if (found != end) {
        append(0, found);
        if (value) {
            const std::string_view oldLine = lines[found];
            out += entryLine();
            out += oldLine.substr(Body(oldLine).size());  // the line's own end, or none at EOF
        }
        append(found + 1, lines.size());
        return out;
    }
    if (!value) {
        return std::string(current);
    }
    append(0, lastContent + 1);
    ensureLineEnd();
    out += entryLine();
    out += eol;
    append(lastContent + 1, lines.size());
    return out;
}

bool WriteIniValue(const std::string& path, const char* section, const char* key, const char* value,
                   mode_t newFileMode) {
    if (section == nullptr || !ValidSectionName(section)) {
        return false;
    }
    if (key != nullptr && !ValidKeyName(key)) {
        return false;
    }
    const std::string_view sectionName = TrimBlanks(section);
    std::optional<std::string_view> keyName;
    if (key != nullptr) {
        keyName = TrimBlanks(key);
    }
    std::optional<std::string> escaped;
    if (value != nullptr) {
        escaped = EscapeIniValue(value);
    }

    std::lock_guard processLock(WriterMutex());
    const platform::UniqueFd fileLock = LockForWriting(path);
    if (!fileLock) {
        return false;
    }
    std::string current;
    mode_t mode = newFileMode;
    if (const int error = ReadIniText(path, current); error != 0) {
        if (error != ENOENT) {
            return false;  // never replace a file we could not read
        }
        current.clear();
    } else {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        }
    }
    std::string edited =
        EditIniText(current, sectionName, keyName,
                    escaped ? std::optional<std::string_view>(*escaped) : std::nullopt);
    if (edited == current) {
        return true;
    }
    if (platform::ReplaceFileAtomically(path, edited, mode) != 0) {
        return false;
    }
    StoreIniWritten(path, std::move(edited));
    return true;
}

}  // namespace msgrelay::acctstore
