#include "smpp/callbacks.h"

#include <atomic>

#include "smpp/smpp_options.h"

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

InboundAnswer CallClientReceiveCallback(std::string_view section, const InboundMessage& message) {
    constexpr size_t kMaxMessageId = PDULINK_MESSAGE_ID_SIZE - 1;
    InboundAnswer answer;
    const SmppReceiveCallback callback = ClientReceiveCallback();
    if (callback == nullptr) {
        return answer;
    }
    char options[PDULINK_OPTIONS_SIZE] = {};
    message.options.copy(options, sizeof options - 1);
    const std::string sectionText(section);
    const int result = callback(sectionText.c_str(), message.source.c_str(),
                                message.destination.c_str(), message.protocolId, message.dataCoding,
                                message.udhHex.c_str(), message.message.c_str(), message.flags,
                                message.binary ? 1 : 0, message.receiptId.c_str(), options);
    options[sizeof options - 1] = '\0';  // the callback may have filled the buffer to its end
    if (result < 0) {
        // -INT_MIN does not fit an int; no SMPP status is that large anyway.
        answer.status = static_cast<uint32_t>(-static_cast<int64_t>(result));
        return answer;
    }
    if (result == 0) {
        return answer;
    }
    // Only an item of that name counts (not the words inside another item's value), and the
    // last one: what the callback appended.
    answer.messageId = FindLastOptionValue(options, "SMSCMsgId=", kMaxMessageId).value_or("");
    return answer;
}

}  // namespace msgrelay::smpp
