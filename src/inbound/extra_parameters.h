// The extra parameters text that a receiver hands along with a message: items of a name, "="
// and a value, separated by ";" (pdulink writes "; "). Recognised names: "ServiceType",
// "RouteToLocalUser", "ReceivedSMSC", "ResolveReceiptID", "ReceiptMsgIdOrig" and
// "SMPPOption_" followed by an SMPP parameter name; ProcessInboundSMS appends "SMSCMsgId".
//
// Items are found by their exact name, never by a search in the text: a value that holds
// "RouteToLocalUser=" is a value, not an item. Values never hold ";" (the SMPP library writes a
// ";" inside a TLV value as ","), so a value cannot add an item of its own either.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::inbound {

// The value of the first item named `name` (compared without regard to case, blanks before the
// name ignored), cut to `maxLength` characters; nullopt when there is no such item. A value ends
// at the next ";".
std::optional<std::string> FindExtraParameter(std::string_view extra, std::string_view name,
                                              size_t maxLength);

// The value of the last item named `name` (as FindExtraParameter): for the items a callee
// appended to the text it was handed.
std::optional<std::string> FindLastExtraParameter(std::string_view extra, std::string_view name,
                                                  size_t maxLength);

// Appends the item "name=value" ("; " before it unless `extra` is empty). A ";" in the value
// becomes ",".
void AppendExtraParameter(std::string& extra, std::string_view name, std::string_view value);

// The "SMPPOption_" items of `extra` as "SMPPOption_<name>=<value>" joined by "; ", in their
// order. Names and values are cut to 99 characters each; the result stops before an item that
// would take it past `maxLength`. With `keep`, only items whose name it accepts are taken.
std::string JoinSmppOptionItems(std::string_view extra, size_t maxLength,
                                bool (*keep)(std::string_view name) = nullptr);

}  // namespace msgrelay::inbound
