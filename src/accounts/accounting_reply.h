// Reading the accounting service's reply: the body is text holding items "name=value"; each
// item is found by its name without regard to case, at the start of the body or after a
// character that cannot be part of a name (so "To=" never matches inside "PhotoTo="). Pure
// functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace msgrelay::accounts {

// Values read from a reply are cut to this many characters.
inline constexpr size_t kReplyValueMax = 100;

// True when the body holds the item `name` (which ends in "=", or is a whole "name=value").
bool ReplyHas(std::string_view body, std::string_view name);

// "SMPPErrorCode=": after blanks, digits in decimal; an "x" or "X" starts again at 0 in
// hexadecimal, where a-f and A-F are digits too ("0x0A" is 10). The first other character ends
// the number. nullopt when the item is absent. Saturates at 0xFFFFFFFF.
std::optional<uint32_t> ReplyErrorCode(std::string_view body);

// A text value ("RejectMessage=", "UserData=", "SMSCRoute=", "To=", ...): up to
// kReplyValueMax characters, ending at a control character, "<" or ">", trailing blanks
// removed. nullopt when the item is absent.
std::optional<std::string> ReplyText(std::string_view body, std::string_view name);

// "RouteCharge=": the digits and "." that follow, up to kReplyValueMax.
std::string ReplyCharge(std::string_view body);

// Every "SMPPOption_" item of the reply, in order: name (up to "="; 99 characters at most)
// and value (as ReplyText, also ending at ";" so it stays one item of an option string).
std::vector<std::pair<std::string, std::string>> ReplyOptionItems(std::string_view body);

// The option string with each reply item applied: an item of the same name (without regard
// to case) gets the new value, or is removed when the value is empty; a new name is appended
// (";"-separated).
std::string ApplyOptionChanges(std::string_view optionString,
                               const std::vector<std::pair<std::string, std::string>>& changes);

}  // namespace msgrelay::accounts
