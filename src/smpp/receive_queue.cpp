#include "smpp/receive_queue.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "smpp/callbacks.h"
#include "smpp/connection_registry.h"
#include "smpp/inbound_parser.h"
#include "smpp/link_io.h"
#include "smpp/pdu_types.h"
#include "smpp/pdulink.h"
#include "smpp/read_ahead.h"
#include "smpp/setting_keys.h"
#include "smpp/settings_access.h"
#include "smpp/smpp_debug_log.h"

namespace msgrelay::smpp {

namespace {

constexpr const char* kEventKind = "SmppReceiveAsync";
constexpr size_t kSectionSize = PDULINK_TEXT_SIZE;  // 149 characters and the NUL
constexpr size_t kAckSize = kHeaderSize + 1;        // header and an empty message_id

struct Entry {
    int socket = -1;
    uint64_t generation = 0;       // the connection the PDU arrived on
    char section[kSectionSize]{};  // NUL-terminated
    uint32_t commandId = 0;
    uint32_t sequence = 0;
    size_t length = 0;
    uint8_t pdu[kMaxPduSize]{};
    std::shared_ptr<ReadAhead> connection;  // whose wake-up to signal once processed
    bool taken = false;                  // guarded by the queue lock
    uint32_t answerStatus = 0;           // the acknowledgement's status, written before processed
    std::atomic<bool> processed{false};  // set (release) once the callback has returned
    Entry* next = nullptr;               // guarded by the queue lock
};

struct List {
    Entry* head = nullptr;
    Entry* tail = nullptr;

    bool Empty() const { return head == nullptr; }

    void Append(Entry* entry) {
        entry->next = nullptr;
        if (tail == nullptr) {
            head = entry;
        } else {
            tail->next = entry;
        }
        tail = entry;
    }

    void Unlink(Entry* previous, Entry* entry) {
        if (previous == nullptr) {
            head = entry->next;
        } else {
            previous->next = entry->next;
        }
        if (tail == entry) {
            tail = previous;
        }
        entry->next = nullptr;
    }
};

class Queue {
public:
    void Add(Entry* entry) {
        std::lock_guard lock(mutex_);
        pending_.Append(entry);
    }

    // Moves the first pending entry of `section` to the processed list; nullptr when none.
    Entry* TakeFor(std::string_view section) {
        std::lock_guard lock(mutex_);
        Entry* previous = nullptr;
        for (Entry* entry = pending_.head; entry != nullptr; entry = entry->next) {
            if (!entry->taken && SameSection(entry->section, section)) {
                pending_.Unlink(previous, entry);
                entry->taken = true;
                processed_.Append(entry);
                return entry;
            }
            previous = entry;
        }
        return nullptr;
    }

    // Takes the processed entries ready for `generation` (to acknowledge) and those whose
    // connection has gone (to release), each kept in list order.
    void TakeFinished(uint64_t generation, List& acknowledge, List& release) {
        std::lock_guard lock(mutex_);
        Entry* previous = nullptr;
        Entry* entry = processed_.head;
        while (entry != nullptr) {
            Entry* const following = entry->next;
            List* into = nullptr;
            if (entry->processed.load(std::memory_order_acquire)) {
                if (generation != 0 && entry->generation == generation) {
                    into = &acknowledge;
                } else if (ConnectionGeneration(entry->socket) != entry->generation) {
                    into = &release;
                }
            }
            if (into != nullptr) {
                processed_.Unlink(previous, entry);
                into->Append(entry);
            } else {
                previous = entry;
            }
            entry = following;
        }
    }

    bool HasProcessed() {
        std::lock_guard lock(mutex_);
        return !processed_.Empty();
    }

