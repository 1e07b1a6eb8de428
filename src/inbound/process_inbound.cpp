#include "inbound/process_inbound.h"

#include <atomic>
#include <ctime>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "inbound/extra_parameters.h"
#include "inbound/inbound_directory.h"
#include "inbound/inbound_file.h"
#include "store/queue_create.h"
#include "store/route_counters.h"
#include "store/stat_counters.h"

namespace msgrelay::inbound {
namespace {

constexpr size_t kShortValueMax = 99;
constexpr size_t kReceivedSmscMax = 49;
constexpr size_t kSmppOptionsMax = 499;

std::atomic<platform::AutoResetEvent*> inboundWake{nullptr};
std::atomic<platform::AutoResetEvent*> receiptWake{nullptr};

// An SMPP option is kept only when [SMPPOptions] names it.
bool IsConfiguredSmppOption(std::string_view name) {
    return !SmsIniString("SMPPOptions", name).empty();
}

// The files waiting in the inbound tree, as the queue-size counters last wrote them.
uint64_t WaitingInboundFiles() {
    return ReadCounter(StatCounterName(kSmsInQSizeCounter)).today +
           ReadCounter(StatCounterName(kSmsRcptQSizeCounter)).today;
}

}  // namespace

void SetInboundWakeEvents(platform::AutoResetEvent* inboundEvent,
                          platform::AutoResetEvent* receiptEvent) {
    inboundWake.store(inboundEvent, std::memory_order_release);
    receiptWake.store(receiptEvent, std::memory_order_release);
}

std::string ProcessInboundSMS(const InboundSms& message, std::string& extraParameters) {
    InboundFileFields fields;
    fields.modemName = message.route;
    fields.sender = message.sender;
    fields.recipient = message.recipient;
    fields.udh = message.udh;
    fields.data = message.data;
    fields.pid = message.pid;
    fields.dcs = message.dcs;
    fields.scts = message.scts;
    fields.binary = message.binary;
    fields.flags = message.flags;
    fields.receiptMessageId = message.receiptMessageId;
    fields.serviceType = message.serviceType.value_or(
        FindExtraParameter(extraParameters, "ServiceType", kShortValueMax).value_or(""));
    fields.smppOptions = message.smppOptions ? *message.smppOptions
                                             : JoinSmppOptionItems(extraParameters, kSmppOptionsMax,
                                                                   IsConfiguredSmppOption);
    fields.routeToLocalUser =
        FindExtraParameter(extraParameters, "RouteToLocalUser", kShortValueMax).value_or("");
    fields.receivedSmsc =
        FindExtraParameter(extraParameters, "ReceivedSMSC", kReceivedSmscMax).value_or("");
    const bool resolveReceiptId =
        IsTrueSetting(FindExtraParameter(extraParameters, "ResolveReceiptID", 3).value_or(""));

    // Local-account delivery and re-routing are decided here once the inbound threads exist;
    // every message goes to the inbound directory meanwhile.
    const InboundKind kind =
        InboundKindOf(message.flags, message.receiptMessageId, resolveReceiptId);
    const std::string directory =
        InboundDirectoryForNewFile(WaitingInboundFiles(), std::time(nullptr));
    std::string path;
    if (!CreateQueueFile(directory, InboundExtension(kind), FormatInboundFile(fields), &path)) {
        DebugLogF("ProcessInboundSMS", "Inbound message from %s not stored: no file in %s",
                  message.sender.c_str(), directory.c_str());
        return {};
    }

    CountEvent(kind == InboundKind::kUnresolvedReceipt ? kSmsRcptQSizeCounter : kSmsInQSizeCounter);
    CountEvent(kSmsReceivedCounter);
    if (!message.route.empty()) {
        CountRouteEvent(message.route, kRouteReceived);
    }

    const bool receiptWithId =
        (message.flags & kSmsIsReceipt) != 0 && !message.receiptMessageId.empty();
    if (auto* event = (receiptWithId ? receiptWake : inboundWake).load(std::memory_order_acquire)) {
        event->Set();
    }
    return path;
}

}  // namespace msgrelay::inbound
