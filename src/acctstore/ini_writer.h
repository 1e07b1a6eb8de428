// Edits of INI-form settings files.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::acctstore {

// The text of `current` after setting one value, preserving every other line byte for byte.
// `key` nullopt removes the section; `value` nullopt removes the key. The value must already be
// escaped (EscapeIniValue). New lines take the line end the file already uses (CR LF for a file
// that has none yet).
std::string EditIniText(std::string_view current, std::string_view section,
                        std::optional<std::string_view> key, std::optional<std::string_view> value);

// A value as one line can hold it: CR and LF become the two-character sequences "\r" and
// "\n", other control characters are dropped, and a value that a read would trim or unquote is
// enclosed in double quotes so it reads back as given.
std::string EscapeIniValue(std::string_view value);

// Names a write may use: no control characters, sections without "]", keys without "=" and not
// starting with "[" or ";", neither empty after trimming blanks.
bool ValidSectionName(std::string_view section);
bool ValidKeyName(std::string_view key);

// Applies one edit to the file at `path` under the writer locks (process mutex, then an flock on
// ".<name>.lock" beside it) and replaces the file atomically, keeping its mode; a new file gets
// `newFileMode`. Arguments as the exported call: section required; key NULL removes the section;
// value NULL removes the key. True on success (also when there was nothing to remove).
bool WriteIniValue(const std::string& path, const char* section, const char* key, const char* value,
                   mode_t newFileMode);

}  // namespace msgrelay::acctstore
