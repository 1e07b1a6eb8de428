/*
 * Encodes push headers, content types and parameters in WSP binary form. EncodeHeaders splits
 * header text into lines and looks each name up among the well-known header codes. It encodes the
 * value in that header's form, and falls back to an application header of name and value as text
 * when the value doesn't fit; unknown names always take that fallback. EncodeContentTypeParameters
 * and EncodeContentType build a content-type value from short or long codes for table entries, and
 * text otherwise. Integers take short or long form through AppendInteger, and lengths go through
 * AppendValueLength.
 */
#include "wappush/wsp_encoding.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "wappush/wbxml_output.h"

namespace msgrelay::wappush {
namespace {

// strncasecmp reads only a.size() bytes after the sizes match, so the views need no terminating
// NUL. Every table lookup in this file ignores case through this function.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Strips only a trailing '\r', not a leading one. Header lines are already split at CR and LF.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Only a matching pair of double quotes is removed. Single quotes stay part of the value.
std::string_view Unquoted(std::string_view text) {
    text = Trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

template <typename T>
struct Named {
    std::string_view name;
    T value;
};

// WAP-230 well-known content types, and the registered ones above 0x7F that push content uses.
constexpr Named<uint32_t> kContentTypes[] = {
    {"*/*", 0x00},
    {"text/*", 0x01},
    {"text/html", 0x02},
    {"text/plain", 0x03},
    {"text/x-hdml", 0x04},
    {"text/x-ttml", 0x05},
    {"text/x-vcalendar", 0x06},
    {"text/x-vcard", 0x07},
    {"text/vnd.wap.wml", 0x08},
    {"text/vnd.wap.wmlscript", 0x09},
    {"text/vnd.wap.wta-event", 0x0A},
    {"multipart/*", 0x0B},
    {"multipart/mixed", 0x0C},
    {"multipart/form-data", 0x0D},
    {"multipart/byterantes", 0x0E},
    {"multipart/alternative", 0x0F},
    {"application/*", 0x10},
    {"application/java-vm", 0x11},
    {"application/x-www-form-urlencoded", 0x12},
    {"application/x-hdmlc", 0x13},
    {"application/vnd.wap.wmlc", 0x14},
    {"application/vnd.wap.wmlscriptc", 0x15},
    {"application/vnd.wap.wta-eventc", 0x16},
    {"application/vnd.wap.uaprof", 0x17},
    {"application/vnd.wap.wtls-ca-certificate", 0x18},
    {"application/vnd.wap.wtls-user-certificate", 0x19},
    {"application/x-x509-ca-cert", 0x1A},
    {"application/x-x509-user-cert", 0x1B},
    {"image/*", 0x1C},
    {"image/gif", 0x1D},
    {"image/jpeg", 0x1E},
    {"image/tiff", 0x1F},
    {"image/png", 0x20},
    {"image/vnd.wap.wbmp", 0x21},
    {"application/vnd.wap.multipart.*", 0x22},
    {"application/vnd.wap.multipart.mixed", 0x23},
    {"application/vnd.wap.multipart.form-data", 0x24},
    {"application/vnd.wap.multipart.byteranges", 0x25},
    {"application/vnd.wap.multipart.alternative", 0x26},
    {"application/xml", 0x27},
    {"text/xml", 0x28},
    {"application/vnd.wap.wbxml", 0x29},
    {"application/x-x968-cross-cert", 0x2A},
    {"application/x-x968-ca-cert", 0x2B},
    {"application/x-x968-user-cert", 0x2C},
    {"text/vnd.wap.si", 0x2D},
    {"application/vnd.wap.sic", 0x2E},
    {"text/vnd.wap.sl", 0x2F},
    {"application/vnd.wap.slc", 0x30},
    {"text/vnd.wap.co", 0x31},
    {"application/vnd.wap.coc", 0x32},
    {"application/vnd.wap.multipart.related", 0x33},
    {"application/vnd.wap.sia", 0x34},
    {"text/vnd.wap.connectivity-xml", 0x35},
    {"application/vnd.wap.connectivity-wbxml", 0x36},
    {"application/pkcs7-mime", 0x37},
    {"application/vnd.wap.hashed-certificate", 0x38},
    {"application/vnd.wap.signed-certificate", 0x39},
    {"application/vnd.wap.cert-response", 0x3A},
    {"application/xhtml+xml", 0x3B},
    {"application/wml+xml", 0x3C},
    {"text/css", 0x3D},
    {"application/vnd.wap.mms-message", 0x3E},
    {"application/vnd.wap.rollover-certificate", 0x3F},
    {"application/vnd.wap.locc+wbxml", 0x40},
    {"application/vnd.wap.loc+xml", 0x41},
    {"application/vnd.syncml.dm+wbxml", 0x42},
    {"application/vnd.syncml.dm+xml", 0x43},
    {"application/vnd.syncml.notification", 0x44},
    {"application/vnd.wap.xhtml+xml", 0x45},
    {"application/vnd.wv.csp.cir", 0x46},
    {"application/vnd.oma.dd+xml", 0x47},
    {"application/vnd.oma.drm.message", 0x48},
    {"application/vnd.oma.drm.content", 0x49},
    {"application/vnd.oma.drm.rights+xml", 0x4A},
    {"application/vnd.oma.drm.rights+wbxml", 0x4B},
    {"application/vnd.wv.csp+xml", 0x4C},
    {"application/vnd.wv.csp+wbxml", 0x4D},
    {"application/vnd.syncml.ds.notification", 0x4E},
    {"audio/*", 0x4F},
    {"video/*", 0x50},
    {"application/vnd.syncml+xml", 0x0302},
    {"application/vnd.syncml+wbxml", 0x0303},
    {"text/vnd.wap.emn+xml", 0x0304},
    {"application/vnd.wap.emn+wbxml", 0x030A},
    {"application/vnd.oma.drm.roap-trigger+wbxml", 0x0316},
};

// IANA MIBenums.
constexpr Named<uint32_t> kCharsets[] = {
    {"us-ascii", 3},        {"iso-8859-1", 4},      {"iso-8859-2", 5},
    {"iso-8859-3", 6},      {"iso-8859-4", 7},      {"iso-8859-5", 8},
    {"iso-8859-6", 9},      {"iso-8859-7", 10},     {"iso-8859-8", 11},
    {"iso-8859-9", 12},     {"iso-8859-10", 13},    {"shift_jis", 17},
    {"euc-jp", 18},         {"iso-2022-kr", 37},    {"euc-kr", 38},
    {"iso-2022-jp", 39},    {"iso-8859-13", 109},   {"iso-8859-14", 110},
    {"iso-8859-15", 111},   {"utf-8", 106},         {"iso-10646-ucs-2", 1000},
    {"utf-16be", 1013},     {"utf-16le", 1014},     {"utf-16", 1015},
    {"gb2312", 2025},       {"big5", 2026},         {"koi8-r", 2084},
    {"windows-1250", 2250}, {"windows-1251", 2251}, {"windows-1252", 2252},
    {"windows-1253", 2253}, {"windows-1254", 2254}, {"windows-1255", 2255},
    {"windows-1256", 2256}, {"windows-1257", 2257}, {"windows-1258", 2258},
};

// Maps application names to the ids used by X-WAP-Application-ID. PushApplicationId tries a plain
// decimal number before this table.
constexpr Named<uint32_t> kPushApplications[] = {
    {"x-wap-application:push.sia", 1},    {"x-wap-application:wml.ua", 2},
    {"x-wap-application:wta.ua", 3},      {"x-wap-application:mms.ua", 4},
    {"x-wap-application:push.syncml", 5}, {"x-wap-application:loc.ua", 6},
    {"x-wap-application:syncml.dm", 7},   {"x-wap-application:drm.ua", 8},
    {"x-wap-application:enm.ua", 9},      {"x-wap-application:wv.ua", 10},
};

// Well-known parameters (encoding version 1.4 where it renamed them) with their value forms.
enum class ParameterForm { kCharset, kText, kInteger };
// The token is written with 0x80 set, which marks a well-known parameter.
struct ParameterToken {
    std::string_view name;
    uint8_t token;
    ParameterForm form;
};
constexpr ParameterToken kParameters[] = {
    {"charset", 0x01, ParameterForm::kCharset}, {"type", 0x09, ParameterForm::kText},
    {"name", 0x17, ParameterForm::kText},       {"filename", 0x18, ParameterForm::kText},
    {"start", 0x19, ParameterForm::kText},      {"start-info", 0x1A, ParameterForm::kText},
    {"comment", 0x1B, ParameterForm::kText},    {"domain", 0x1C, ParameterForm::kText},
    {"max-age", 0x0E, ParameterForm::kInteger}, {"path", 0x1D, ParameterForm::kText},
};

// Header codes of WAP-230 (code page 1).
enum class HeaderForm {
    kText,
    kDate,
    kInteger,
    kCacheControl,
    kAcceptRanges,
    kChallenge,
    kPragma,
    kApplicationId
};
// The code is written with 0x80 set, as one byte before the encoded value.
struct HeaderToken {
    std::string_view name;
    uint8_t code;
    HeaderForm form;
};
constexpr HeaderToken kHeaders[] = {
    {"Accept-Ranges", 0x04, HeaderForm::kAcceptRanges},
    {"Age", 0x05, HeaderForm::kInteger},
    {"Cache-Control", 0x08, HeaderForm::kCacheControl},
    {"Content-Base", 0x0A, HeaderForm::kText},
    {"Content-Location", 0x0E, HeaderForm::kText},
    {"Date", 0x12, HeaderForm::kDate},
    {"ETag", 0x13, HeaderForm::kText},
    {"Expires", 0x14, HeaderForm::kDate},
    {"If-Modified-Since", 0x17, HeaderForm::kDate},
    {"Location", 0x1C, HeaderForm::kText},
    {"Last-Modified", 0x1D, HeaderForm::kDate},
    {"Pragma", 0x1F, HeaderForm::kPragma},
    {"Proxy-Authenticate", 0x20, HeaderForm::kChallenge},
    {"Referer", 0x24, HeaderForm::kText},
    {"WWW-Authenticate", 0x2D, HeaderForm::kChallenge},
    {"X-WAP-Application-ID", 0x2F, HeaderForm::kApplicationId},
    {"X-WAP-Content-URI", 0x30, HeaderForm::kText},
    {"X-WAP-Initiator-URI", 0x31, HeaderForm::kText},
    // A spelling push initiators have been seen to use for the same header.
    {"X-WAP-Inititator-URI", 0x31, HeaderForm::kText},
    {"Push-Flag", 0x34, HeaderForm::kInteger},
};

// A linear search that returns the first entry whose name equals the given one, ignoring case.
template <typename T, size_t N>
const Named<T>* Find(const Named<T> (&table)[N], std::string_view name) {
    for (const Named<T>& entry : table) {
        if (EqualNoCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

// Accepts digits only, after trimming, with no sign. The cap of 19 digits keeps the value below
// 10^19, under 2^64, so strtoull cannot overflow.
std::optional<uint64_t> Decimal(std::string_view text) {
    text = Trim(text);
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::strtoull(std::string(text).c_str(), nullptr, 10);
}

// An HTTP date (RFC 1123, RFC 850 or asctime form) as seconds since the epoch.
std::optional<uint64_t> HttpDate(std::string_view text) {
    const std::string value(Trim(text));
    for (const char* format :
         {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"}) {
        std::tm tm{};
        const char* end = strptime(value.c_str(), format, &tm);
        if (end != nullptr && *end == '\0') {
            const time_t seconds = timegm(&tm);
            if (seconds >= 0) {
                return static_cast<uint64_t>(seconds);
            }
        }
    }
    return std::nullopt;
}

// One header as Application-header: text name, text value.
void AppendApplicationHeader(std::string& out, std::string_view name, std::string_view value) {
    AppendText(out, name);
    AppendText(out, value);
}

// The encoded value of a well-known header, or nullopt when the value does not fit its form.
std::optional<std::string> EncodeHeaderValue(HeaderForm form, std::string_view value) {
    std::string out;
    switch (form) {
        case HeaderForm::kText:
            AppendText(out, value);
            return out;
        case HeaderForm::kDate: {
            const std::optional<uint64_t> seconds = HttpDate(value);
            if (!seconds) {
                return std::nullopt;
            }
            // Date-value is always a Long-integer.
            std::string bytes;
            // Writes big-endian bytes without leading zeros, after a length byte. Example: 300
            // seconds gives 02 01 2C, and 0 gives 01 00 through the check below.
            for (uint64_t v = *seconds; v != 0; v >>= 8) {
                bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
            }
            if (bytes.empty()) {
                bytes.push_back('\0');
            }
            out.push_back(static_cast<char>(bytes.size()));
            out += bytes;
            return out;
        }
        case HeaderForm::kInteger: {
            const std::optional<uint64_t> number = Decimal(value);
            if (!number) {
                return std::nullopt;
            }
            AppendInteger(out, *number);
            return out;
        }
        // "none" and "bytes" become one-byte codes, and any other value is written as text.
        case HeaderForm::kAcceptRanges:
            if (EqualNoCase(value, "none")) {
                return std::string(1, static_cast<char>(0x80));
            }
            if (EqualNoCase(value, "bytes")) {
                return std::string(1, static_cast<char>(0x81));
            }
            AppendText(out, value);
            return out;
        case HeaderForm::kPragma:
            if (EqualNoCase(value, "no-cache")) {
                return std::string(1, static_cast<char>(0x80));
            }
            return std::nullopt;
        case HeaderForm::kChallenge: {
            // Basic realm="x": value length, Basic, the realm as text.
            constexpr std::string_view kBasic = "basic";
            // Needs "basic" in any letter case, then "realm=" after optional spaces. No space is
            // required between the two.
            if (value.size() <= kBasic.size() || !EqualNoCase(value.substr(0, 5), kBasic)) {
                return std::nullopt;
            }
            std::string_view realm = Trim(value.substr(5));
            if (realm.size() < 6 || !EqualNoCase(realm.substr(0, 6), "realm=")) {
                return std::nullopt;
            }
            // Example: Basic realm="x" gives the inner bytes 80 78 00, and with its length the
            // value 03 80 78 00.
            std::string inner(1, static_cast<char>(0x80));
            AppendText(inner, Unquoted(realm.substr(6)));
            AppendValueLength(out, inner.size());
            out += inner;
            return out;
        }
        case HeaderForm::kApplicationId:
            // A number or a known name becomes an integer, and anything else becomes text.
            if (const std::optional<uint32_t> id = PushApplicationId(value)) {
                AppendInteger(out, *id);
            } else {
                AppendText(out, value);
            }
            return out;
        case HeaderForm::kCacheControl:
            break;
    }
    // Cache-Control: one directive per header (the caller splits the list).
    struct Directive {
        std::string_view name;
        uint8_t token;
        bool seconds;
    };
    static constexpr Directive kDirectives[] = {
        {"no-cache", 0x80, false},         {"no-store", 0x81, false},
        {"max-age", 0x82, true},           {"max-stale", 0x83, true},
        {"min-fresh", 0x84, true},         {"only-if-cached", 0x85, false},
        {"public", 0x86, false},           {"private", 0x87, false},
        {"no-transform", 0x88, false},     {"must-revalidate", 0x89, false},
        {"proxy-revalidate", 0x8A, false}, {"s-maxage", 0x8B, true},
    };
    // The directive name is the text before '=', or the whole value when there is none.
    const size_t equals = value.find('=');
    const std::string_view name = Trim(value.substr(0, equals));
    for (const Directive& directive : kDirectives) {
        if (!EqualNoCase(directive.name, name)) {
            continue;
        }
        if (!directive.seconds) {
            // A directive that takes no seconds must have no '=', or it falls back to text.
            return equals == std::string_view::npos ? std::optional<std::string>(std::string(
                                                          1, static_cast<char>(directive.token)))
                                                    : std::nullopt;
        }
        const std::optional<uint64_t> seconds =
            equals == std::string_view::npos ? std::nullopt : Decimal(value.substr(equals + 1));
        if (!seconds) {
            return std::nullopt;
        }
        // Example: "max-age=300" gives the inner bytes 82 02 01 2C, so the value is 04 82 02 01
        // 2C. An unknown directive returns nullopt.
        std::string inner(1, static_cast<char>(directive.token));
        AppendInteger(inner, *seconds);
        AppendValueLength(out, inner.size());
        out += inner;
        return out;
    }
    return std::nullopt;
}

}  // namespace

void AppendUintvar(std::string& out, uint32_t value) {
    // WSP's uintvar is WBXML's multi-byte integer.
    AppendMultiByte(out, value);
}

// Values below 0x80 are one byte with the top bit set: 5 gives 85. Larger values are a length byte
// and big-endian bytes: 300 gives 02 01 2C. At most 8 bytes are needed, so the length byte stays
// below 31.
void AppendInteger(std::string& out, uint64_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        return;
    }
    std::string bytes;
    for (; value != 0; value >>= 8) {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    }
    out.push_back(static_cast<char>(bytes.size()));
    out += bytes;
}

void AppendText(std::string& out, std::string_view text) {
    // A first byte of 0x80 or above would read as a short integer, so the 0x7F quote in front
    // marks the value as text.
    if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x80) {
        out.push_back(static_cast<char>(0x7F));
    }
    // A NUL inside would end the text early for the handset: stop there.
    out.append(text.substr(0, text.find('\0')));
    out.push_back('\0');
}

// Example: 40 gives 1F 28, and 12 gives 0C.
void AppendValueLength(std::string& out, size_t length) {
    if (length < 31) {
        out.push_back(static_cast<char>(length));
    } else {
        out.push_back(31);
        AppendUintvar(out, static_cast<uint32_t>(length));
    }
}

std::optional<uint32_t> WellKnownContentType(std::string_view mediaType) {
    const Named<uint32_t>* found = Find(kContentTypes, Trim(mediaType));
    return found ? std::optional<uint32_t>(found->value) : std::nullopt;
}

std::optional<uint32_t> CharsetMibEnum(std::string_view name) {
    const Named<uint32_t>* found = Find(kCharsets, Unquoted(name));
    return found ? std::optional<uint32_t>(found->value) : std::nullopt;
}

// Any decimal number up to 0xFFFFFFFF is returned as it stands, even when no table entry has it.
// Otherwise the name is looked up.
std::optional<uint32_t> PushApplicationId(std::string_view name) {
    name = Trim(name);
    if (const std::optional<uint64_t> number = Decimal(name); number && *number <= 0xFFFFFFFFu) {
        return static_cast<uint32_t>(*number);
    }
    const Named<uint32_t>* found = Find(kPushApplications, name);
    return found ? std::optional<uint32_t>(found->value) : std::nullopt;
}

// Splits on ';' and skips items without '='. A known parameter gets its token with 0x80 set. A
// charset or integer value that can't be encoded, and any unknown name, are written as name and
// value text. Example: "charset=utf-8" gives 81 EA, from 0x80|106.
std::string EncodeContentTypeParameters(std::string_view parameters) {
    std::string out;
    while (!parameters.empty()) {
        const size_t semicolon = parameters.find(';');
        const std::string_view item = Trim(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view()
                                                         : parameters.substr(semicolon + 1);
        const size_t equals = item.find('=');
        if (item.empty() || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trim(item.substr(0, equals));
        const std::string_view value = Unquoted(item.substr(equals + 1));
        const ParameterToken* known = nullptr;
        for (const ParameterToken& token : kParameters) {
            if (EqualNoCase(token.name, name)) {
                known = &token;
                break;
            }
        }
        if (known != nullptr && known->form == ParameterForm::kCharset) {
            // No charset name in the table comes near 250 characters, so the cut never changes a
            // match.
            if (const std::optional<uint32_t> mib = CharsetMibEnum(value.substr(0, 250))) {
                out.push_back(static_cast<char>(0x80 | known->token));
                AppendInteger(out, *mib);
                continue;
            }
        } else if (known != nullptr && known->form == ParameterForm::kInteger) {
            if (const std::optional<uint64_t> number = Decimal(value)) {
                out.push_back(static_cast<char>(0x80 | known->token));
                AppendInteger(out, *number);
                continue;
            }
        } else if (known != nullptr) {
            out.push_back(static_cast<char>(0x80 | known->token));
            AppendText(out, value);
            continue;
        }
        // Untyped: the name and the value as text.
        AppendText(out, name);
        AppendText(out, value);
    }
    return out;
}

// Example: a media type with code 0x2E and no parameters gives the single byte AE. A code of
// 0x0303 gives 02 03 03, which needs a length in front: 03 02 03 03.
std::string EncodeContentType(std::string_view mediaType, std::string_view parameterBytes) {
    std::string media;
    const std::optional<uint32_t> code = WellKnownContentType(mediaType);
    if (code && *code < 0x80) {
        media.push_back(static_cast<char>(*code | 0x80));
    } else if (code) {
        AppendInteger(media, *code);
    } else {
        AppendText(media, Trim(mediaType));
    }
    // A short code alone, or text alone, needs no length; a long code or parameters do.
    if (parameterBytes.empty() && (!code || *code < 0x80)) {
        return media;
    }
    std::string out;
    AppendValueLength(out, media.size() + parameterBytes.size());
    out += media;
    out.append(parameterBytes);
    return out;
}

// Lines end at CR or LF, and "\r\n" leaves an empty line between them that is skipped for lacking
// a colon. Only the first colon splits name from value, so values such as URIs may contain colons.
std::string EncodeHeaders(std::string_view lines) {
    std::string out;
    while (!lines.empty()) {
        const size_t end = lines.find_first_of("\r\n");
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name.empty()) {
            continue;
        }
        const HeaderToken* known = nullptr;
        for (const HeaderToken& header : kHeaders) {
            if (EqualNoCase(header.name, name)) {
                known = &header;
                break;
            }
        }
        if (known == nullptr) {
            AppendApplicationHeader(out, name, value);
            continue;
        }
        std::vector<std::string_view> values{value};
        // Each Cache-Control directive is encoded as its own header with the code repeated. A
        // directive that fails falls back alone. An empty value yields no directives and writes
        // nothing.
        if (known->form == HeaderForm::kCacheControl) {
            values.clear();
            for (std::string_view rest = value; !rest.empty();) {
                const size_t comma = rest.find(',');
                values.push_back(Trim(rest.substr(0, comma)));
                rest =
                    comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        }
        for (const std::string_view one : values) {
            if (const std::optional<std::string> encoded = EncodeHeaderValue(known->form, one)) {
                out.push_back(static_cast<char>(0x80 | known->code));
                out += *encoded;
            } else {
                AppendApplicationHeader(out, name, one);
            }
        }
    }
    return out;
}

}  // namespace msgrelay::wappush
