#include "smpp/smpp_options.h"

namespace msgrelay::smpp {

std::optional<OptionDef> FindOptionByName(std::string_view) { return std::nullopt; }  // STUB
std::optional<OptionDef> FindOptionByTag(uint16_t) { return std::nullopt; }         // STUB
std::optional<Tlv> OptionTlv(const OptionDef&, std::string_view) { return std::nullopt; }  // STUB
std::optional<std::string> OptionText(const OptionDef&, std::span<const uint8_t>) {
    return std::nullopt;  // STUB
}
std::optional<std::string> FindOptionValue(std::string_view, std::string_view, size_t) {
    return std::nullopt;  // STUB
}
bool AppendOptionItem(std::string&, std::string_view, size_t) { return false; }  // STUB

}  // namespace msgrelay::smpp
