/*
 * Sends a receiver's or transceiver's queued message files to the client as deliver_sm and settles
 * each file from the result. Pass walks the queue directory, claims each file, deletes
 * over-retried ones, skips those not yet due and hands the rest to Deliver. Without a window
 * Deliver waits through submit and settles at once; with one it starts the deliver through
 * submitNew and keeps its record in pending_, which ProcessCompletions settles once pdulink marks
 * it complete.
 */
#include "servers/smpp/delivery_loop.h"

#include <cstdio>
#include <ctime>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "servers/smpp/active_connections.h"
#include "servers/smpp/setting_keys.h"
#include "store/queue_create.h"
#include "store/retry_error_detail.h"
#include "store/retry_schedule.h"
#include "store/sms_message.h"

namespace msgrelay::smppsrv {
namespace {

constexpr const char* kSource = "ThreadProcessSMPPConnection";
constexpr int kStatusThrottled = 0x58;
constexpr int kStatusQueueFull = 0x14;

// Negative results are link failures; with the two named statuses they leave the file for a later
// attempt.
bool KeepForRetry(int status) {
    return status < 0 || status == kStatusThrottled || status == kStatusQueueFull;
}

// What the deliver_sm carries besides the message: the file's own SMPP options, then its
// service type and route as pdulink reads them.
std::string DeliverOptions(const SmsMessage& message) {
    // Example: options "A=1", service type "CMT" and no route give "A=1; ServiceType=CMT"; empty
    // values add nothing.
    std::string options = message.smppOptions;
    const auto add = [&options](const char* name, const std::string& value) {
        if (value.empty()) {
            return;
        }
        options += options.empty() ? "" : "; ";
        options += name + value;
    };
    add("ServiceType=", message.serviceType);
    add("SMSCRouteInfo=", message.smscRoute);
    return options;
}

}  // namespace

// One windowed deliver in flight: the record pdulink fills, the claim held until settlement, and
// the name and retry count Settle needs.
struct DeliveryLoop::Pending {
    SmppPendingDeliver record{};
    platform::FileClaim claim;
    std::string name;
    uint32_t retryCount = 0;
};

uint32_t DeliverWindowSize(const SmppServerApi& api, const std::string& account,
                           uint32_t globalWindow) {
    if (api.submitNew == nullptr) {
        return 0;
    }
    // An account value overrides the global one even when it is 0 or not positive: "0" turns the
    // window off for that account whatever the global value.
    const std::string own = SmsIniString(kAsyncWindowSizeSection, account);
    if (!own.empty()) {
        const long value = ParseNumberSetting(own);
        return value > 0 ? static_cast<uint32_t>(value) : 0;
    }
    return globalWindow;
}

DeliveryLoop::DeliveryLoop(const SmppServerApi& api, int socket, SslSession* tls,
                           std::string account, uint32_t windowSize)
    : api_(api), socket_(socket), tls_(tls), account_(std::move(account)),
      windowSize_(windowSize) {}

DeliveryLoop::~DeliveryLoop() = default;

bool DeliveryLoop::LinkUp() const {
    return api_.checkLinkStatus(socket_, tls_, "") != 0;
}

bool DeliveryLoop::Pass() {
    const std::optional<std::string> directory = UserQueueDirectory(account_);
    // An account without a queue directory has nothing to send, and the link is not checked.
    if (!directory) {
        return true;
    }
    const int64_t maxAttempts = RetryMaxAttempts("");
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : platform::ListDirectory(*directory, "*.REQ")) {
        platform::FileClaim claim = ClaimQueueFile(*directory + name);
        if (!claim.Valid()) {
            continue;  // another connection of the account has it, or it is gone
        }
        SmsMessage message;
        LoadSMSMessage(claim.Fd(), &message);
        // Example: with a maximum of 3 attempts a file at RetryCount 3 is still sent and one at 4
        // is deleted.
        if (message.retryCount > static_cast<uint64_t>(maxAttempts)) {
            DebugLogF(kSource, "Deleting %s: retried %u times", name.c_str(), message.retryCount);
            claim.Remove();
            continue;
        }
        if (!IsRetryDue(message.retryCount, message.lastRetryTime, "", now)) {
            continue;
        }
        // A false result ends the pass, leaving later files for the next pass; the return then
        // only tells whether the link is still up.
        if (!Deliver(std::move(claim), name, std::move(message))) {
            return LinkUp();
        }
    }
    return LinkUp();
}

