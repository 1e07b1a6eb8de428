// The facts the status document and the monitoring figures report, read from what the gateway
// already keeps: the route list of SMSGW.INI, the route status (.ERR) files, the route and
// global statistics counters, the queue-size counters, the outbound queue tree, and the SMPP
// server's active-user markers. Nothing is counted here: every figure is one the gateway keeps
// for its own use, so a figure can never be counted twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/counter_block.h"
#include "store/receipt_times.h"

namespace msgrelay::admin {

struct RouteFacts {
    unsigned number = 0;     // n of its Modem<n> key
    std::string id;          // the key's value
    std::string routeName;   // its RouteName; "" when none
    std::string error;       // the recorded connection error; "" when none
    CounterTotals sent;      // today, last 7 and last 30 days
    CounterTotals failed;    // the same, of the messages it gave up
    CounterTotals received;  // the same, of the messages it brought in
    CounterTotals retried;   // the same, of the attempts it will make again
    // For the monitoring figures only (GatherStatusFacts with `withTotals`).
    uint64_t sentThisYear = 0;
    uint64_t failedThisYear = 0;
    uint64_t retriedThisYear = 0;
    uint64_t receivedThisYear = 0;
    ReceiptTimes receiptTimes;  // over the gateway's life
    size_t queued = 0;          // *.REQ waiting in its queue directories
    size_t errorQueued = 0;     // *.ERR in them
};

struct SmppClientFacts {
    std::string account;
    std::string connectionType;  // "S", "R" or "T"
    std::string address;
};

// The global counters the status document names, by their counter name.
struct GlobalCounterFacts {
    CounterTotals smsSubmitted, smsSent, smsReceived, smsFailed, smsRetried;
    CounterTotals mmsInUser, mmsInVasp, mmsSentMmsc, mmsSentVasp, mmsRetrieved;
};

struct YearTotals {
    uint64_t submitted = 0, sent = 0, received = 0, failed = 0, retried = 0;
};

struct StatusFacts {
    std::vector<RouteFacts> routes;
    uint64_t outboundQueue = 0;  // SMSQSIZE
    uint64_t inboundQueue = 0;   // SMSINQSIZE
    uint64_t receiptQueue = 0;   // SMSRCPTQSIZE
    GlobalCounterFacts counters;
    YearTotals thisYear;         // with `withTotals`
    size_t queueFiles = 0;       // with `withTotals`: *.REQ in the whole queue tree
    size_t errorQueueFiles = 0;  // and *.ERR
    std::optional<std::vector<SmppClientFacts>> smppClients;  // when the SMPP server runs
};

// `withTotals` adds what only the monitoring figures need (the year's totals and the queue tree
// census), which costs a walk of the queue tree.
StatusFacts GatherStatusFacts(bool withTotals);

// The sum of a counter block's slots: the year's total so far.
uint64_t YearTotal(const CounterBlock& block);

}  // namespace msgrelay::admin
