#include "smpp/inbound_parser.h"

namespace msgrelay::smpp {

InboundMessage ParseInboundMessage(std::string_view, std::span<const uint8_t>) { return {}; }  // STUB
std::string DeliverInboundMessage(std::string_view, std::span<const uint8_t>) { return {}; }  // STUB

}  // namespace msgrelay::smpp
