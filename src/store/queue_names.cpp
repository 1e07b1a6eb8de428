/*
 * Builds bare file names from a prefix, ids and a recipient with snprintf. One helper appends the
 * extension, so an empty extension never leaves a trailing dot.
 */
#include "store/queue_names.h"

#include <cstdio>

namespace msgrelay {
namespace {

constexpr size_t kSegmentRecipientLength = 50;

std::string WithExtension(std::string name, std::string_view extension) {
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

}  // namespace

std::string QueueFileName(std::string_view prefix, uint32_t uniqueId, std::string_view extension) {
    // Eight upper-case hex digits always fit, because a 32-bit value has at most eight: 0x1A2B
    // gives "00001A2B".
    char id[16];
    snprintf(id, sizeof id, "%08lX", static_cast<unsigned long>(uniqueId));
    return WithExtension(std::string(prefix) + id, extension);
}

std::string SegmentNameRecipient(std::string_view recipient) {
    std::string name;
    // Cuts the recipient to its first 50 bytes. The cut counts chars, not characters of any
    // encoding.
    for (const char c : recipient.substr(0, kSegmentRecipientLength)) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes below 0x20 and DEL are replaced as well, while a space (0x20) is kept:
        // "+1/2" becomes "+1!2".
        const bool unsafe = c == '?' || c == '*' || c == ':' || c == '/' || c == '\\' || c == '|' ||
                            byte < 0x20 || byte == 0x7F;
        name += unsafe ? '!' : c;
    }
    return name;
}

std::string SegmentFileName(std::string_view prefix, std::string_view recipient, uint32_t reference,
                            unsigned count, unsigned number, std::string_view extension) {
    std::string name = "SAR-";
    name += prefix;
    name += SegmentNameRecipient(recipient);
    char numbers[48];
    // Reference 0x1F, count 3 and number 2 give "-1f-3-2". The 48-byte buffer holds three 32-bit
    // numbers at their longest.
    snprintf(numbers, sizeof numbers, "-%x-%u-%u", reference, count, number);
    name += numbers;
    return WithExtension(std::move(name), extension);
}

std::string SpoolFileName(uint32_t value, std::string_view extension) {
    char text[16];
    snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return WithExtension(text, extension);
}

}  // namespace msgrelay
