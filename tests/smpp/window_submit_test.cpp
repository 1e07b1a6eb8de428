// The submit and deliver windows: matching responses to entries by connection and sequence
// number, expiry of timed-out and abandoned entries, generic_nack, receipt tracking, and records
// that the gateway frees as soon as they complete.
//
// Links are socket pairs; their descriptors only name connections here, nothing is read or
// written on them. Responses are built with the codec as an SMSC sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "smpp/async_window.h"
#include "smpp/connection_registry.h"
#include "window_test_support.h"

namespace msgrelay::smpp {
namespace {

using window_test::Bytes;
using window_test::GatewayHome;
using window_test::MoveNearTo;
using window_test::Response;
using window_test::SocketPair;

// Section name written into each tracked record and passed again to the lookup, so the stored
// entry and the query name the same section.
constexpr const char* kSection = "SMPP - 127.0.0.1:2775";

// Whole seconds of wall-clock time, the unit of submitTime and of every age below: an age of 30
// places a record 30 seconds in the past.
long long Now() {
    return static_cast<long long>(std::time(nullptr));
}

// Reads the completion flag with acquire order, so a status and message id written before the flag
// was set are visible once it reads 1.
int IsComplete(const SmppPendingSubmit& record) {
    return __atomic_load_n(&record.complete, __ATOMIC_ACQUIRE);
}

// The same acquire read for records of the deliver window.
int IsComplete(const SmppPendingDeliver& record) {
    return __atomic_load_n(&record.complete, __ATOMIC_ACQUIRE);
}

// Owns every record it links and unlinks the unfinished ones before they are freed; each test gets
// its own gateway home with the debug log on.
class SubmitWindowTest : public ::testing::Test {
protected:
    // A record as SMPPSubmitMessageAsync links it: sent `age` seconds ago on `fd`.
    SmppPendingSubmit* Add(int fd, uint32_t sequence, long long age = 0,
                           const std::string& gatewayId = "", unsigned timeout = 120) {
        // make_unique value-initializes the record, so every field not set below starts at zero
        // and each text field is already terminated.
        auto record = std::make_unique<SmppPendingSubmit>();
        // The copy stops one byte short of the field, leaving the zero from value-initialization
        // as terminator; an empty id copies nothing and the field stays empty.
        gatewayId.copy(record->gatewayMessageId, sizeof record->gatewayMessageId - 1);
        record->timeoutSeconds = timeout;
        record->socket = fd;
        record->sequenceNumber = sequence;
        // The generation is taken when the entry is linked and ties it to the connection now on
        // fd; the reused-descriptor test depends on it.
        record->generation = ConnectionGeneration(fd);
        // With age 30 and timeout 10 the entry is already past its time-out at the next check;
        // with timeout 120 it is not.
        record->submitTime = Now() - age;
        // The window holds only the raw pointer, while records_ keeps ownership until the fixture
        // is destroyed.
        AppendToSubmitWindow(record.get());
        records_.push_back(std::move(record));
        return records_.back().get();
    }

    // Nothing of a test may stay linked once its records are freed.
    void TearDown() override {
        // Completed records are no longer matched by the window, so only records still incomplete
        // need unlinking before records_ frees them.
        for (auto& record : records_) {
            if (IsComplete(*record) == 0) {
                RemoveFromSubmitWindow(record.get());
            }
        }
    }

