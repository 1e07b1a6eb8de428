#include "smpp/link_io.h"

namespace msgrelay::smpp {

int SendData(const Link&, std::span<const uint8_t>) { return -1; }  // STUB
bool CheckLinkStatus(const Link&) { return false; }                 // STUB
std::string PeerAddress(int) { return {}; }                         // STUB
void LinkLog(const Link&, std::string_view, std::string_view) {}    // STUB
void LinkDumpSent(const Link&, std::span<const uint8_t>) {}         // STUB
void LinkDumpReceived(const Link&, std::span<const uint8_t>) {}     // STUB

}  // namespace msgrelay::smpp
