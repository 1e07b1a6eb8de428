/*
 * Escapes text for XML one character at a time, using Utf8SequenceLength to tell well-formed
 * multi-byte UTF-8 sequences (copied whole) from stray bytes and single ASCII characters.
 */
#include "admin/xml_text.h"

#include "servers/http/utf8_text.h"

namespace msgrelay::admin {

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const size_t length = http::Utf8SequenceLength(text, at);
        // A length of 0 means the byte at `at` starts no well-formed sequence. Only that one byte
        // becomes "?", and scanning resumes at the next byte.
        if (length == 0) {
            out += '?';
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Tab, LF and CR are the only characters below 0x20 that XML 1.0 allows, so they
                // pass; e.g. a 0x07 byte becomes "?".
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += '?';
                } else {
                    out += c;
                }
        }
        ++at;
    }
    return out;
}

}  // namespace msgrelay::admin
