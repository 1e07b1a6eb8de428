/*
 * Turns arbitrary text into values, keys and section names that stay on one INI line, and reverses
 * the CR/LF escaping for stored Data. IniFormWriter appends each line to one CR LF text buffer.
 * Take moves the buffer out and leaves the writer's text in a moved-from state.
 */
#include "store/ini_form_writer.h"

#include <cstdio>

namespace msgrelay {
namespace {

void ReplaceAll(std::string* text, std::string_view from, char to) {
    std::string out;
    out.reserve(text->size());
    size_t start = 0;
    // Scans left to right and never rescans replaced output, so each stored sequence becomes one
    // character: the stored text a, backslash, "r", b becomes "a", CR, "b".
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, start)) {
        out.append(*text, start, at - start);
        out += to;
        start = at + from.size();
    }
    out.append(*text, start, std::string::npos);
    *text = std::move(out);
}

}  // namespace

std::string EscapeIniValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // CR and LF are tested before IsIniControl because both are control characters and would
        // otherwise be dropped.
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (!IsIniControl(c)) {
            out += c;
        }
    }
    return out;
}

std::string UnescapeIniData(std::string_view stored) {
    std::string text(stored);
    // Two passes in this order, as every reader of the format has always done it.
    ReplaceAll(&text, "\\r", '\r');
    ReplaceAll(&text, "\\n", '\n');
    return text;
}

void IniFormWriter::Section(std::string_view name) {
    text_ += '[';
    for (const char c : name) {
        if (!IsIniControl(c) && c != '[' && c != ']') {
            text_ += c;
        }
    }
    text_ += "]\r\n";
}

void IniFormWriter::AddKey(std::string_view key) {
    bool first = true;
    for (const char c : key) {
        // `first` clears only when a character is actually kept, so "[[a" loses both brackets and
        // writes the key "a".
        if (IsIniControl(c) || c == '=' || (first && c == '[')) {
            continue;
        }
        text_ += c;
        first = false;
    }
    text_ += '=';
}

void IniFormWriter::Add(std::string_view key, std::string_view value) {
    AddKey(key);
    text_ += EscapeIniValue(value);
    text_ += "\r\n";
}

void IniFormWriter::AddHexByte(std::string_view key, uint8_t value) {
    char text[4];
    // Four bytes hold two hex digits and the terminating NUL.
    snprintf(text, sizeof text, "%02X", value);
    Add(key, text);
}

void IniFormWriter::AddNumber(std::string_view key, unsigned long value) {
    char text[24];
    // Twenty-four bytes hold the 20 digits of the largest 64-bit unsigned long plus the NUL.
    snprintf(text, sizeof text, "%lu", value);
    Add(key, text);
}

}  // namespace msgrelay
