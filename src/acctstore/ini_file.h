// The parsed form of an INI-form settings file and the per-path cache that serves reads.
//
// Settings are read far more often than they change (a route thread reads its section on every
// pass), so each file is parsed once and kept. Every read re-checks the file's identity (inode,
// size, modification and change times in ns) so an edit is seen by the next read. A parsed file
// is immutable and handed out as a shared snapshot: readers never hold the cache lock while
// they look values up, and a writer swapping in a new snapshot cannot tear a read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::acctstore {

struct IniEntry {
    std::string key;       // trimmed; for a line without "=" the whole trimmed line
    std::string value;     // trimmed, one pair of enclosing quotes removed
    std::string rawValue;  // trimmed, quotes kept (whole-section reads show it as written)
    bool hasEquals = false;
};

struct IniSection {
    std::string name;
    std::vector<IniEntry> entries;
};

class IniFile {
public:
    // Parses file text: CR LF or LF line ends (mixed too), a leading UTF-8 BOM, ";" comments,
    // lines before the first section ignored.
    static IniFile Parse(std::string_view text);

    // The first section of that name (ASCII case-insensitive), or nullptr.
    const IniSection* FindSection(std::string_view name) const;
    // The first entry of that key in `section` (ASCII case-insensitive), or nullptr.
    static const IniEntry* FindEntry(const IniSection& section, std::string_view key);

    const std::vector<IniSection>& Sections() const { return sections_; }

private:
    std::vector<IniSection> sections_;
};

// The current parsed content of `path`; an empty file when it is missing or unreadable.
std::shared_ptr<const IniFile> LoadIni(const std::string& path);

// Tells the cache what a writer just put at `path`, so the next read needs no re-parse.
void StoreIniWritten(const std::string& path, std::string text);

// Reads a whole settings file. 0, or an errno value (ENOENT when it is missing, EFBIG when it
// is too large to be a settings file).
int ReadIniText(const std::string& path, std::string& text);

// How a reader sees one line (without its line end). The writer classifies lines the same way,
// so it edits exactly the section and key a read would find.
enum class LineKind { kBlank, kComment, kHeader, kEntry };
struct ClassifiedLine {
    LineKind kind = LineKind::kBlank;
    std::string_view name;  // section name of a header, key of an entry (both trimmed)
};
ClassifiedLine ClassifyLine(std::string_view line);

// ASCII helpers shared by the reader and the writer.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text);

}  // namespace msgrelay::acctstore
