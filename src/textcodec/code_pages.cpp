// Code-page text (Windows code page numbers, as SMSGW.INI and the submission interfaces name
// them) through glibc iconv, and the IANA names of the character sets the gateway declares.
//
// A code page number is mapped to its iconv name by a fixed table. Text is read with the
// gateway's UTF-8 reader first, so odd input behaves as in every other conversion. A character
// the code page lacks becomes "?" and the conversion goes on with the next one: iconv is driven
// character by character past each such spot instead of failing the whole text.
#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <bit>
#include <optional>

#include "textcodec/text_codec.h"

namespace msgrelay::textcodec {
namespace {

struct CodePageName {
    int codePage;
    const char* iconvName;
};

// Every code page here encodes 0x01..0x7F as ASCII, which the ASCII fast paths rely on.
constexpr CodePageName kCodePages[] = {
    {1250, "WINDOWS-1250"}, {1251, "WINDOWS-1251"}, {1252, "WINDOWS-1252"}, {1253, "WINDOWS-1253"},
    {1254, "WINDOWS-1254"}, {1255, "WINDOWS-1255"}, {1256, "WINDOWS-1256"}, {1257, "WINDOWS-1257"},
    {1258, "WINDOWS-1258"}, {874, "WINDOWS-874"},   {932, "WINDOWS-31J"},   {936, "CP936"},
    {949, "CP949"},         {950, "CP950"},         {437, "CP437"},         {850, "CP850"},
    {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},  {65001, "UTF-8"},
};

struct NamedCharset {
    const char* name;
    int codePage;
};

// Names a client may give in `charset`, lower case.
constexpr NamedCharset kCharsets[] = {
    {"us-ascii", 1252},     {"windows-1250", 1250},  {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254},  {"windows-1255", 1255}, {"windows-1256", 1256},
    {"windows-1257", 1257}, {"windows-1258", 1258},  {"windows-874", 874},   {"iso-8859-1", 28591},
    {"latin1", 28591},      {"iso-8859-2", 28592},   {"iso-8859-3", 28593},  {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},  {"iso-8859-6", 28596},   {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},  {"shift_jis", 932},      {"gb2312", 936},        {"gbk", 936},
    {"euc-kr", 949},        {"ks_c_5601-1987", 949}, {"big5", 950},          {"ibm437", 437},
    {"ibm850", 850},
};

constexpr int kArabicCodePage = 1256;
constexpr char kMissingCharacter = '?';

// Our UTF-16 units in memory order, for iconv.
constexpr const char* kUtf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

const char* IconvName(int codePage) {
    for (const CodePageName& entry : kCodePages) {
        if (entry.codePage == codePage) {
            return entry.iconvName;
        }
    }
    return nullptr;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) {
            iconv_close(handle_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

// How many input bytes one unconvertible character takes, so it can be stepped over.
using SkipLength = size_t (*)(const char* in, size_t left);

size_t SkipUtf16Character(const char* in, size_t left) {
    if (left >= 4) {
        char16_t units[2];
        std::copy_n(in, 4, reinterpret_cast<char*>(units));
        if (units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
            return 4;
        }
    }
    return std::min<size_t>(2, left);
}

size_t SkipByte(const char*, size_t) {
    return 1;
}

// Converts all of `in`, putting "?" in place of each character iconv cannot convert (and of a
// character cut off at the end). nullopt on any other failure.
std::optional<std::string> Convert(const Iconv& cd, std::string_view in, size_t sizeHint,
                                   SkipLength skip) {
    std::string out(std::max<size_t>(sizeHint, 16), '\0');
    size_t used = 0;
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    auto reserve = [&](size_t needed) {
        if (out.size() - used < needed) {
            out.resize(std::max(out.size() * 2, used + needed));
        }
    };
    bool flushing = false;
    for (;;) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        // A last call without input returns what a stateful code page still holds.
        const size_t result = flushing ? iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft)
                                       : iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        used = static_cast<size_t>(outPtr - out.data());
        if (result != static_cast<size_t>(-1)) {
            if (flushing) {
                break;
            }
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            reserve(out.size());
        } else if (errno == EILSEQ || errno == EINVAL) {
            // EILSEQ: a character this side lacks; EINVAL: a character cut off at the end.
            reserve(1);
            out[used++] = kMissingCharacter;
            const size_t step = errno == EINVAL ? inLeft : skip(inPtr, inLeft);
            inPtr += step;
            inLeft -= step;
        } else {
            return std::nullopt;
        }
    }
    out.resize(used);
    return out;
}

// ASCII without zero bytes reads the same in every code page of the table and in UTF-8.
bool IsPlainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte != 0 && byte < 0x80;
    });
}

}  // namespace

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, int codePage) {
    const char* const name = IconvName(codePage);
    if (name == nullptr) {
        return std::nullopt;
    }
    if (IsPlainAscii(utf8)) {
        return std::string(utf8);
    }
    std::u16string units = Utf8ToUcs2(utf8);
    if (codePage == kArabicCodePage) {
        // Arabic-Indic digits have no place in the Arabic code page; senders mean the digits.
        for (char16_t& unit : units) {
            if (unit >= 0x0660 && unit <= 0x0669) {
                unit = static_cast<char16_t>(u'0' + (unit - 0x0660));
            }
        }
    }
    const Iconv cd(name, kUtf16Native);
    if (!cd.valid()) {
        return std::nullopt;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(units.data()),
                                 units.size() * sizeof(char16_t));
    // Double-byte code pages need two bytes per unit, UTF-8 up to three.
    return Convert(cd, bytes, units.size() * 3, SkipUtf16Character);
}

std::optional<std::string> CodePageToUtf8(std::string_view text, int codePage) {
    const char* const name = IconvName(codePage);
    if (name == nullptr) {
        return std::nullopt;
    }
    if (IsPlainAscii(text)) {
        return std::string(text);
    }
    const Iconv cd("UTF-8", name);
    if (!cd.valid()) {
        return std::nullopt;
    }
    // One 8-bit character becomes at most three UTF-8 bytes.
    return Convert(cd, text, text.size() * 3, SkipByte);
}

const char* CharsetName(int mibEnum) {
    static constexpr const char* kIso8859[] = {
        "iso-8859-1", "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5",
        "iso-8859-6", "iso-8859-7", "iso-8859-8", "iso-8859-9",
    };
    if (mibEnum >= 4 && mibEnum <= 12) {
        return kIso8859[mibEnum - 4];
    }
    switch (mibEnum) {
        case 3:
            return "us-ascii";
        case 17:
            return "shift_JIS";
        case 106:
            return "utf-8";
        case 1000:
            return "iso-10646-ucs-2";
        case 2025:
            return "gb2312";
        case 2026:
            return "big5";
        default:
            return "unknown";
    }
}

std::optional<int> CharsetCodePage(std::string_view charset, bool* known) {
    const auto named = [charset](const char* name) {
        return std::char_traits<char>::length(name) == charset.size() &&
               strncasecmp(name, charset.data(), charset.size()) == 0;
    };
    *known = true;
    if (charset.empty() || named("utf-8") || named("utf8")) {
        return std::nullopt;
    }
    for (const NamedCharset& entry : kCharsets) {
        if (named(entry.name)) {
            return entry.codePage;
        }
    }
    *known = false;
    return std::nullopt;
}

}  // namespace msgrelay::textcodec
