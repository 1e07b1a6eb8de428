// Copying results into callers' fixed buffers. Every exported call that fills a buffer goes
// through these, so no call can overrun one and every result is terminated.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace msgrelay::acctstore {

// Copies `text` cut to size - 1 characters and terminates it. Returns the characters copied;
// 0 (nothing written) when size is 0.
unsigned CopyCut(std::string_view text, char* buffer, unsigned size);

// Copies `text` whole or not at all: returns its length, or 0 (writing "" when size >= 1) when
// text plus its terminator does not fit.
unsigned CopyWhole(std::string_view text, char* buffer, unsigned size);

// Writes a list of NUL-terminated entries followed by one more NUL. Returns the characters
// written before that final NUL. When the list does not fit, as many whole entries as fit are
// kept (part of the first one when not even that fits), the rest of the buffer is zeroed, so
// the list still ends in two NULs, and the result is size - 2.
unsigned CopyList(const std::vector<std::string_view>& entries, char* buffer, unsigned size);

// Copies a C string of a caller's fixed-size field (which may lack its terminator) into a
// fixed-size array, cut and always terminated.
void CopyField(std::string_view text, char* field, std::size_t fieldSize);

// The text of a caller's fixed-size field: up to its first NUL, and never more than the
// size - 1 characters such a field can hold with its terminator.
std::string_view FieldText(const char* field, std::size_t fieldSize);

}  // namespace msgrelay::acctstore