    ReceiveQueueCounts Counts() {
        std::lock_guard lock(mutex_);
        ReceiveQueueCounts counts;
        for (Entry* entry = pending_.head; entry != nullptr; entry = entry->next) {
            ++counts.pending;
        }
        for (Entry* entry = processed_.head; entry != nullptr; entry = entry->next) {
            ++counts.processed;
        }
        return counts;
    }

private:
    static bool SameSection(const char* stored, std::string_view wanted) {
        const size_t length = std::strlen(stored);
        return length == wanted.size() &&
               std::equal(stored, stored + length, wanted.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    }

    std::mutex mutex_;
    List pending_;    // guarded by mutex_
    List processed_;  // guarded by mutex_
};

Queue& ProcessQueue() {
    static Queue queue;
    return queue;
}

uint32_t ReadBigEndian(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

void WriteBigEndian(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

bool IsQueuedMessage(uint32_t commandId) {
    return commandId == command::kDeliverSm || commandId == command::kDataSm ||
           commandId == command::kSubmitSm;
}

// Parses the stored PDU and calls the client receive callback the way an inbound message handled
// at once is delivered, and keeps the status the acknowledgement will carry: 0 when the gateway
// took the message, its refusal otherwise. No message id is taken back: queued messages are
// answered with an empty message_id.
void Process(Entry& entry) {
    if (ClientReceiveCallback() == nullptr) {
        return;
    }
    const InboundMessage message =
        ParseInboundMessage(entry.section, std::span<const uint8_t>(entry.pdu, entry.length));
    entry.answerStatus = CallClientReceiveCallback(entry.section, message).status;
}

// Adds the acknowledgement of `entry` to `answers`.
void AddAcknowledgement(const Link& link, const Entry& entry, std::vector<uint8_t>& answers) {
    LinkLog(link, "CheckSmppReceiveAsyncQ", "Got a message to acknowledge");
    if (entry.answerStatus != status::kOk) {
        LinkLogF(link, "CheckSmppReceiveAsyncQ",
                 "SMPP Debug:  the gateway did not take the message, answered with status %08X",
                 entry.answerStatus);
    }
    uint8_t response[kAckSize] = {};
    WriteBigEndian(response, kAckSize);
    WriteBigEndian(response + 4, ResponseIdFor(entry.commandId));
    WriteBigEndian(response + 8, entry.answerStatus);
    WriteBigEndian(response + 12, entry.sequence);
    LinkDumpSent(link, response);
    answers.insert(answers.end(), response, response + kAckSize);
}

void Release(List& list, const char* reason) {
    SmppDebugLog& log = ProcessSmppDebugLog();
    while (Entry* entry = list.head) {
        list.head = entry->next;
        if (reason != nullptr && log.Enabled()) {
            log.ConnectionLine(static_cast<uint32_t>(entry->socket), "", "CheckSmppReceiveAsyncQ",
                               reason);
        }
        delete entry;
    }
    list.tail = nullptr;
}

// Frees processed entries whose connection has gone; they can never be acknowledged.
void ReleaseOrphans() {
    List acknowledge;
    List release;
    ProcessQueue().TakeFinished(0, acknowledge, release);
    Release(release, "Released a message that cannot be acknowledged, its connection is closed");
}

}  // namespace

bool AsyncReceiveEnabled(std::string_view section) {
    if (!GatewayFlag(SmppKey("AsyncReceiveMessages"), false)) {
        return false;
    }
    const std::optional<long> window = ParseDecimal(RouteSetting(section, SmppKey("WindowSize")));
    return window.has_value() && *window != 0;
}

int AddToSmppReceiveAsyncQ(int socket, std::string_view section, std::span<const uint8_t> pdu) {
    ProcessSmppDebugLog().Line("AddToSmppReceiveAsyncQ", section);
    if (pdu.size() < kHeaderSize || pdu.size() > kMaxPduSize ||
        !IsQueuedMessage(ReadBigEndian(pdu.data() + 4))) {
        return 0;
    }
    const uint64_t generation = ConnectionGeneration(socket);
    if (generation == 0) {
        return 0;
    }
    Entry* const entry = new (std::nothrow) Entry;
    if (entry == nullptr) {
        return 0;
    }
    entry->socket = socket;
    entry->generation = generation;
    // The reader of this connection waits on its wake-up to send the acknowledgement.
    entry->connection = ConnectionReadAhead(socket);
    if (entry->connection && !entry->connection->EnsureWake()) {
        entry->connection.reset();
    }
    const size_t sectionLength = std::min(section.size(), kSectionSize - 1);
    section.copy(entry->section, sectionLength);
    entry->section[sectionLength] = '\0';
    entry->commandId = ReadBigEndian(pdu.data() + 4);
    entry->sequence = ReadBigEndian(pdu.data() + 12);
    entry->length = pdu.size();
    std::memcpy(entry->pdu, pdu.data(), pdu.size());
    // The event names the section as it was stored, so the waiting thread and the section it
    // later asks for always agree.
    const std::string eventName(entry->section);
    ProcessQueue().Add(entry);
    return SetEventForInterface(kEventKind, eventName.c_str());
}

int ReceiveFromAsyncQ(std::string_view section) {
    int handled = 0;
    while (Entry* entry = ProcessQueue().TakeFor(section)) {
        ProcessSmppDebugLog().ConnectionLine(0xFFFFFFFFu, "", "SMPPReceiveFromAsyncQ",
                                             "Got a message to process");
        Process(*entry);
        ++handled;
        // From here the link's thread may acknowledge and free the entry; it is woken after
        // the flag is set, so its next look finds the entry done.
        const std::shared_ptr<ReadAhead> connection = std::move(entry->connection);
        entry->processed.store(true, std::memory_order_release);
        if (connection) {
            connection->SignalWake();
        }
    }
    ReleaseOrphans();
    return handled;
}

void CheckSmppReceiveAsyncQ(const Link& link, std::string_view /*section*/) {
    if (!ProcessQueue().HasProcessed()) {
        return;
    }
    List acknowledge;
    List release;
    ProcessQueue().TakeFinished(ConnectionGeneration(link.socket), acknowledge, release);
    // Every acknowledgement due goes out in one send: one segment and one wake-up of the SMSC
    // for all the messages dealt with since the last look. A failed send is logged by SendData;
    // the link's own failure handling takes it from there.
    std::vector<uint8_t> answers;
    for (Entry* entry = acknowledge.head; entry != nullptr; entry = entry->next) {
        AddAcknowledgement(link, *entry, answers);
    }
    if (!answers.empty()) {
        SendData(link, answers);
    }
    Release(acknowledge, nullptr);
    Release(release, "Released a message that cannot be acknowledged, its connection is closed");
}

ReceiveQueueCounts ReceiveQueueSize() {
    return ProcessQueue().Counts();
}

}  // namespace msgrelay::smpp
