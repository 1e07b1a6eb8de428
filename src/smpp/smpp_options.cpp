// Optional parameters known by name. A definition comes from [SMPPOptions] of SMSGW.INI
// ("name=tag,type[,length]") or, for a name the section lacks, from four built-ins.
//
// Lookups by name read the setting on every use, like every other key. Lookups by tag happen
// for each TLV of each received message, so the whole section is kept parsed in a cache that
// is re-read at most every 15 seconds (and re-parsed only when its text changed), under its own
// lock.
#include "smpp/smpp_options.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <mutex>

#include "acctstore/acctstore.h"
#include "smpp/data_coding.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"

namespace msgrelay::smpp {

namespace {

// The section's name doubles as the key for ReadSetting in FindOptionByName and for
// SMSIniGetProfileSection in ReadOptionsSection, so both lookup paths read the same definitions.
constexpr std::string_view kOptionsSection = kSmppOptionsSection;
constexpr auto kCacheCheckInterval = std::chrono::milliseconds(15000);
constexpr unsigned kSectionBufferSize = 32768;
// OptionTlv refuses both a defined length and a built value above this.
constexpr size_t kMaxOptionValueLength = kMaxPduSize;  // no TLV value can exceed a whole PDU
// OptionText rejects a received "String" value longer than this, so 99 octets pass and 100 do not.
constexpr size_t kMaxReceivedStringLength = 99;

struct BuiltIn {
    const char* name;
    const char* definition;
};

// These definitions go through ParseOptionDef like any section entry, so their tags read as hex:
// "501" gives tag 0x0501 and "1383" gives 0x1383. A section entry with the same name or tag takes
// precedence, because both lookups try the section first.
constexpr std::array kBuiltIns = {
    BuiltIn{"ussd_service_op", "501,Integer,1"},
    BuiltIn{"its_session_info", "1383,Integer,2"},
    BuiltIn{"source_subaddress", "202,HexString"},
    BuiltIn{"dest_subaddress", "203,HexString"},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Only spaces and tabs are stripped; other whitespace stays part of the text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<OptionDef> BuiltInByName(std::string_view name) {
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (EqualsNoCase(name, builtIn.name)) {
            return ParseOptionDef(builtIn.name, builtIn.definition);
        }
    }
    return std::nullopt;
}

// Each built-in is parsed again on every call; with four entries this is a short loop, run only
// after the cached section had no match.
std::optional<OptionDef> BuiltInByTag(uint16_t tag) {
    for (const BuiltIn& builtIn : kBuiltIns) {
        std::optional<OptionDef> def = ParseOptionDef(builtIn.name, builtIn.definition);
        if (def && def->tag == tag) {
            return def;
        }
    }
    return std::nullopt;
}

// The returned length is taken as the number of characters filled, and ParseOptionsSection treats
// the text as entries separated by NUL characters.
std::string ReadOptionsSection() {
    std::vector<char> buffer(kSectionBufferSize);
    const std::string section(kOptionsSection);
    const unsigned length =
        SMSIniGetProfileSection(section.c_str(), buffer.data(), kSectionBufferSize);
    return std::string(buffer.data(), length);
}

// An entry without "=" is skipped and only its name is trimmed. An entry whose value fails
// ParseOptionDef is dropped. Duplicate names or tags are all kept in section order, so FindByTag
// answers with the first one.
std::vector<OptionDef> ParseOptionsSection(std::string_view text) {
    std::vector<OptionDef> defs;
    while (!text.empty()) {
        const size_t end = text.find('\0');
        const std::string_view entry = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (std::optional<OptionDef> def =
                ParseOptionDef(Trim(entry.substr(0, equals)), entry.substr(equals + 1))) {
            defs.push_back(std::move(*def));
        }
    }
    return defs;
}

// The parsed [SMPPOptions] section for lookups by tag.
class OptionCache {
public:
    // The first call always reads the section. Later calls read it again only once 15 seconds have
    // passed on the steady clock, and they parse it again only when its text differs from the text
    // last parsed.
    std::optional<OptionDef> FindByTag(uint16_t tag) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!checked_ || now - lastCheck_ >= kCacheCheckInterval) {
            std::string text = ReadOptionsSection();
            // After Invalidate, checked_ is false, so the text is parsed again even when it is
            // unchanged.
            if (!checked_ || text != text_) {
                defs_ = ParseOptionsSection(text);
                text_ = std::move(text);
            }
            checked_ = true;
            lastCheck_ = now;
        }
        for (const OptionDef& def : defs_) {
            if (def.tag == tag) {
                return def;
            }
        }
        return std::nullopt;
    }

