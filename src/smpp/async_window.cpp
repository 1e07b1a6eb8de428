// The two windows share one bucket layout and one walk; they differ in the commands that answer
// them, their time-out, the receipt tracking and their log lines.
//
// A walk takes entries out of the bucket under the bucket lock and chains them, through their
// now unused `next`, into a local list; everything else (logging, SMSCMessageIdAdd, the release
// store of `complete`, onComplete) happens after the lock is let go, so a slow message-id store
// or a callback that takes the gateway's own locks never holds up the links that share the
// bucket.
//
// One walk with a response both expires what is due and completes the response's own entry.
// Stopping at the first expired entry would leave the response unmatched: its entry would then
// expire later with -3 although the SMSC accepted the message, and a retry would send it twice.
#include "smpp/async_window.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "acctstore/acctstore.h"
#include "smpp/connection_registry.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"
#include "smpp/smpp_debug_log.h"

namespace msgrelay::smpp {

namespace {

constexpr size_t kBuckets = 256;

template <typename Record>
class Window {
public:
    static size_t BucketOf(int socket) { return static_cast<unsigned>(socket) & (kBuckets - 1); }

    void Append(Record* record) {
        Bucket& bucket = buckets_[BucketOf(record->socket)];
        std::lock_guard lock(bucket.mutex);
        record->next = nullptr;
        if (bucket.tail == nullptr) {
            bucket.head = record;
        } else {
            bucket.tail->next = record;
        }
        bucket.tail = record;
    }

    bool Remove(Record* record) {
        Bucket& bucket = buckets_[BucketOf(record->socket)];
        std::lock_guard lock(bucket.mutex);
        Record* previous = nullptr;
        for (Record* entry = bucket.head; entry != nullptr; entry = entry->next) {
            if (entry == record) {
                UnlinkLocked(bucket, previous, entry);
                return true;
            }
            previous = entry;
        }
        return false;
    }

    // What one walk took out of a bucket, each chained through `next`.
    struct Taken {
        Record* matched = nullptr;  // the entry the response answers
        Record* expired = nullptr;  // abandoned or timed-out entries, in send order
    };

    // Takes the entry of `generation` with `sequence` (when given) and every entry that is due to
    // expire: abandoned, or sent on `socket` more than its time-out ago.
    template <typename TimeoutOf>
    Taken Take(int socket, uint64_t generation, std::optional<uint32_t> sequence, long long now,
               TimeoutOf timeoutOf) {
        Taken taken;
        Record* expiredTail = nullptr;
        Bucket& bucket = buckets_[BucketOf(socket)];
        std::lock_guard lock(bucket.mutex);
        Record* previous = nullptr;
        Record* entry = bucket.head;
        while (entry != nullptr) {
            Record* const following = entry->next;
            const bool answers = taken.matched == nullptr && sequence.has_value() &&
                                 generation != 0 && entry->generation == generation &&
                                 entry->sequenceNumber == *sequence;
            const bool due = !answers && IsDue(*entry, socket, now, timeoutOf(*entry));
            if (answers || due) {
                UnlinkLocked(bucket, previous, entry);
                entry->next = nullptr;
                if (answers) {
                    taken.matched = entry;
                } else if (expiredTail == nullptr) {
                    taken.expired = expiredTail = entry;
                } else {
                    expiredTail = expiredTail->next = entry;
                }
            } else {
                previous = entry;
            }
            entry = following;
        }
        return taken;
    }

    // The submit time of the first (oldest) entry of `generation` not yet complete; 0 for none.
    long long OldestSubmitTime(int socket, uint64_t generation) {
        Bucket& bucket = buckets_[BucketOf(socket)];
        std::lock_guard lock(bucket.mutex);
        for (Record* entry = bucket.head; entry != nullptr; entry = entry->next) {
            if (entry->generation == generation &&
                __atomic_load_n(&entry->complete, __ATOMIC_ACQUIRE) == 0) {
                return entry->submitTime;
            }
        }
        return 0;
    }

private:
    struct Bucket {
        std::mutex mutex;
        Record* head = nullptr;  // guarded by mutex
        Record* tail = nullptr;  // guarded by mutex
    };

