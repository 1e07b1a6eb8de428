// The PAP control document: the push id of its push-message and the recipients of its address
// elements. The document comes from outside, so it is read by libxml2 with no network, no DTD
// loading, no entity substitution and an entity loader that refuses every external resource:
// a DOCTYPE or an entity that names a file or a URL never makes the gateway read it, and an
// entity reference never expands into a value (only the literal text of an attribute counts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::pap {

struct ControlDocument {
    std::string pushId = "unknown";          // push-message's push-id (at most 499 characters)
    std::vector<std::string> addressValues;  // every address's address-value (at most 1023)
    bool wellFormed = false;                 // false: libxml2 refused the document
};

ControlDocument ReadControlDocument(std::string_view xml);

// An address-value reduced to its recipient: a leading "wappush=" removed, cut at the first
// "@" and at "/TYPE=" (without regard to case), white space trimmed. "WAPPUSH=+447700900123/
// TYPE=PLMN@ppg.example" gives "+447700900123", "WAPPUSH=192.0.2.10/TYPE=IPv4@ppg" "192.0.2.10".
std::string ReduceAddressValue(std::string_view value);

// True for a dotted IPv4 address ("192.0.2.10").
bool IsIpv4Address(std::string_view recipient);

}  // namespace msgrelay::pap
