// The WBXML a document compiler writes: global tokens, multi-byte integers, inline strings,
// opaque data and the string table, gathered while the body is written and placed in front of it
// at the end (the header needs the table's length, which is only known then).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay::wappush {

// WBXML global tokens.
namespace wbxml {
inline constexpr uint8_t kSwitchPage = 0x00;
inline constexpr uint8_t kEnd = 0x01;
inline constexpr uint8_t kEntity = 0x02;
inline constexpr uint8_t kStrI = 0x03;
inline constexpr uint8_t kLiteral = 0x04;
inline constexpr uint8_t kStrT = 0x83;
inline constexpr uint8_t kOpaque = 0xC3;
// Bits added to an element token: it has attributes, it has content.
inline constexpr uint8_t kHasAttributes = 0x80;
inline constexpr uint8_t kHasContent = 0x40;
// Charsets of the header (IANA MIBenum).
inline constexpr uint32_t kUtf8 = 106;
inline constexpr uint32_t kLatin1 = 4;
}  // namespace wbxml

// A multi-byte unsigned integer: 7 bits per byte, most significant group first, 0x80 on every
// byte but the last.
void AppendMultiByte(std::string& out, uint32_t value);

class WbxmlOutput {
public:
    void Byte(uint8_t value) { body_.push_back(static_cast<char>(value)); }
    void MultiByte(uint32_t value) { AppendMultiByte(body_, value); }

    // Text as a string: a reference into the string table when the text is one of its entries,
    // else an inline string. Empty text writes nothing.
    void String(std::string_view text);
    // Opaque data: OPAQUE, the length, the bytes.
    void Opaque(std::string_view bytes);
    // The offset of `text` in the string table, added on first use.
    uint32_t TableOffset(std::string_view text);
    // Adds `text` to the string table (if missing), so later strings equal to it are references.
    void AddToTable(std::string_view text) { TableOffset(text); }

    // Switches the tag or attribute code page when `page` is not the current one.
    void TagPage(uint8_t page) { Switch(page, tagPage_); }
    void AttributePage(uint8_t page) { Switch(page, attributePage_); }

    size_t BodySize() const { return body_.size(); }

    // The whole document: version, public identifier, charset, string table, body.
    std::string Document(uint8_t version, uint32_t publicId, uint32_t charset) const;

private:
    void Switch(uint8_t page, uint8_t& current);

    std::string body_;
    std::string table_;  // NUL-terminated entries
    uint8_t tagPage_ = 0;
    uint8_t attributePage_ = 0;
};

}  // namespace msgrelay::wappush