    // Debug=Yes makes the window write its timeout and completion lines, which the expiry test
    // then searches for.
    GatewayHome home_{"[SMSGW]\r\nDebug=Yes\r\n"};
    std::vector<std::unique_ptr<SmppPendingSubmit>> records_;
};

TEST_F(SubmitWindowTest, ResponsesInAnyOrderCompleteTheirOwnEntries) {
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    std::vector<SmppPendingSubmit*> entries;
    for (uint32_t sequence = 1; sequence <= 8; ++sequence) {
        entries.push_back(Add(fd, sequence));
    }

    // A permutation of 1 to 8, so each entry is answered exactly once and never in the order it
    // was linked.
    const uint32_t order[] = {5, 2, 8, 1, 7, 3, 6, 4};
    for (size_t i = 0; i < std::size(order); ++i) {
        const uint32_t sequence = order[i];
        // Only sequence 3 is rejected, to show that a non-zero status leaves the SMSC id empty.
        const uint32_t status = sequence == 3 ? 0x45 : 0;
        const std::string id = "smsc-" + std::to_string(sequence);
        ASSERT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, status, sequence, id)),
                  1)
            << sequence;
        // After answer i the answered set is order[0..i]; with i = 2 the entries 5, 2 and 8 are
        // complete and the other five must still be open.
        for (SmppPendingSubmit* entry : entries) {
            const bool answered =
                std::find(order, order + i + 1, entry->sequenceNumber) != order + i + 1;
            EXPECT_EQ(IsComplete(*entry), answered ? 1 : 0) << entry->sequenceNumber;
        }
        // Entries were linked in sequence order 1 to 8, so sequence - 1 indexes the entry this
        // response answered.
        SmppPendingSubmit* answered = entries[sequence - 1];
        EXPECT_EQ(answered->status, static_cast<int>(status));
        // The SMSC's id is kept only for an accepted message.
        EXPECT_STREQ(answered->smscMessageId, status == 0 ? id.c_str() : "");
    }

    // A second answer to a completed entry, and an answer to nothing, complete nothing.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, 0, 5, "again")), 0);
    // Entry 5 keeps its first id, showing the duplicate answer wrote nothing.
    EXPECT_STREQ(entries[4]->smscMessageId, "smsc-5");
    // A data_sm_resp can complete a submit, but sequence 99 matches no entry, so the call returns
    // 0.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kDataSmResp, 0, 99, "x")), 0);
}

TEST_F(SubmitWindowTest, TimedOutEntryCompletesWithNoResponseAtTheNextCheck) {
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    // Age 30 exceeds its own 10-second time-out, while the next entry's 30 seconds are within its
    // 120.
    SmppPendingSubmit* old = Add(fd, 1, 30, "GW-OLD", 10);  // its own time-out has passed
    SmppPendingSubmit* recent = Add(fd, 2, 30, "GW-RECENT", 120);

    // An empty input still runs the expiry pass; it returns 0 because no response was matched.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, {}), 0);
    EXPECT_EQ(IsComplete(*old), 1);
    EXPECT_EQ(old->status, PDULINK_NO_RESPONSE);
    EXPECT_EQ(IsComplete(*recent), 0);

    // Log lines carry the gatewayMessageId, so the absence of GW-RECENT shows the unexpired entry
    // was neither timed out nor completed.
    const std::string log = home_.DebugLog();
    EXPECT_NE(log.find("CheckSmppSubmitAsyncQ:  Timeout detected GW-OLD"), std::string::npos)
        << log;
    EXPECT_NE(log.find("CheckSmppSubmitAsyncQ:  Mark submit as complete GW-OLD"),
              std::string::npos);
    EXPECT_EQ(log.find("GW-RECENT"), std::string::npos);

    // The entry left in the window still takes its response.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, 0, 2, "late-ok")), 1);
    // The expiry pass left this entry linked, so its late response still sets the SMSC id.
    EXPECT_STREQ(recent->smscMessageId, "late-ok");
}

TEST_F(SubmitWindowTest, AbandonedEntriesExpireWhateverTheirAgeAndLink) {
    SocketPair a = SocketPair::Make();
    SocketPair b = SocketPair::Make();
    // Descriptors 256 apart share their low byte, as the next test asserts.
    MoveNearTo(b, a.near.Get() + 256);  // same bucket
    SmppPendingSubmit* lostA = Add(a.near.Get(), 1);
    SmppPendingSubmit* keptA = Add(a.near.Get(), 2);
    SmppPendingSubmit* lostB = Add(b.near.Get(), 1);
    // Release stores mirror how the gateway marks entries it gives up while they are still linked
    // and may be read by a check.
    __atomic_store_n(&lostA->abandon, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&lostB->abandon, 1, __ATOMIC_RELEASE);

    // The check runs for link a only, yet lostB on link b also ends with no response.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(a.near.Get(), {}), 0);
    EXPECT_EQ(lostA->status, PDULINK_NO_RESPONSE);
    EXPECT_EQ(lostB->status, PDULINK_NO_RESPONSE);
    EXPECT_EQ(IsComplete(*lostA), 1);
    EXPECT_EQ(IsComplete(*lostB), 1);
    // keptA is neither abandoned nor past its time-out, so it stays open.
    EXPECT_EQ(IsComplete(*keptA), 0);
}