    // Only the flag is cleared; defs_ stays in place until the next FindByTag reads and parses the
    // section.
    void Invalidate() {
        std::lock_guard lock(mutex_);
        checked_ = false;
    }

private:
    std::mutex mutex_;
    bool checked_ = false;                             // guarded by mutex_
    std::chrono::steady_clock::time_point lastCheck_;  // guarded by mutex_
    std::string text_;                                 // guarded by mutex_: the section as read
    std::vector<OptionDef> defs_;                      // guarded by mutex_
};

OptionCache& ProcessOptionCache() {
    static OptionCache cache;
    return cache;
}

// Decimal digits read as base-16 digits, as the definitions have always been written.
std::optional<uint16_t> ParseDefinedLength(std::string_view text) {
    text = Trim(text);
    uint32_t length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        length = length * 16 + static_cast<uint32_t>(c - '0');
        // Checked after each digit, so "10000" reaches 0x10000 and the whole definition is refused
        // instead of wrapping.
        if (length > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<uint16_t>(length);
}

}  // namespace

std::optional<OptionDef> ParseOptionDef(std::string_view name, std::string_view value) {
    const size_t firstComma = value.find(',');
    const std::string_view tagText = Trim(value.substr(0, firstComma));
    // One to four hex digits always fit in uint16_t, so the cast below cannot lose bits.
    if (tagText.empty() || tagText.size() > 4) {
        return std::nullopt;
    }
    for (const char c : tagText) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    OptionDef def;
    def.name = std::string(name);
    def.tag = static_cast<uint16_t>(ParseHex(tagText).value_or(0));
    // A definition with no comma has an empty type, so OptionTlv sends its value as raw text with
    // a NUL appended, and OptionText reads it up to the first NUL.
    if (firstComma == std::string_view::npos) {
        return def;
    }
    std::string_view rest = value.substr(firstComma + 1);
    const size_t secondComma = rest.find(',');
    def.type = std::string(Trim(rest.substr(0, secondComma)));
    // A type with no length keeps length 0, which means the length is taken from the value.
    if (secondComma != std::string_view::npos) {
        const std::optional<uint16_t> length = ParseDefinedLength(rest.substr(secondComma + 1));
        if (!length) {
            return std::nullopt;
        }
        def.length = *length;
    }
    return def;
}

