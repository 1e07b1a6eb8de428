/*
 * Collects what the status page shows: per-route counters and errors, queue sizes, the global SMS
 * and MMS counters, and the connected SMPP clients. Routes are found by reading the Modem<n>
 * settings in turn. With `withTotals`, it also takes a queue census, reads this year's counter
 * files and the receipt times. These are the costlier reads, and without the flag their fields
 * keep their defaults.
 */
#include "admin/status_facts.h"

#include <numeric>

#include "cli/queue_census.h"
#include "core/directories.h"
#include "core/ini.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "servers/smpp/listener.h"
#include "servers/smpp/marker_files.h"
#include "store/counter_clock.h"
#include "store/counter_file.h"
#include "store/route_counters.h"
#include "store/route_status.h"
#include "store/stat_counters.h"

namespace msgrelay::admin {
namespace {

// Every Modem<n> key is looked at up to this one; past it, only while the previous one is set.
constexpr unsigned kRouteKeysAlwaysExamined = 201;

// A route for which RouteCounterFileName yields no name counts as 0 for the year.
uint64_t RouteYearTotal(const std::string& route, unsigned kind, int year) {
    const auto name = RouteCounterFileName(route, kind, year);
    return name ? YearTotal(ReadCounterFile(CounterFilePath(PrivateDataDirectory(), *name))) : 0;
}

uint64_t GlobalYearTotal(unsigned index, int year) {
    return YearTotal(ReadCounterFile(
        CounterFilePath(StatCountersDirectory(), StatCounterFileName(index, year))));
}

// Adds each time window separately: today, last 7 days and last 30 days.
CounterTotals Sum(const CounterTotals& a, const CounterTotals& b) {
    return {a.today + b.today, a.last7 + b.last7, a.last30 + b.last30};
}

std::vector<SmppClientFacts> SmppClients() {
    std::vector<SmppClientFacts> clients;
    for (const smppsrv::ActiveUser& user : smppsrv::ListActiveUsers()) {
        SmppClientFacts client;
        client.account = user.account;
        client.connectionType = std::string(1, user.mode);
        // The address is the part of the marker file name before the first "-". A name with no "-"
        // is used whole.
        client.address = user.fileName.substr(0, user.fileName.find('-'));
        clients.push_back(std::move(client));
    }
    return clients;
}

}  // namespace

uint64_t YearTotal(const CounterBlock& block) {
    // Sums every slot of the block as 64-bit values, starting from 0.
    return std::accumulate(block.slots.begin(), block.slots.end(), uint64_t{0});
}

StatusFacts GatherStatusFacts(bool withTotals) {
    StatusFacts facts;
    const int year = StoreLocalNow().year;
    // Left empty without totals. The route lookup below runs only when it has been filled.
    cli::QueueCensus census;
    if (withTotals) {
        census = cli::TakeQueueCensus(QueueDirectory());
        facts.queueFiles = census.TotalQueued();
        facts.errorQueueFiles = census.TotalErrors();
    }
    bool previousSet = true;
    // The condition is tested before each n. Modem1 to Modem201 are always read. Modem202 is read
    // only if Modem201 is set, Modem203 only if Modem202 is set, and so on. The first unset key
    // past 201 ends the loop.
    for (unsigned n = 1; n <= kRouteKeysAlwaysExamined || previousSet; ++n) {
        std::string id = GatewaySetting(RoutingKey("Modem").Numbered(n));
        // Set before the `continue`, so an empty key still counts toward ending the loop.
        previousSet = !id.empty();
        if (id.empty()) {
            continue;
        }
        RouteFacts route;
        route.number = n;
        route.routeName = RouteKey(id, RoutingKey("RouteName"), kRouteNameSize);
        route.error = GetRouteError(id);
        route.sent = ReadRouteCounter(id, kRouteSent);
        route.failed = ReadRouteCounter(id, kRouteFailed);
        route.received = ReadRouteCounter(id, kRouteReceived);
        route.retried = ReadRouteCounter(id, kRouteRetry);
        if (withTotals) {
            route.sentThisYear = RouteYearTotal(id, kRouteSent, year);
            route.failedThisYear = RouteYearTotal(id, kRouteFailed, year);
            route.retriedThisYear = RouteYearTotal(id, kRouteRetry, year);
            route.receivedThisYear = RouteYearTotal(id, kRouteReceived, year);
            route.receiptTimes = ReadReceiptTimes(id);
            // Queue directories are named from the route id through QueueDirectoryRouteName. A
            // route without a directory keeps zero queued and zero error copies.
            if (const auto found = census.routes.find(cli::QueueDirectoryRouteName(id));
                found != census.routes.end()) {
                route.queued = found->second.queued;
                route.errorQueued = found->second.errorFiles.size();
            }
        }
        route.id = std::move(id);
        facts.routes.push_back(std::move(route));
    }
    facts.outboundQueue = QueueSizeNow(kSmsQSizeCounter);
    facts.inboundQueue = QueueSizeNow(kSmsInQSizeCounter);
    facts.receiptQueue = QueueSizeNow(kSmsRcptQSizeCounter);

    GlobalCounterFacts& counters = facts.counters;
    counters.smsSubmitted = ReadCounter(StatCounterName(kSmsSubmitCounter));
    counters.smsSent = ReadCounter(StatCounterName(kSmsSentCounter));
    counters.smsReceived = ReadCounter(StatCounterName(kSmsReceivedCounter));
    counters.smsFailed = ReadCounter(StatCounterName(kSmsFailedCounter));
    counters.smsRetried = ReadCounter(StatCounterName(kSmsRetryCounter));
    // The MMS service keeps these once it runs; until then their files do not exist and read
    // as zeros.
    counters.mmsInUser = ReadCounter("MMSIN-USER");
    // The VASP and modem inbound counters are shown together as one figure.
    counters.mmsInVasp = Sum(ReadCounter("MMSIN-VASP"), ReadCounter("MMSIN-MODEM"));
    counters.mmsSentMmsc = ReadCounter("MMSOUT-MMSC");
    counters.mmsSentVasp = ReadCounter("MMSOUT-VASP");
    counters.mmsRetrieved = ReadCounter("MMSRETRIEVED");
    if (withTotals) {
        facts.thisYear.submitted = GlobalYearTotal(kSmsSubmitCounter, year);
        facts.thisYear.sent = GlobalYearTotal(kSmsSentCounter, year);
        facts.thisYear.received = GlobalYearTotal(kSmsReceivedCounter, year);
        facts.thisYear.failed = GlobalYearTotal(kSmsFailedCounter, year);
        facts.thisYear.retried = GlobalYearTotal(kSmsRetryCounter, year);
    }
    // SMPP clients are listed only when at least one of the two SMPP ports is configured.
    if (smppsrv::ConfiguredSmppPort(false) != 0 || smppsrv::ConfiguredSmppPort(true) != 0) {
        facts.smppClients = SmppClients();
    }
    return facts;
}

}  // namespace msgrelay::admin
