/*
 * Holds the process's two receive callbacks as atomic function pointers, so one thread can
 * register a callback while another reads it; each release store pairs with the acquire loads of
 * the getters.
 */
#include "tellink/cimd_callbacks.h"

#include <atomic>

namespace msgrelay::tellink {
namespace {

std::atomic<CimdReceiveCallback> receiveCallback{nullptr};
std::atomic<CimdReceiveCallbackEx> receiveCallbackEx{nullptr};

}  // namespace

void SetReceiveCallback(CimdReceiveCallback callback) {
    receiveCallback.store(callback, std::memory_order_release);
}

void SetReceiveCallbackEx(CimdReceiveCallbackEx callback) {
    receiveCallbackEx.store(callback, std::memory_order_release);
}

CimdReceiveCallback ReceiveCallback() {
    return receiveCallback.load(std::memory_order_acquire);
}

CimdReceiveCallbackEx ReceiveCallbackEx() {
    return receiveCallbackEx.load(std::memory_order_acquire);
}

}  // namespace msgrelay::tellink