// Going on past an expired entry: the response's own entry is completed in the same call, so an
// accepted message is never reported as unanswered.
TEST_F(SubmitWindowTest, ResponseCompletesItsEntryWhenAnExpiredOneComesFirst) {
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    // Age 200 against the default 120-second time-out: expired before the response arrives.
    SmppPendingSubmit* expired = Add(fd, 1, 200, "GW-1");
    SmppPendingSubmit* answered = Add(fd, 2, 0, "GW-2");

    // The call returns 1 for the matched response even though the same pass also expired entry 1.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, 0, 2, "ok-2")), 1);
    EXPECT_EQ(expired->status, PDULINK_NO_RESPONSE);
    EXPECT_EQ(IsComplete(*expired), 1);
    EXPECT_EQ(answered->status, 0);
    EXPECT_STREQ(answered->smscMessageId, "ok-2");
    EXPECT_EQ(IsComplete(*answered), 1);

    // An unmatched response that meets an expired entry is still reported as unmatched.
    SmppPendingSubmit* expiredToo = Add(fd, 3, 200);
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, 0, 77, "x")), 0);
    EXPECT_EQ(expiredToo->status, PDULINK_NO_RESPONSE);
}

TEST_F(SubmitWindowTest, LinksSharingTheLowByteKeepSeparateResults) {
    SocketPair a = SocketPair::Make();
    SocketPair b = SocketPair::Make();
    MoveNearTo(b, a.near.Get() + 256);
    // Guards the premise: if dup2 had not placed b at this number, the low bytes would differ and
    // the test would prove nothing.
    ASSERT_EQ(a.near.Get() & 0xFF, b.near.Get() & 0xFF);
    SmppPendingSubmit* onA = Add(a.near.Get(), 1);
    SmppPendingSubmit* onB = Add(b.near.Get(), 1);

    // Both entries have sequence 1; the rejecting answer on b must complete only b's entry.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(b.near.Get(), Response(command::kSubmitSmResp, 0x58, 1)), 1);
    EXPECT_EQ(IsComplete(*onA), 0);
    EXPECT_EQ(onB->status, 0x58);

    // Link a's own answer then completes onA, and onB keeps the status it already had.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(a.near.Get(), Response(command::kSubmitSmResp, 0, 1, "A1")), 1);
    EXPECT_EQ(onA->status, 0);
    EXPECT_STREQ(onA->smscMessageId, "A1");
    EXPECT_EQ(onB->status, 0x58);
}

TEST_F(SubmitWindowTest, ReusedDescriptorNeverCompletesTheOldConnectionsEntry) {
    SocketPair old = SocketPair::Make();
    const int fd = old.near.Get();
    SmppPendingSubmit* entry = Add(fd, 1, 0, "GW-OLD-LINK");

    // A new socket takes the closed one's descriptor number.
    SocketPair fresh = SocketPair::Make();
    old.near.Release();
    // dup2 replaces whatever is open at fd, so fd now names the fresh connection while entry still
    // carries the old connection's generation.
    MoveNearTo(fresh, fd);

    // Same descriptor, same sequence, yet nothing completes: the match also needs the connection
    // generation.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, 0, 1, "NEW")), 0);
    EXPECT_EQ(IsComplete(*entry), 0);

    // The gateway gives the lost link's entries up; they end with -3, not with another's answer.
    __atomic_store_n(&entry->abandon, 1, __ATOMIC_RELEASE);
    // Once abandoned, the entry expires at the next check like any other given-up entry.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, {}), 0);
    EXPECT_EQ(entry->status, PDULINK_NO_RESPONSE);
    // The id stays empty, so no answer from the new connection was written into it.
    EXPECT_STREQ(entry->smscMessageId, "");
}

