// The one writer of the store's INI-form files (queue files, inbound files).
//
// A line is "key=value" and CR LF. The loaders end a value at the first control character and
// start a new key at every line break, so a value taken from outside (a sender, a service type,
// an SMPP option) could otherwise smuggle in a key of its own: "+4471\r\nSMSCRoute=x" would
// pick the route. Every value therefore goes through EscapeIniValue: CR and LF become the
// two-character sequences "\r" and "\n" (which the loader turns back for Data), and every other
// control character is dropped. Keys and section names are cleaned the same way, so even a key
// built from outside text (an SMPP parameter name) stays one key on one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay {

// True for the bytes that end a value in a loaded file: 0x00-0x1F and 0x7F.
inline bool IsIniControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The value as it is stored: CR -> "\r", LF -> "\n", other control characters dropped.
std::string EscapeIniValue(std::string_view value);

// The reverse for Data: every "\r" becomes CR, then every "\n" becomes LF.
std::string UnescapeIniData(std::string_view stored);

class IniFormWriter {
public:
    // "[name]" line. Control characters and "[" / "]" are dropped from the name.
    void Section(std::string_view name);

    // "key=value" line with the value escaped. Control characters and "=" are dropped from the
    // key, and so is a leading "[", which would read as a section line.
    void Add(std::string_view key, std::string_view value);

    // Conveniences in the forms the gateway's loaders read.
    void AddHexByte(std::string_view key, uint8_t value);       // "%02X"
    void AddNumber(std::string_view key, unsigned long value);  // "%lu"
    void AddYes(std::string_view key) { Add(key, "Yes"); }

    const std::string& Text() const { return text_; }
    std::string Take() { return std::move(text_); }

private:
    void AddKey(std::string_view key);

    std::string text_;
};

}  // namespace msgrelay
