#include "smpp/receive_queue.h"

namespace msgrelay::smpp {

bool AsyncReceiveEnabled(std::string_view) { return false; }  // STUB
int AddToSmppReceiveAsyncQ(int, std::string_view, std::span<const uint8_t>) { return 0; }  // STUB
int ReceiveFromAsyncQ(std::string_view) { return 0; }                    // STUB
void CheckSmppReceiveAsyncQ(const Link&, std::string_view) {}           // STUB

}  // namespace msgrelay::smpp