TEST_F(SubmitWindowTest, OnlyResponsesOfASubmitCompleteIt) {
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    struct Case {
        const char* what;
        uint32_t commandId;
        uint32_t status;
        int completes;  // 1 when the entry completes
        int expected;   // its status then
    };
    // The last two cases leave their entries open, and TearDown unlinks them afterwards.
    const Case cases[] = {
        {"generic_nack keeps its status", command::kGenericNack, 0x58, 1, 0x58},
        {"generic_nack claiming success is a system error", command::kGenericNack, 0, 1, 0x08},
        {"data_sm_resp", command::kDataSmResp, 0x14, 1, 0x14},
        {"deliver_sm_resp answers no submit", command::kDeliverSmResp, 0, 0, 0},
        {"enquire_link_resp answers no submit", command::kEnquireLinkResp, 0, 0, 0},
    };
    // Each case gets a fresh sequence from 11 to 15, so an entry left open by one case cannot take
    // a later case's response.
    uint32_t sequence = 10;
    for (const Case& c : cases) {
        SmppPendingSubmit* entry = Add(fd, ++sequence);
        EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(c.commandId, c.status, sequence)), c.completes)
            << c.what;
        EXPECT_EQ(IsComplete(*entry), c.completes) << c.what;
        if (c.completes == 1) {
            EXPECT_EQ(entry->status, c.expected) << c.what;
        }
    }
    // A PDU cut short of its header completes nothing.
    const Bytes shortPdu = {0, 0, 0, 16, 0x80, 0, 0, 4};
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, shortPdu), 0);
}

TEST_F(SubmitWindowTest, RemovedRecordIsNoLongerMatched) {
    SocketPair link = SocketPair::Make();
    SmppPendingSubmit* entry = Add(link.near.Get(), 1);
    // The first removal finds the linked record; the second returns false because nothing is
    // linked any more.
    EXPECT_TRUE(RemoveFromSubmitWindow(entry));
    EXPECT_FALSE(RemoveFromSubmitWindow(entry));
    EXPECT_EQ(CheckSmppSubmitAsyncQ(link.near.Get(), Response(command::kSubmitSmResp, 0, 1, "x")),
              0);
    EXPECT_EQ(IsComplete(*entry), 0);
    // TearDown unlinks only incomplete records, so marking this already removed record complete
    // makes it skip it.
    __atomic_store_n(&entry->complete, 1, __ATOMIC_RELEASE);  // the caller's to report now
}

// The gateway may free a record inside onComplete (or as soon as it sees complete): the window
// must not touch it afterwards. Under AddressSanitizer a later access is a use after free.
int completions = 0;
// Checks that complete is already set when the callback runs, stores the status through the
// context, counts the call and frees the record, after which any access by the window is a use
// after free.
void FreeOnComplete(SmppPendingSubmit* record, void* context) {
    EXPECT_EQ(__atomic_load_n(&record->complete, __ATOMIC_ACQUIRE), 1);
    *static_cast<int*>(context) = record->status;
    ++completions;
    delete record;
}

TEST_F(SubmitWindowTest, RecordFreedByItsOnCompleteIsNotTouchedAgain) {
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    int answeredStatus = 1234;
    int expiredStatus = 1234;
    // Heap records that no one else owns: the callback deletes each of them, and TearDown never
    // sees them.
    auto make = [&](uint32_t sequence, long long age, int* result) {
        auto* record = new SmppPendingSubmit{};
        record->socket = fd;
        record->sequenceNumber = sequence;
        record->generation = ConnectionGeneration(fd);
        record->submitTime = Now() - age;
        record->timeoutSeconds = 120;
        // Eight characters fill the id; value-initialization with {} supplies the terminator.
        std::string("GW-FREED").copy(record->gatewayMessageId, 8);
        record->onComplete = FreeOnComplete;
        record->completeContext = result;
        AppendToSubmitWindow(record);
    };
    completions = 0;
    // Age 500 is past the 120-second time-out, so this record expires during the first check.
    make(1, 500, &expiredStatus);
    make(2, 0, &answeredStatus);
    // One call completes both records, the expired one and the answered one, and each is freed
    // inside its callback during the call.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, 0x0B, 2)), 1);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(expiredStatus, PDULINK_NO_RESPONSE);
    EXPECT_EQ(answeredStatus, 0x0B);
    // A second check must find neither freed record, so the completion count stays at 2.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(fd, {}), 0);
    EXPECT_EQ(completions, 2);
}

