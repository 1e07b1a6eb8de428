#include "smpp/settings_access.h"

#include <cctype>
#include <vector>

#include "acctstore/acctstore.h"

namespace msgrelay::smpp {

namespace {

constexpr unsigned kValueBufferSize = 8192;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

bool FlagOf(const std::string& value, bool fallback) {
    return value.empty() ? fallback : IsYesSetting(value);
}

}  // namespace

std::string_view RouteSection(std::string_view section) {
    return section.empty() ? kSmppSection : section;
}

bool IsYesSetting(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    if (value[0] == 'Y' || value[0] == 'y' || value[0] == '1') {
        return true;
    }
    return EqualsNoCase(value, "TRUE") || EqualsNoCase(value, "On");
}

std::string ReadSetting(std::string_view section, std::string_view key,
                        std::string_view fallback) {
    std::vector<char> buffer(kValueBufferSize);
    const std::string sectionText(section);
    const std::string keyText(key);
    const std::string fallbackText(fallback);
    const unsigned length = SMSIniGetProfileString(sectionText.c_str(), keyText.c_str(),
                                                   fallbackText.c_str(), buffer.data(),
                                                   kValueBufferSize);
    return std::string(buffer.data(), length);
}

std::string RouteSetting(std::string_view section, std::string_view key,
                         std::string_view fallback) {
    return ReadSetting(RouteSection(section), key, fallback);
}

std::string RouteThenSmppSetting(std::string_view section, std::string_view key,
                                 std::string_view fallback) {
    std::string value = RouteSetting(section, key);
    if (value.empty()) {
        value = ReadSetting(kSmppSection, key, fallback);
    }
    return value;
}

bool RouteFlag(std::string_view section, std::string_view key, bool fallback) {
    return FlagOf(RouteSetting(section, key), fallback);
}

bool SmppFlag(std::string_view key, bool fallback) {
    return FlagOf(ReadSetting(kSmppSection, key), fallback);
}

bool GatewayFlag(std::string_view key, bool fallback) {
    return FlagOf(ReadSetting(kGatewaySection, key), fallback);
}

std::optional<long> ParseDecimal(std::string_view value) {
    value = SkipBlanks(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value.front()))) {
        return std::nullopt;
    }
    long result = 0;
    for (const char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        if (result > 100'000'000'000L) {
            break;  // far past any setting; stop before overflow
        }
        result = result * 10 + (c - '0');
    }
    return negative ? -result : result;
}

std::optional<uint32_t> ParseHex(std::string_view value) {
    value = SkipBlanks(value);
    if (value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        value.remove_prefix(2);
    }
    if (value.empty() || !std::isxdigit(static_cast<unsigned char>(value.front()))) {
        return std::nullopt;
    }
    uint32_t result = 0;
    for (size_t i = 0; i < value.size() && i < 8; ++i) {
        const char c = value[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            break;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    return result;
}

}  // namespace msgrelay::smpp
