/*
 * Builds the query strings sent to the accounting service. ContentQueryItems turns the message
 * content into its parameters, converting binary GSM or UCS-2 content to UTF-8 text through
 * ContentText. SmppOptionItems picks the SMPPOption_ items out of an option string.
 * BuildAccountingUrl joins the base URL, the non-empty items, any extra query and the options,
 * escaping each.
 */
#include "accounts/accounting_query.h"

#include <strings.h>

#include <cstdio>
#include <optional>

#include "acctstore/acctstore.h"
#include "servers/http_client/url_escape.h"
#include "store/activity_log_format.h"
#include "store/activity_log_ucs2.h"

namespace msgrelay::accounts {
namespace {

constexpr std::string_view kOptionPrefix = "SMPPOption_";
constexpr size_t kOptionPartMax = 99;

// A zero byte gives "", which leaves PID or DCS out of the query; 0x1F gives "1F".
std::string HexByte(uint8_t value) {
    if (value == 0) {
        return {};
    }
    char text[4];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The UTF-8 text binary content carries, when its DCS says it is text.
std::optional<std::string> ContentText(const AccountingContent& content) {
    switch (ClassifyDcs(content.dcs)) {
        case DcsAlphabet::kGsmDefault: {
            // Septets unpack to at most 8/7 as many characters, each up to 3 bytes in UTF-8.
            std::string text(content.data.size() * 4 + 16, '\0');
            // A zero return means the conversion failed and the content stays binary. The text
            // then ends at the first NUL in the buffer.
            if (GSM7ToUTF8String(content.udh.c_str(), content.data.c_str(), text.data(),
                                 static_cast<unsigned>(text.size())) == 0) {
                return std::nullopt;
            }
            text.resize(text.find('\0'));
            return text;
        }
        case DcsAlphabet::kUcs2:
            return Ucs2HexToUtf8(content.data);
        case DcsAlphabet::kOther:
            break;
    }
    return std::nullopt;
}

}  // namespace

ContentItems ContentQueryItems(const AccountingContent& content) {
    ContentItems items;
    items.binary.name = "Binary";
    items.pid.name = "PID";
    items.pid.value = HexByte(content.pid);
    items.dcs.name = "DCS";
    items.dcs.value = HexByte(content.dcs);
    items.udh.name = "UDH";
    items.udh.value = content.udh;
    items.data.name = "Text";
    items.data.value = content.data;
    // Non-binary content is sent as Text unchanged. Binary content that cannot be read as text
    // goes as Binary=1, with its hex under Data.
    if (content.binary) {
        if (std::optional<std::string> text = ContentText(content)) {
            items.data.value = std::move(*text);
        } else {
            items.binary.value.assign(1, '1');  // GCC 12 warns wrongly on = "1"
            items.data.name = "Data";
        }
    }
    return items;
}

std::vector<OptionItem> SmppOptionItems(std::string_view optionString) {
    std::vector<OptionItem> items;
    while (!optionString.empty()) {
        const size_t end = optionString.find(';');
        const std::string_view item = optionString.substr(0, end);
        optionString =
            end == std::string_view::npos ? std::string_view() : optionString.substr(end + 1);
        const size_t equals = item.find('=');
        // An item without '=' or without the prefix is skipped. The prefix is compared
        // case-insensitively, after the length check, so the comparison stays inside the item. For
        // example, "SMPPOption_a=1;other=2" gives only ("SMPPOption_a", "1").
        if (equals == std::string_view::npos || item.size() < kOptionPrefix.size() ||
            strncasecmp(item.data(), kOptionPrefix.data(), kOptionPrefix.size()) != 0) {
            continue;
        }
        // The name and the value are each cut to 99 characters.
        items.emplace_back(std::string(item.substr(0, std::min(equals, kOptionPartMax))),
                           std::string(item.substr(equals + 1, kOptionPartMax)));
    }
    return items;
}

std::string BuildAccountingUrl(std::string_view base, const std::vector<QueryItem>& items,
                               std::string_view extraQuery,
                               const std::vector<OptionItem>& options) {
    // Only the first 499 characters of the configured URL are used.
    std::string url(base.substr(0, kAccountingUrlMax));
    // A base that already holds a query continues it with '&'.
    char separator = url.find('?') != std::string::npos ? '&' : '?';
    const auto add = [&](std::string_view name, std::string_view value) {
        url += separator;
        separator = '&';
        url.append(name).append(1, '=').append(http_client::UrlEscape(value));
    };
    for (const QueryItem& item : items) {
        if (!item.value.empty()) {
            add(item.name, item.value);
        }
    }
    // The extra query keeps its own '=' and '&', so it is escaped in the raw-query form instead of
    // with UrlEscape.
    if (!extraQuery.empty()) {
        url += separator;
        separator = '&';
        url += http_client::EscapeRawQueryText(extraQuery);
    }
    for (const auto& [name, value] : options) {
        // Option names come from the message too: escaped like values.
        url += separator;
        separator = '&';
        url.append(http_client::UrlEscape(name))
            .append(1, '=')
            .append(http_client::UrlEscape(value));
    }
    return url;
}

}  // namespace msgrelay::accounts
