/*
 * Converts text between UTF-8 and a configured character set through iconv. Convert works through
 * a fixed 4096-byte buffer and appends each filled chunk to the result. It replaces each input
 * byte it cannot convert, or each such UTF-8 character, with "?" and then moves on. At the end it
 * flushes the converter's shift state. FromUtf8 and ToUtf8 only choose the direction, and
 * NeedsConversion decides whether conversion is needed at all.
 */
#include "inbound/charset_convert.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>

namespace msgrelay::inbound {
namespace {

std::optional<std::string> Convert(std::string_view text, const std::string& to,
                                   const std::string& from) {
    const iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Whatever iconv wrote before stopping is kept, whether the call succeeded or failed.
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) {
            continue;
        }
        // E2BIG only means the buffer is full; the next pass starts with an empty buffer and
        // continues from where this one stopped.
        if (errno == E2BIG) {
            continue;
        }
        // A byte the source set does not have, or a character the target lacks: "?", then on.
        out += '?';
        ++in;
        --inLeft;
        if (from == "UTF-8") {
            // The rest of the character's sequence goes with it.
            while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                // Continuation bytes (10xxxxxx) are skipped, so a three-byte character such as E2
                // 82 AC yields one "?", not three.
                ++in;
                --inLeft;
            }
        }
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // A call with null input writes any closing shift sequence a stateful target set needs.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    iconv_close(cd);
    return out;
}

}  // namespace

bool NeedsConversion(std::string_view charset) {
    // The comparison ignores case, and only exactly "utf-8" or "utf8" count as UTF-8, so "utf_8"
    // or "UTF-8 " with a trailing blank still lead to conversion.
    return !charset.empty() && !(charset.size() == 5 && strncasecmp(charset.data(), "utf-8", 5) == 0) &&
           !(charset.size() == 4 && strncasecmp(charset.data(), "utf8", 4) == 0);
}

std::optional<std::string> FromUtf8(std::string_view utf8, std::string_view charset) {
    return Convert(utf8, std::string(charset), "UTF-8");
}

std::optional<std::string> ToUtf8(std::string_view text, std::string_view charset) {
    return Convert(text, "UTF-8", std::string(charset));
}

}  // namespace msgrelay::inbound
