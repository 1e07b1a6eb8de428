/*
 * Keeps the one receive callback of the process in an atomic, so it can be set and read from
 * different threads without a lock. The release store and the acquire load pair up, so a thread
 * that reads the pointer also sees what was written before it was stored.
 */
#include "emilink/ucp_callbacks.h"

#include <atomic>

namespace msgrelay::emilink {
namespace {

std::atomic<UcpReceiveCallback> receiveCallback{nullptr};

}  // namespace

void SetReceiveCallback(UcpReceiveCallback callback) {
    receiveCallback.store(callback, std::memory_order_release);
}

UcpReceiveCallback ReceiveCallback() {
    return receiveCallback.load(std::memory_order_acquire);
}

}  // namespace msgrelay::emilink
