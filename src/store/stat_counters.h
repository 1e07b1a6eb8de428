// The gateway-wide statistics counters.
//
// Nine counters, each one file in the STATS directory under the private data directory. Six
// count events per day in a file per year ("SMSSENT-2024.CTR"); three hold the current size of a
// queue in slot 0 of a file without a year ("SMSQSIZE.CTR"). Every counter keeps its file open
// with its block mapped (store/counter_hold.h) under its own lock: a count changes the file's
// page at once, so a kill -9 loses none, and FlushCounters (once a second from the supervision
// loop) only writes blocks a file system would not map. The first count of a new year closes
// every open file, so the new year's counts go to new files.
//
// "Today" is the local date of StoreNow() (store/counter_clock.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/counter_block.h"

namespace msgrelay {

enum StatCounterIndex : unsigned {
    kSmsSubmitCounter = 0,  // messages accepted for sending
    kSmsSentCounter = 1,    // messages sent successfully
    kSmsReceivedCounter = 2,
    kSmsFailedCounter = 3,     // messages given up
    kSmsRetryCounter = 4,      // messages that needed at least one retry
    kMmsInModemCounter = 5,    // MMS notifications received through modems
    kSmsQSizeCounter = 6,      // outbound queue size (slot 0)
    kSmsInQSizeCounter = 7,    // inbound queue size (slot 0)
    kSmsRcptQSizeCounter = 8,  // receipt queue size (slot 0)
};
inline constexpr unsigned kStatCounterCount = 9;

// "SMSSUBMIT", "SMSSENT", ... "SMSRCPTQSIZE"; empty outside 0..8.
std::string_view StatCounterName(unsigned index);
// Indexes 6 to 8, which hold a current size rather than daily totals.
bool IsQueueSizeCounter(unsigned index);
// The private data directory's "STATS/".
std::string StatCountersDirectory();
// "SMSSENT-2024.CTR" for a daily counter, "SMSQSIZE.CTR" for a queue size; empty outside 0..8.
std::string StatCounterFileName(unsigned index, int year);

// At start-up: writes and closes whatever is open, deletes the three queue-size files and
// counts them afresh from the queues: "*.REQ" files of the outbound queue tree (files of
// MMS notifications, "MMSQ__...", excepted) into SMSQSIZE, "*.IN" and "*.REC" files of the
// inbound tree into SMSINQSIZE, "*.RCT" files there into SMSRCPTQSIZE.
void InitStatCounters();

// Adds `n` to today's slot of counter `index` (slot 0 for queue sizes). Nothing is counted when
// the index is unknown or the file cannot be opened.
void CountEvent(unsigned index, uint32_t n = 1);
// Subtracts `n` the same way, never going below 0.
void UncountEvent(unsigned index, uint32_t n = 1);

// Writes every unmapped changed global block, then every such route block, and closes route
// files idle for more than 300 seconds.
void FlushCounters();
// Flushes and closes every counter file (shutdown).
void CloseCounters();

// The current size held by queue-size counter `index` (6 to 8): the count kept in memory, which
// the writers and consumers of the queue change and the next flush writes, so no file is read
// while this process has the counter open. Before its first count the file's slot 0 is read.
// 0 for any other index.
uint64_t QueueSizeNow(unsigned index);

// The totals of the named counter ("SMSSENT", without regard to case) read from its files: today
// and the last 7 and 30 days, reaching into the previous year's file across 1 January. For a
// queue-size counter all three are the current size. A missing file reads as zeros; a name that
// is not a safe file name reads as zeros.
CounterTotals ReadCounter(std::string_view name);

}  // namespace msgrelay