    static bool IsDue(const Record& entry, int socket, long long now, long long timeout) {
        if (__atomic_load_n(&entry.complete, __ATOMIC_ACQUIRE) != 0) {
            return false;
        }
        if (__atomic_load_n(&entry.abandon, __ATOMIC_ACQUIRE) != 0) {
            return true;
        }
        // By descriptor, not generation: a connection that was closed and replaced at the same
        // descriptor still has its old entries expire when the descriptor is checked again.
        return entry.socket == socket && now - entry.submitTime > timeout;
    }

    static void UnlinkLocked(Bucket& bucket, Record* previous, Record* entry) {
        if (previous == nullptr) {
            bucket.head = entry->next;
        } else {
            previous->next = entry->next;
        }
        if (bucket.tail == entry) {
            bucket.tail = previous;
        }
    }

    std::array<Bucket, kBuckets> buckets_;
};

Window<SmppPendingSubmit>& SubmitWindow() {
    static Window<SmppPendingSubmit> window;
    return window;
}

Window<SmppPendingDeliver>& DeliverWindow() {
    static Window<SmppPendingDeliver> window;
    return window;
}

// The response as the window reads it: the sequence it answers, its status and for a submit
// response with status 0 its message_id.
struct Response {
    uint32_t sequence = 0;
    int status = 0;
    std::string messageId;
};

// nullopt when `pdu` is no response of one of `answers` (generic_nack always answers).
std::optional<Response> ReadResponse(std::span<const uint8_t> pdu,
                                     std::initializer_list<uint32_t> answers) {
    const std::optional<PduHeader> header = DecodeHeader(pdu);
    if (!header) {
        return std::nullopt;
    }
    Response response;
    response.sequence = header->sequence_number;
    response.status = static_cast<int>(header->command_status);
    if (header->command_id == command::kGenericNack) {
        // A nack always reports a failure; one that claims success must not pass for an
        // accepted message.
        if (response.status == 0) {
            response.status = static_cast<int>(status::kSysErr);
        }
        return response;
    }
    bool known = false;
    for (const uint32_t id : answers) {
        known = known || header->command_id == id;
    }
    if (!known) {
        return std::nullopt;
    }
    if (response.status == 0) {
        const DecodeResult decoded = Decode(pdu);
        if (decoded.outcome == DecodeOutcome::kComplete) {
            response.messageId = decoded.pdu.message_id;
        }
    }
    return response;
}

long long Now() {
    return static_cast<long long>(std::time(nullptr));
}

void Log(const char* source, const std::string& message) {
    SmppDebugLog& log = ProcessSmppDebugLog();
    if (log.Enabled()) {
        log.Line(source, message);
    }
}

// Sets `complete` last (release) and then hands the record to its owner. `record` must not be
// read after the store: the gateway may free it as soon as it sees complete.
template <typename Record>
void Publish(Record* record) {
    auto* const onComplete = record->onComplete;
    void* const context = record->completeContext;
    __atomic_store_n(&record->complete, 1, __ATOMIC_RELEASE);
    if (onComplete != nullptr) {
        onComplete(record, context);
    }
}

void FinishSubmit(SmppPendingSubmit* record) {
    const std::string gatewayId(record->gatewayMessageId);
    if (record->status == 0 && record->section[0] != '\0' && !gatewayId.empty() &&
        record->smscMessageId[0] != '\0') {
        const bool always = GatewayFlag(SmppKey("TrackSMPPReceiptsAlways"), true);
        const bool tracking = always || GatewayFlag(SmppKey("TrackSMPPReceipts"), true);
        if (tracking && (always || record->receiptRequested != 0)) {
            SMSCMessageIdAdd(record->section, record->smscMessageId, record->gatewayMessageId,
                             record->localUser, record->source, record->destination);
        }
    }
    Log("CheckSmppSubmitAsyncQ", "Mark submit as complete " + gatewayId);
    Publish(record);
}

void CopyMessageId(SmppPendingSubmit* record, const std::string& id) {
    const size_t length = std::min(id.size(), sizeof record->smscMessageId - 1);
    id.copy(record->smscMessageId, length);
    record->smscMessageId[length] = '\0';
}

// Completes each expired entry of a chain with -3.
size_t FinishExpiredSubmits(SmppPendingSubmit* chain) {
    size_t count = 0;
    for (SmppPendingSubmit* entry = chain; entry != nullptr; ++count) {
        SmppPendingSubmit* const following = entry->next;
        entry->next = nullptr;
        Log("CheckSmppSubmitAsyncQ", std::string("Timeout detected ") + entry->gatewayMessageId);
        entry->status = PDULINK_NO_RESPONSE;
        entry->smscMessageId[0] = '\0';
        FinishSubmit(entry);
        entry = following;
    }
    return count;
}

}  // namespace

void AppendToSubmitWindow(SmppPendingSubmit* record) {
    SubmitWindow().Append(record);
}

bool RemoveFromSubmitWindow(SmppPendingSubmit* record) {
    return SubmitWindow().Remove(record);
}

int CheckSmppSubmitAsyncQ(int socket, std::span<const uint8_t> pdu) {
    std::optional<Response> response;
    if (!pdu.empty()) {
        response = ReadResponse(pdu, {command::kSubmitSmResp, command::kDataSmResp});
    }
    const uint64_t generation = ConnectionGeneration(socket);
    const auto taken = SubmitWindow().Take(
        socket, generation, response ? std::optional<uint32_t>(response->sequence) : std::nullopt,
        Now(), [](const SmppPendingSubmit& entry) {
            return static_cast<long long>(entry.timeoutSeconds);
        });

    FinishExpiredSubmits(taken.expired);
    if (taken.matched == nullptr) {
        return 0;
    }
    taken.matched->status = response->status;
    CopyMessageId(taken.matched, response->status == 0 ? response->messageId : std::string());
    FinishSubmit(taken.matched);
    return 1;
}

long long OldestUnansweredSubmit(int socket) {
    const uint64_t generation = ConnectionGeneration(socket);
    return generation == 0 ? 0 : SubmitWindow().OldestSubmitTime(socket, generation);
}

size_t ExpireUnansweredSubmits(int socket, long long sentAtOrBefore) {
    const uint64_t generation = ConnectionGeneration(socket);
    // Everything sent up to that second counts as timed out now; entries due by their own
    // time-out or abandoned go in the same walk, as with any expiry.
    const auto taken = SubmitWindow().Take(socket, generation, std::nullopt, sentAtOrBefore + 1,
                                           [](const SmppPendingSubmit&) { return 0LL; });
    return FinishExpiredSubmits(taken.expired);
}

void AppendToDeliverWindow(SmppPendingDeliver* record) {
    DeliverWindow().Append(record);
}

bool RemoveFromDeliverWindow(SmppPendingDeliver* record) {
    return DeliverWindow().Remove(record);
}

int CheckSmppServerAsyncQ(int socket, std::span<const uint8_t> pdu) {
    std::optional<Response> response;
    if (!pdu.empty()) {
        response = ReadResponse(pdu, {command::kDeliverSmResp, command::kDataSmResp});
    }
    const uint64_t generation = ConnectionGeneration(socket);
    const auto taken = DeliverWindow().Take(
        socket, generation, response ? std::optional<uint32_t>(response->sequence) : std::nullopt,
        Now(), [](const SmppPendingDeliver&) { return kDeliverWindowTimeoutSeconds; });

    for (SmppPendingDeliver* entry = taken.expired; entry != nullptr;) {
        SmppPendingDeliver* const following = entry->next;
        entry->next = nullptr;
        entry->status = PDULINK_NO_RESPONSE;
        Log("CheckSmppServerAsyncQ", "Mark deliver as complete");
        Publish(entry);
        entry = following;
    }
    if (taken.matched == nullptr) {
        return 0;
    }
    taken.matched->status = response->status;
    Log("CheckSmppServerAsyncQ", "Mark deliver as complete");
    Publish(taken.matched);
    return 1;
}

}  // namespace msgrelay::smpp
