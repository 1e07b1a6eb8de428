#include "acctstore/output_buffer.h"

#include <algorithm>
#include <cstring>

namespace msgrelay::acctstore {

unsigned CopyCut(std::string_view text, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<unsigned>(count);
}

unsigned CopyWhole(std::string_view text, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    if (text.size() >= size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<unsigned>(text.size());
}

unsigned CopyList(const std::vector<std::string_view>& entries, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::size_t needed = 1;  // the final NUL
    for (std::string_view entry : entries) {
        needed += entry.size() + 1;
    }
    if (needed <= size) {
        std::size_t used = 0;
        for (std::string_view entry : entries) {
            std::memcpy(buffer + used, entry.data(), entry.size());
            used += entry.size();
            buffer[used++] = '\0';
        }
        buffer[used] = '\0';
        if (used + 1 < size) {
            buffer[used + 1] = '\0';  // an empty list still reads as "\0\0"
        }
        return static_cast<unsigned>(used);
    }
    std::memset(buffer, 0, size);
    if (size < 2) {
        return 0;
    }
    // Room for entries: everything but the two closing NULs' last one; each entry brings its
    // own terminator, so whole entries may fill up to size - 1 characters.
    const std::size_t room = size - 1;
    std::size_t used = 0;
    for (std::string_view entry : entries) {
        if (used + entry.size() + 1 > room) {
            break;
        }
        std::memcpy(buffer + used, entry.data(), entry.size());
        used += entry.size() + 1;
    }
    if (used == 0 && !entries.empty()) {
        // Not even the first entry fits: keep what does, as the classic call does.
        std::memcpy(buffer, entries.front().data(), size - 2);
    }
    return size - 2;
}

void CopyField(std::string_view text, char* field, std::size_t fieldSize) {
    if (field == nullptr || fieldSize == 0) {
        return;
    }
    const std::size_t count = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), count);
    std::memset(field + count, 0, fieldSize - count);
}

std::string_view FieldText(const char* field, std::size_t fieldSize) {
    if (field == nullptr || fieldSize == 0) {
        return {};
    }
    return std::string_view(field, strnlen(field, fieldSize - 1));
}

}  // namespace msgrelay::acctstore