// Several links submit and are answered at once, from their own threads, while another thread
// keeps checking for expiry; two pairs of links share buckets. Every record must complete
// exactly once with its own response.
std::atomic<int> hammerCalls{0};
// Counts per slot and in total, so a doubled or missing completion shows both for the slot and in
// the final sum.
void CountOnComplete(SmppPendingSubmit*, void* context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    hammerCalls.fetch_add(1);
}

TEST_F(SubmitWindowTest, ConcurrentLinksCompleteOnlyTheirOwnEntries) {
    constexpr int kLinks = 4;
    constexpr uint32_t kPerLink = 400;
    std::vector<SocketPair> links;
    for (int i = 0; i < kLinks; ++i) {
        links.push_back(SocketPair::Make());
    }
    // Links 2 and 3 land 256 and 512 above links 0 and 1, sharing their low bytes.
    MoveNearTo(links[2], links[0].near.Get() + 256);
    MoveNearTo(links[3], links[1].near.Get() + 512);

    // Keeps each record next to its call counter; the arrays never move, so the pointers linked
    // into the window stay valid.
    struct Slot {
        SmppPendingSubmit record{};
        std::atomic<int> calls{0};
    };
    // Fixed arrays behind unique_ptr, because std::atomic cannot be moved and a growing vector of
    // slots would move them.
    std::vector<std::unique_ptr<Slot[]>> slots;
    for (int i = 0; i < kLinks; ++i) {
        slots.push_back(std::make_unique<Slot[]>(kPerLink));
    }
    hammerCalls = 0;
    std::atomic<bool> done{false};
    // Runs the expiry pass nonstop; with 3600-second time-outs nothing should expire, so it only
    // races with the workers' matching.
    std::thread checker([&] {
        while (!done.load()) {
            for (auto& link : links) {
                CheckSmppSubmitAsyncQ(link.near.Get(), {});
            }
        }
    });
    std::vector<std::thread> workers;
    for (int i = 0; i < kLinks; ++i) {
        workers.emplace_back([&, i] {
            const int fd = links[i].near.Get();
            const uint64_t generation = ConnectionGeneration(fd);
            std::mt19937 random(static_cast<unsigned>(i + 1));
            // Eight batches of 50: link them, shuffle, answer. Sequences 1 to 400 stay unique
            // within a link.
            for (uint32_t batch = 0; batch < kPerLink; batch += 50) {
                std::vector<uint32_t> sequences;
                for (uint32_t s = batch + 1; s <= batch + 50; ++s) {
                    SmppPendingSubmit& record = slots[i][s - 1].record;
                    record.socket = fd;
                    record.sequenceNumber = s;
                    record.generation = generation;
                    record.submitTime = Now();
                    record.timeoutSeconds = 3600;
                    record.onComplete = CountOnComplete;
                    record.completeContext = &slots[i][s - 1].calls;
                    AppendToSubmitWindow(&record);
                    sequences.push_back(s);
                }
                std::shuffle(sequences.begin(), sequences.end(), random);
                for (uint32_t s : sequences) {
                    // For example, link 1 and sequence 2 give 3, divisible by 3, so that response
                    // carries 0x14.
                    const uint32_t status = (s + static_cast<uint32_t>(i)) % 3 == 0 ? 0x14 : 0;
                    // Ids like 2-17 are unique across links, so a response completing another
                    // link's entry would leave a wrong id behind.
                    const std::string id = std::to_string(i) + "-" + std::to_string(s);
                    EXPECT_EQ(
                        CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, status, s, id)),
                        1);
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Set only after every worker has joined, so the checker runs through the whole submit phase.
    done = true;
    checker.join();
    // Unlinks anything left before the assertions, since a failing ASSERT returns early and the
    // slots are then freed.
    for (auto& linkSlots : slots) {
        for (uint32_t s = 0; s < kPerLink; ++s) {
            if (IsComplete(linkSlots[s].record) == 0) {
                RemoveFromSubmitWindow(&linkSlots[s].record);
            }
        }
    }

    // Four links of 400 records: 1600 completions in all, one per record.
    EXPECT_EQ(hammerCalls.load(), kLinks * static_cast<int>(kPerLink));
    for (int i = 0; i < kLinks; ++i) {
        for (uint32_t s = 1; s <= kPerLink; ++s) {
            const Slot& slot = slots[i][s - 1];
            ASSERT_EQ(slot.calls.load(), 1) << i << "/" << s;
            const bool rejected = (s + static_cast<uint32_t>(i)) % 3 == 0;
            ASSERT_EQ(slot.record.status, rejected ? 0x14 : 0) << i << "/" << s;
            // A rejected submit keeps no SMSC id, so the expected id is empty.
            const std::string id = rejected ? "" : std::to_string(i) + "-" + std::to_string(s);
            ASSERT_STREQ(slot.record.smscMessageId, id.c_str()) << i << "/" << s;
        }
    }
}

// ---- Receipt tracking ----------------------------------------------------------------------

struct TrackingCase {
    const char* what;
    // Appended after the [SMSGW] header to build each case's settings file.
    const char* settings;  // lines of [SMSGW]
    int receiptRequested;
    uint32_t status;
    const char* gatewayId;
    bool recorded;
};

TEST(SubmitWindowTrackingTest, AcceptedSubmitsAreRecordedAsTheSettingsAsk) {
    // The defaults record every accepted submit; TrackSMPPReceiptsAlways=No records only when a
    // receipt was requested; turning both settings off records nothing; rejected submits and empty
    // gateway ids are never recorded.
    const TrackingCase cases[] = {
        {"defaults record every accepted submit", "", 0, 0, "GW-1", true},
        {"only with a receipt: none asked", "TrackSMPPReceiptsAlways=No\r\n", 0, 0, "GW-2", false},
        {"only with a receipt: one asked", "TrackSMPPReceiptsAlways=No\r\n", 1, 0, "GW-3", true},
        {"tracking off", "TrackSMPPReceiptsAlways=No\r\nTrackSMPPReceipts=No\r\n", 1, 0, "GW-4",
         false},
        {"a rejected submit", "", 1, 0x45, "GW-5", false},
        {"no gateway id", "", 1, 0, "", false},
    };
    for (const TrackingCase& c : cases) {
        // A fresh home per case, so neither settings nor stored ids carry over between cases.
        GatewayHome home(std::string("[SMSGW]\r\n") + c.settings);
        SocketPair link = SocketPair::Make();
        const int fd = link.near.Get();
        SmppPendingSubmit record{};
        std::string(kSection).copy(record.section, sizeof record.section - 1);
        std::string(c.gatewayId).copy(record.gatewayMessageId, sizeof record.gatewayMessageId - 1);
        // The explicit lengths equal each literal's length, and the zeroed record supplies the
        // terminators.
        std::string("alice").copy(record.localUser, 5);
        std::string("+447700900001").copy(record.source, 13);
        std::string("447700900002").copy(record.destination, 12);
        record.timeoutSeconds = 120;
        record.socket = fd;
        record.sequenceNumber = 5;
        record.generation = ConnectionGeneration(fd);
        record.submitTime = Now();
        record.receiptRequested = c.receiptRequested;
        AppendToSubmitWindow(&record);

        // Built from the gateway id and the case text so each case looks up its own id; the same
        // 60-character cut is used for the response and for the lookup.
        const std::string smscId = std::string("SMSC-") + c.gatewayId + "-" + c.what;
        EXPECT_EQ(CheckSmppSubmitAsyncQ(
                      fd, Response(command::kSubmitSmResp, c.status, 5, smscId.substr(0, 60))),
                  1)
            << c.what;
        // If the response did not complete the record, it is unlinked before the stack record goes
        // out of scope, and the lookup is skipped.
        if (IsComplete(record) == 0) {
            RemoveFromSubmitWindow(&record);
            continue;
        }
        SmsMessageIdRecord found{};
        // A non-zero result means the store holds a record for this section and SMSC id.
        const int got = SMSCMessageIdGetQuick(kSection, smscId.substr(0, 60).c_str(), &found);
        EXPECT_EQ(got != 0, c.recorded) << c.what;
        if (c.recorded && got != 0) {
            EXPECT_STREQ(found.gatewayId, c.gatewayId) << c.what;
            EXPECT_STREQ(found.account, "alice") << c.what;
            EXPECT_STREQ(found.sender, "+447700900001") << c.what;
            EXPECT_STREQ(found.recipient, "447700900002") << c.what;
        }
    }
}

// ---- Server deliver window -----------------------------------------------------------------

TEST(DeliverWindowTest, ResponsesAndExpiryCompleteTheRightDelivers) {
    GatewayHome home("[SMSGW]\r\nDebug=Yes\r\n");
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    SmppPendingDeliver delivers[4]{};
    // Index 1 is one second past the fixed deliver time-out; index 3 is ten seconds short of it.
    const long long ages[] = {0, kDeliverWindowTimeoutSeconds + 1, 0,
                              kDeliverWindowTimeoutSeconds - 10};
    for (uint32_t i = 0; i < 4; ++i) {
        delivers[i].socket = fd;
        delivers[i].sequenceNumber = i + 1;
        delivers[i].generation = ConnectionGeneration(fd);
        delivers[i].submitTime = Now() - ages[i];
        AppendToDeliverWindow(&delivers[i]);
    }

    // The answer to deliver 3 also expires deliver 2, met first.
    EXPECT_EQ(CheckSmppServerAsyncQ(fd, Response(command::kDeliverSmResp, 0, 3)), 1);
    EXPECT_EQ(delivers[2].status, 0);
    EXPECT_EQ(IsComplete(delivers[2]), 1);
    EXPECT_EQ(delivers[1].status, PDULINK_NO_RESPONSE);
    EXPECT_EQ(IsComplete(delivers[1]), 1);
    EXPECT_EQ(IsComplete(delivers[3]), 0);  // younger than the fixed time-out

    // A submit's response is no answer to a deliver.
    EXPECT_EQ(CheckSmppServerAsyncQ(fd, Response(command::kSubmitSmResp, 0, 1)), 0);
    EXPECT_EQ(IsComplete(delivers[0]), 0);
    EXPECT_EQ(CheckSmppServerAsyncQ(fd, Response(command::kDataSmResp, 0x14, 1)), 1);
    EXPECT_EQ(delivers[0].status, 0x14);
    // As in the submit window, a generic_nack that claims success is recorded as 0x08.
    EXPECT_EQ(CheckSmppServerAsyncQ(fd, Response(command::kGenericNack, 0, 4)), 1);
    EXPECT_EQ(delivers[3].status, 0x08);

    EXPECT_NE(home.DebugLog().find("CheckSmppServerAsyncQ:  Mark deliver as complete"),
              std::string::npos);
    // Unlinks whatever is still open before the stack array is destroyed.
    for (SmppPendingDeliver& deliver : delivers) {
        if (IsComplete(deliver) == 0) {
            RemoveFromDeliverWindow(&deliver);
        }
    }
}

TEST(DeliverWindowTest, AbandonedDeliverExpiresAndRemovedOneIsNotMatched) {
    GatewayHome home("[SMSGW]\r\n");
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    SmppPendingDeliver lost{};
    SmppPendingDeliver removed{};
    for (auto [record, sequence] : {std::pair{&lost, 1u}, std::pair{&removed, 2u}}) {
        record->socket = fd;
        record->sequenceNumber = sequence;
        record->generation = ConnectionGeneration(fd);
        record->submitTime = Now();
        AppendToDeliverWindow(record);
    }
    // Removed before any check, so the later response for sequence 2 has nothing to match.
    EXPECT_TRUE(RemoveFromDeliverWindow(&removed));
    EXPECT_EQ(CheckSmppServerAsyncQ(fd, Response(command::kDeliverSmResp, 0, 2)), 0);
    EXPECT_EQ(IsComplete(removed), 0);

    __atomic_store_n(&lost.abandon, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(CheckSmppServerAsyncQ(fd, {}), 0);
    EXPECT_EQ(lost.status, PDULINK_NO_RESPONSE);
    // Unlinks the stack record if it is still open, so nothing is linked when it goes out of
    // scope.
    if (IsComplete(lost) == 0) {
        ADD_FAILURE() << "the abandoned deliver is still in the window";
        RemoveFromDeliverWindow(&lost);
    }
}

}  // namespace
}  // namespace msgrelay::smpp
