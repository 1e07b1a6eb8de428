// Checks on text that enters the databases and the copy of results into callers' buffers.
// Identifiers are refused rather than cut when too long: a shortened id would match the wrong
// entry, or none.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace msgrelay::dbbridge {

// No control characters (a value must never carry a line break into a file or a header).
inline bool IsPlainText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

// `text` when it is present, plain, and 1 to `maxLength` characters long (0 also allowed with
// `allowEmpty`).
inline std::optional<std::string_view> CheckedText(const char* text, size_t maxLength,
                                                   bool allowEmpty = false) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const size_t length = strnlen(text, maxLength + 1);
    if (length > maxLength || (length == 0 && !allowEmpty)) {
        return std::nullopt;
    }
    const std::string_view view(text, length);
    if (!IsPlainText(view)) {
        return std::nullopt;
    }
    return view;
}

// The text of a fixed-size record field, when it is terminated inside the field.
template <size_t N>
std::optional<std::string_view> FieldText(const char (&field)[N]) {
    const void* end = std::memchr(field, '\0', N);
    if (end == nullptr) {
        return std::nullopt;
    }
    return std::string_view(field, static_cast<const char*>(end) - field);
}

// Copies `value` with its terminator into `out`. When it does not fit, `out` becomes "" (if it
// has room for that) and the result is false.
inline bool CopyOut(std::string_view value, char* out, unsigned size) {
    if (out == nullptr || size == 0) {
        return false;
    }
    if (value.size() >= size) {
        out[0] = '\0';
        return false;
    }
    if (!value.empty()) {
        std::memcpy(out, value.data(), value.size());
    }
    out[value.size()] = '\0';
    return true;
}

template <size_t N>
bool CopyOut(std::string_view value, char (&out)[N]) {
    return CopyOut(value, out, static_cast<unsigned>(N));
}

}  // namespace msgrelay::dbbridge
