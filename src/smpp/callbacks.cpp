#include "smpp/callbacks.h"

#include <atomic>

namespace msgrelay::smpp {

namespace {

std::atomic<SmppReceiveCallback> clientReceive{nullptr};
std::atomic<SmppServerReceiveCallback> serverReceive{nullptr};
std::atomic<SmppServerActivityCallback> serverActivity{nullptr};

}  // namespace

void SetClientReceiveCallback(SmppReceiveCallback callback) {
    clientReceive.store(callback, std::memory_order_release);
}

SmppReceiveCallback ClientReceiveCallback() {
    return clientReceive.load(std::memory_order_acquire);
}

void SetServerReceiveCallback(SmppServerReceiveCallback callback) {
    serverReceive.store(callback, std::memory_order_release);
}

SmppServerReceiveCallback ServerReceiveCallback() {
    return serverReceive.load(std::memory_order_acquire);
}

void SetServerActivityCallback(SmppServerActivityCallback callback) {
    serverActivity.store(callback, std::memory_order_release);
}

SmppServerActivityCallback ServerActivityCallback() {
    return serverActivity.load(std::memory_order_acquire);
}

}  // namespace msgrelay::smpp
