#include "smpp/async_window.h"

namespace msgrelay::smpp {

void AppendToSubmitWindow(SmppPendingSubmit*) {}                   // STUB
bool RemoveFromSubmitWindow(SmppPendingSubmit*) { return false; }  // STUB
int CheckSmppSubmitAsyncQ(int, std::span<const uint8_t>) { return 0; }  // STUB
void AppendToDeliverWindow(SmppPendingDeliver*) {}                   // STUB
bool RemoveFromDeliverWindow(SmppPendingDeliver*) { return false; }  // STUB
int CheckSmppServerAsyncQ(int, std::span<const uint8_t>) { return 0; }  // STUB

}  // namespace msgrelay::smpp