std::optional<OptionDef> FindOptionByName(std::string_view name) {
    name = Trim(name);
    // A name containing "=" could not stand as one key of the section, so it is refused before any
    // read.
    if (name.empty() || name.find('=') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string value = ReadSetting(kOptionsSection, name);
    // An entry present but empty is treated like an absent one and falls through to the built-ins.
    if (!value.empty()) {
        return ParseOptionDef(name, value);
    }
    return BuiltInByName(name);
}

std::optional<OptionDef> FindOptionByTag(uint16_t tag) {
    if (std::optional<OptionDef> def = ProcessOptionCache().FindByTag(tag)) {
        return def;
    }
    return BuiltInByTag(tag);
}

void RefreshOptionDefinitions() {
    ProcessOptionCache().Invalidate();
}

std::optional<Tlv> OptionTlv(const OptionDef& def, std::string_view value) {
    // Tag 0 is what a definition gets when it has no usable tag. A length over the PDU limit could
    // never be sent.
    if (def.tag == 0 || def.length > kMaxOptionValueLength) {
        return std::nullopt;
    }
    Tlv tlv{def.tag, {}};
    if (EqualsNoCase(def.type, "String")) {
        if (def.length == 0) {
            tlv.value.assign(value.begin(), value.end());
        } else {
            // A fixed-length string is padded with NULs or cut: length 5 with "abcdefg" gives
            // "abcde", and with "ab" gives "ab" followed by three zero bytes.
            tlv.value.assign(def.length, 0);
            std::copy_n(value.begin(), std::min<size_t>(value.size(), def.length),
                        tlv.value.begin());
        }
    } else if (EqualsNoCase(def.type, "Integer")) {
        // Text that is not a number counts as 0; a value the length cannot hold is not sent
        // rather than sent cut.
        const long number = ParseDecimal(value).value_or(0);
        // With no defined length, 255 takes one octet and 256 takes two. A value from 65536 upward
        // then fails the check below, because a right shift by 16 leaves a non-zero result.
        const size_t length = def.length != 0 ? def.length : (number < 256 ? 1 : 2);
        // The sizeof(long) guard keeps the shift count below the type's width; at that length any
        // non-negative value fits.
        if (number < 0 || (length < sizeof(long) && (number >> (8 * length)) != 0)) {
            return std::nullopt;
        }
        tlv.value.assign(length, 0);
        unsigned long remaining = static_cast<unsigned long>(number);
        // The value is written big-endian from the last octet: 258 in two octets gives 0x01 0x02.
        // Leading octets that are not reached stay zero.
        for (size_t i = length; i > 0 && remaining != 0; --i, remaining >>= 8) {
            tlv.value[i - 1] = static_cast<uint8_t>(remaining & 0xFF);
        }
    } else if (EqualsNoCase(def.type, "HexString")) {
        // This bound is checked on the untrimmed text, before FromHex allocates the bytes.
        if (value.size() / 2 > kMaxOptionValueLength) {
            return std::nullopt;
        }
        bool ok = false;
        tlv.value = FromHex(Trim(value), &ok);
        if (!ok) {
            return std::nullopt;
        }
        if (def.length != 0) {
            // A defined length pads the decoded bytes with zeros or cuts them.
            tlv.value.resize(def.length, 0);
        }
    } else {
        tlv.value.assign(value.begin(), value.end());
        tlv.value.push_back(0);
    }
    if (tlv.value.size() > kMaxOptionValueLength) {
        return std::nullopt;
    }
    return tlv;
}

std::optional<std::string> OptionText(const OptionDef& def, std::span<const uint8_t> value) {
    const auto textUpToNul = [&value] {
        std::string text;
        for (const uint8_t byte : value) {
            if (byte == 0) {
                break;
            }
            text.push_back(static_cast<char>(byte));
        }
        return text;
    };
    if (EqualsNoCase(def.type, "String")) {
        if (value.empty() || value.size() > kMaxReceivedStringLength) {
            return std::nullopt;
        }
        return textUpToNul();
    }
    if (EqualsNoCase(def.type, "Integer")) {
        // Integers are read big-endian: 0x01 0x02 gives "258". Any other size, including empty,
        // does not read as an integer.
        if (value.size() == 1) {
            return std::to_string(value[0]);
        }
        if (value.size() == 2) {
            return std::to_string(value[0] << 8 | value[1]);
        }
        return std::nullopt;
    }
    if (EqualsNoCase(def.type, "HexString")) {
        return ToHex(value.data(), value.size());
    }
    // For an untyped value, any length is accepted, and empty input gives empty text.
    return textUpToNul();
}

// The returned views point into `options`, so that text must outlive them. For example, "a; ;b"
// gives "a" and "b".
std::vector<std::string_view> SplitOptionItems(std::string_view options) {
    std::vector<std::string_view> items;
    while (!options.empty()) {
        const size_t end = options.find(';');
        const std::string_view item = Trim(options.substr(0, end));
        if (!item.empty()) {
            items.push_back(item);
        }
        options.remove_prefix(end == std::string_view::npos ? options.size() : end + 1);
    }
    return items;
}

namespace {

std::optional<std::string> FindItemValue(std::string_view options, std::string_view key,
                                         size_t maxLength, bool last) {
    std::optional<std::string> found;
    for (const std::string_view item : SplitOptionItems(options)) {
        // The key is matched as a case-insensitive prefix of the trimmed item, so the key
        // "Validity=" also matches "validity= 5". The value is trimmed before it is cut to
        // maxLength.
        if (StartsWithNoCase(item, key)) {
            found = std::string(Trim(item.substr(key.size())).substr(0, maxLength));
            if (!last) {
                break;
            }
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> FindOptionValue(std::string_view options, std::string_view key,
                                           size_t maxLength) {
    return FindItemValue(options, key, maxLength, false);
}

std::optional<std::string> FindLastOptionValue(std::string_view options, std::string_view key,
                                               size_t maxLength) {
    return FindItemValue(options, key, maxLength, true);
}

std::string MakeOptionItem(std::string_view key, std::string_view value) {
    std::string item(key);
    item += value;
    // The replacement starts after the key, so only the value's semicolons become commas.
    std::replace(item.begin() + static_cast<std::ptrdiff_t>(key.size()), item.end(), ';', ',');
    return item;
}

std::optional<std::string> SmppOptionItem(const Tlv& tlv) {
    const std::optional<OptionDef> def = FindOptionByTag(tlv.tag);
    if (!def) {
        return std::nullopt;
    }
    const std::optional<std::string> text = OptionText(*def, tlv.value);
    if (!text) {
        return std::nullopt;
    }
    return MakeOptionItem("SMPPOption_" + def->name + "=", *text);
}

// An empty item leaves the text unchanged and counts as success.
bool AppendOptionItem(std::string& options, std::string_view item, size_t maxLength) {
    if (item.empty()) {
        return true;
    }
    const size_t separator = options.empty() ? 0 : 2;
    // For example, text of 240 characters with an 8-character item needs 240 + 2 + 8 = 250, which
    // is over the default limit of 249. The text is then left unchanged.
    if (options.size() + separator + item.size() > maxLength) {
        return false;
    }
    if (separator != 0) {
        options += "; ";
    }
    options += item;
    return true;
}

}  // namespace msgrelay::smpp
