// SMPP optional parameters known by name: the [SMPPOptions] definitions of SMSGW.INI
// ("name=tag,type[,length]") with four built-ins, the message options text ("Name=value" items
// joined by ";"), and the conversions between option values and TLVs in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

struct OptionDef {
    std::string name;
    uint16_t tag = 0;
    std::string type;     // "String", "Integer", "HexString" or anything else as written
    uint16_t length = 0;  // 0: taken from the value
};

// The definition of `name`: [SMPPOptions] first, then the built-ins. Case-insensitive.
std::optional<OptionDef> FindOptionByName(std::string_view name);

// The definition whose tag is `tag` (reverse lookup on receive): the [SMPPOptions] section is
// cached and reloaded when SMSGW.INI changed (checked at most every 15 s), then the built-ins.
std::optional<OptionDef> FindOptionByTag(uint16_t tag);

// Makes the next FindOptionByTag read [SMPPOptions] again, whatever the time since the last
// check: for an administrator's explicit reload and for tests.
void RefreshOptionDefinitions();

// One "name=tag,type[,length]" definition value (the part after "=") for `name`; nullopt when
// the tag is not hexadecimal. The length digits are read in base 16 (digits 0-9 only).
std::optional<OptionDef> ParseOptionDef(std::string_view name, std::string_view value);

// The TLV for an option value, by the rules of its type; nullopt when the definition's tag is 0.
std::optional<Tlv> OptionTlv(const OptionDef& def, std::string_view value);

// The text of a received TLV value, by the rules of its type ("String" lengths 1-99, "Integer"
// lengths 1 and 2, "HexString" as "%02X" pairs, other types as raw text); nullopt when the
// value does not fit its type.
std::optional<std::string> OptionText(const OptionDef& def, std::span<const uint8_t> value);

// The options-text item "SMPPOption_<name>=<text>" of a received TLV that [SMPPOptions] defines
// (the value made safe by MakeOptionItem); nullopt for a TLV without a definition or whose
// value does not read as its type.
std::optional<std::string> SmppOptionItem(const Tlv& tlv);

// The value of the first item `key` (e.g. "Validity=") in an options text: the text after it up
// to ";" (blanks around items trimmed), cut to `maxLength`; nullopt when absent.
std::optional<std::string> FindOptionValue(std::string_view options, std::string_view key,
                                           size_t maxLength = 249);

// As FindOptionValue, for the last item `key`: what a callee appended to the text it was handed.
std::optional<std::string> FindLastOptionValue(std::string_view options, std::string_view key,
                                               size_t maxLength = 249);

// The items of an options text, in order, with the blanks around each trimmed; empty items are
// left out.
std::vector<std::string_view> SplitOptionItems(std::string_view options);

// The item `key` + `value` (key with its "=", e.g. "Validity=") for an options text. A ";" in
// the value would end the item there and start another ("x; RouteToLocalUser=..."), so each
// one is written as ",". Every value that comes from a peer goes through here.
std::string MakeOptionItem(std::string_view key, std::string_view value);

// Appends "item" to an options text, with "; " between items, keeping the text within
// `maxLength` characters (an item that does not fit whole is left out). Returns false then.
bool AppendOptionItem(std::string& options, std::string_view item, size_t maxLength = 249);

}  // namespace msgrelay::smpp
