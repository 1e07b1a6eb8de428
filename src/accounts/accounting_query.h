// The query strings of the accounting service: the pre-authorisation and notification
// parameters in their fixed order, each present only when it has a value, each value
// percent-encoded outside the unreserved set; the message content as text where its coding
// allows; the SMPP option items. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace msgrelay::accounts {

// The message content as the submission or the route holds it.
struct AccountingContent {
    bool binary = false;
    uint8_t pid = 0;
    uint8_t dcs = 0;
    std::string udh;   // hexadecimal
    std::string data;  // UTF-8 text, or hexadecimal when binary
};

// One "name=value" parameter of the query; an empty value leaves the parameter out.
struct QueryItem {
    std::string_view name;
    std::string value;
};

// The content's parameters ("Binary=1", "PID", "DCS", "UDH", then "Data" or "Text"), in that
// order. Binary content whose DCS denotes GSM text or UCS-2 is sent as its UTF-8 text, without
// "Binary" (the conversion failing leaves it binary).
struct ContentItems {
    QueryItem binary, pid, dcs, udh, data;
};
ContentItems ContentQueryItems(const AccountingContent& content);

// The "SMPPOption_" items of an option string ("SMPPOption_a=1;other=2;SMPPOption_b=3"): name
// and value, each cut to 99 characters. Other items are not sent.
using OptionItem = std::pair<std::string, std::string>;
std::vector<OptionItem> SmppOptionItems(std::string_view optionString);

// `base`, then "?" (or "&" when it already holds a "?"), then the items with values, then
// "&" and `extraQuery` (already a query: only bytes that cannot be in a URL are encoded), then
// the option items.
std::string BuildAccountingUrl(std::string_view base, const std::vector<QueryItem>& items,
                               std::string_view extraQuery, const std::vector<OptionItem>& options);

// The most of SMSAccountingURL that is used.
inline constexpr size_t kAccountingUrlMax = 499;

}  // namespace msgrelay::accounts