bool DeliveryLoop::Deliver(platform::FileClaim claim, const std::string& name, SmsMessage message) {
    if (message.recipient.empty() && message.sender.empty()) {
        DebugLogF(kSource, "Deleting %s: no sender and no recipient", name.c_str());
        claim.Remove();
        return true;
    }
    if (message.recipient.empty()) {
        message.recipient.assign(1, '1');  // (not = "1": GCC 12 warns falsely there)
    }
    const std::string options = DeliverOptions(message);

    if (windowSize_ == 0) {
        const int status = api_.submit(
            socket_, tls_, account_.c_str(), message.sender.c_str(), message.recipient.c_str(),
            message.pid, message.dcs, message.udh.c_str(), message.data.c_str(), message.flags,
            message.binary ? 1 : 0, message.receiptMessageId.c_str(), "", options.c_str());
        Settle(claim, name, message.retryCount, status);
        // Throttling or a full queue also ends the pass, leaving the remaining files for a later
        // pass.
        return !KeepForRetry(status);
    }

    while (pending_.size() >= windowSize_) {
        int linkError = 0;
        // The first yield (0) serves what the link already holds, so completed responses can free
        // slots before the link is checked.
        api_.yield(socket_, tls_, 0, account_.c_str(), &linkError);
        ProcessCompletions();
        if (linkError != 0 || !LinkUp()) {
            return false;
        }
        if (pending_.size() >= windowSize_) {
            // The client has not answered yet: wait for it on the socket rather than spin.
            api_.yield(socket_, tls_, 1, account_.c_str(), &linkError);
            ProcessCompletions();
        }
    }
    // The entry exists before the call because submitNew is given its record; the list of unique
    // pointers keeps that record at a fixed address while pdulink may still complete it.
    auto entry = std::make_unique<Pending>();
    entry->claim = std::move(claim);
    entry->name = name;
    entry->retryCount = message.retryCount;
    const int status = api_.submitNew(
        socket_, tls_, account_.c_str(), message.sender.c_str(), message.recipient.c_str(),
        message.pid, message.dcs, message.udh.c_str(), message.data.c_str(), message.flags,
        message.binary ? 1 : 0, message.receiptMessageId.c_str(), "", options.c_str(),
        &entry->record);
    if (status != 0) {
        // Never in the window (or already taken out of it): the file stays as it is.
        return false;
    }
    pending_.push_back(std::move(entry));
    if (DebugEnabled()) {
        DebugLogF("SMPPServerAsyncQ", "Depth %zu", pending_.size());
    }
    return true;
}

void DeliveryLoop::Settle(platform::FileClaim& claim, const std::string& name,
                          uint32_t retryCount, int status) {
    if (status == 0) {
        ProcessActiveConnections().Touch(socket_, platform::MonotonicMs());
        claim.Remove();
        return;
    }
    if (KeepForRetry(status)) {
        char text[64];
        // Example: status 0x58 gives the detail text "deliver_sm status 88".
        snprintf(text, sizeof text, "deliver_sm status %d", status);
        RecordFailedAttempt(claim.Fd(), retryCount + 1, text, account_);
        claim.Release();
        return;
    }
    DebugLogF(kSource, "Client refused %s with status %d: deleted", name.c_str(), status);
    claim.Remove();
}

void DeliveryLoop::ProcessCompletions() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending& entry = **it;
        // The acquire load pairs with pdulink's completion, so status is read only after it was
        // written.
        if (__atomic_load_n(&entry.record.complete, __ATOMIC_ACQUIRE) == 0) {
            ++it;
            continue;
        }
        Settle(entry.claim, entry.name, entry.retryCount, entry.record.status);
        it = pending_.erase(it);
        if (DebugEnabled()) {
            DebugLogF("SMPPServerAsyncQ", "Depth %zu", pending_.size());
        }
    }
}

void DeliveryLoop::Drain() {
    for (const auto& entry : pending_) {
        // Every record is marked abandoned, with release order, before the link is served again.
        __atomic_store_n(&entry->record.abandon, 1, __ATOMIC_RELEASE);
    }
    while (!pending_.empty()) {
        int linkError = 0;
        // Each round serves the link and settles what completed, sleeping 100 ms between rounds
        // until the window is empty.
        api_.yield(socket_, tls_, 1, account_.c_str(), &linkError);
        ProcessCompletions();
        if (!pending_.empty()) {
            platform::SleepMs(100);
        }
    }
}

}  // namespace msgrelay::smppsrv
