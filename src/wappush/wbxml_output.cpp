/*
 * Builds a WBXML document in two buffers: the body, written token by token, and a string table of
 * NUL-terminated entries. Document puts the table in front of the body, after the version, public
 * id, charset and table length. String only looks texts up and never adds them, so a text becomes
 * a reference only after AddToTable.
 */
#include "wappush/wbxml_output.h"

namespace msgrelay::wappush {

// Example: 300 = 2*128 + 44 gives 82 2C, and 0 gives a single 00. Five groups hold 35 bits, enough
// for any uint32_t.
void AppendMultiByte(std::string& out, uint32_t value) {
    char groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<char>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

void WbxmlOutput::String(std::string_view text) {
    if (text.empty()) {
        return;
    }
    for (size_t at = 0; at < table_.size();) {
        const size_t end = table_.find('\0', at);
        // Entries are compared whole, so a text that is only a prefix of an entry stays inline.
        // The offset written is the entry's first byte.
        if (std::string_view(table_).substr(at, end - at) == text) {
            Byte(wbxml::kStrT);
            MultiByte(static_cast<uint32_t>(at));
            return;
        }
        at = end + 1;
    }
    Byte(wbxml::kStrI);
    body_.append(text);
    body_.push_back('\0');
}

void WbxmlOutput::Opaque(std::string_view bytes) {
    Byte(wbxml::kOpaque);
    MultiByte(static_cast<uint32_t>(bytes.size()));
    body_.append(bytes);
}

uint32_t WbxmlOutput::TableOffset(std::string_view text) {
    for (size_t at = 0; at < table_.size();) {
        const size_t end = table_.find('\0', at);
        if (std::string_view(table_).substr(at, end - at) == text) {
            return static_cast<uint32_t>(at);
        }
        at = end + 1;
    }
    const auto offset = static_cast<uint32_t>(table_.size());
    table_.append(text);
    table_.push_back('\0');
    return offset;
}

// Tag and attribute pages are tracked apart, so switching one never forces a switch of the other.
void WbxmlOutput::Switch(uint8_t page, uint8_t& current) {
    if (page != current) {
        Byte(wbxml::kSwitchPage);
        Byte(page);
        current = page;
    }
}

std::string WbxmlOutput::Document(uint8_t version, uint32_t publicId, uint32_t charset) const {
    std::string document;
    document.reserve(8 + table_.size() + body_.size());
    document.push_back(static_cast<char>(version));
    AppendMultiByte(document, publicId);
    AppendMultiByte(document, charset);
    AppendMultiByte(document, static_cast<uint32_t>(table_.size()));
    document.append(table_);
    document.append(body_);
    return document;
}

}  // namespace msgrelay::wappush
