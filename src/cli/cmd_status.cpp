// msgrelay status: what the gateway of this data directory and instance is doing, read from
// the files it keeps (queue tree, route status files, route counters), its shared section, and
// /proc for the connections its listeners hold.
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/instance_probe.h"
#include "cli/listener_census.h"
#include "cli/option_parser.h"
#include "cli/queue_census.h"
#include "cli/route_kinds.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "platform/instance_section.h"
#include "routing/route_list.h"
#include "servers/http/setting_keys.h"
#include "servers/smpp/setting_keys.h"
#include "store/route_counters.h"
#include "store/route_status.h"
#include "store/staging_census.h"

namespace msgrelay::cli {
namespace {

// "YYYYMMDD" and "hhmm" as "YYYY-MM-DD hh:mm".
std::string ReadableMinute(const std::string& date, const std::string& time) {
    // Takes fixed positions: the date needs 8 characters and the time 4. Shorter strings give
    // shorter pieces, or std::out_of_range when a start position lies past the end.
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " +
           time.substr(0, 2) + ":" + time.substr(2, 2);
}

// The bulk jobs with the recipients each has left, and the delay queue's messages per minute.
void PrintStagingQueues() {
    // The remaining recipients are summed over all jobs for the header line.
    const std::vector<BulkJobState> jobs = TakeBulkCensus(BulkQueueDirectory());
    size_t recipients = 0;
    for (const BulkJobState& job : jobs) {
        recipients += job.recipientsLeft;
    }
    printf("bulk jobs (BULKQ/): %zu, recipients left %zu\n", jobs.size(), recipients);
    for (const BulkJobState& job : jobs) {
        printf("  %s: %zu recipients left in %zu lists, %u templates%s%s", job.name.c_str(),
               job.recipientsLeft, job.lists, job.templates,
               job.building ? ", still being written" : "", job.claimed ? ", being expanded" : "");
        // Only a 12-character start value is shown; it is split after 8 characters into the date
        // and time parts that ReadableMinute expects.
        if (job.startsAt.size() == 12) {
            printf(", starts %s",
                   ReadableMinute(job.startsAt.substr(0, 8), job.startsAt.substr(8)).c_str());
        }
        printf("\n");
    }
    // The delay census is read from under the queue directory, and its per-minute counts are
    // summed for the header.
    const std::vector<DelayedMinute> minutes = TakeDelayCensus(QueueDirectory());
    size_t delayed = 0;
    for (const DelayedMinute& minute : minutes) {
        delayed += minute.messages;
    }
    printf("delay queue (Q/DELAYQ/): %zu messages\n", delayed);
    for (const DelayedMinute& minute : minutes) {
        printf("  due %s: %zu\n", ReadableMinute(minute.date, minute.time).c_str(),
               minute.messages);
    }
}

void PrintErrorFiles(const QueueCount& count) {
    for (const std::string& name : count.errorFiles) {
        printf("    error queue: %s\n", name.c_str());
    }
}

// The listening ports by the settings that name them.
std::string ListenerName(unsigned port) {
    // Each listener uses its configured port when that is above 0, and otherwise its default: 8800
    // for WebPort, 0 for the others.
    const struct {
        const char* name;
        SettingKey key;
        unsigned defaultPort;
    } kPorts[] = {
        {"web (WebPort)", http::HttpKey("WebPort"), 8800},
        {"web TLS (WebPortSSL)", http::HttpKey("WebPortSSL"), 0},
        {"SMPP (SMPPPort)", smppsrv::SmppServerKey("SMPPPort"), 0},
        {"SMPP TLS (SMPPPortSSL)", smppsrv::SmppServerKey("SMPPPortSSL"), 0},
    };
    // The first matching setting names the port. When two settings share a port, the earlier entry
    // wins, and a port matching none is "other".
    for (const auto& listener : kPorts) {
        const long configured = ParseNumberSetting(GatewaySetting(listener.key));
        const unsigned inUse =
            configured > 0 ? static_cast<unsigned>(configured) : listener.defaultPort;
        if (inUse == port) {
            return listener.name;
        }
    }
    return "other";
}

void PrintListeners(pid_t pid) {
    const auto census = TakeListenerCensus(pid);
    // No census means the gateway's descriptors could not be read, so the counts are unknown
    // rather than zero.
    if (!census) {
        printf(
            "listeners: unknown (the gateway's descriptors can be read by its own account or "
            "root)\n");
        return;
    }
    // The first count is the number of ports with connections, because each map entry is one
    // listening port.
    printf("listeners: %zu, threads: %u (one per connection)\n", census->connections.size(),
           census->threads);
    for (const auto& [port, connections] : census->connections) {
        printf("  port %u, %s: %zu connection%s\n", port, ListenerName(port).c_str(), connections,
               connections == 1 ? "" : "s");
    }
}

}  // namespace

int RunStatus(const Arguments& args) {
    int status = kExitUsage;
    if (!ParseOptions(args, {}, "", 0, 0, &status)) {
        return status;
    }
    const std::string instance = platform::InstanceSectionName();
    printf("data directory: %s\n", ProgramDataDirectory().c_str());
    // Listeners are inspected only when a running pid is found for this instance.
    if (const auto pid = GatewayInstance(instance, false).RunningPid()) {
        printf("gateway: running, pid %d (instance %s)\n", static_cast<int>(*pid),
               instance.c_str());
        PrintListeners(*pid);
    } else {
        printf("gateway: not running (instance %s)\n", instance.c_str());
    }

    // Not const, because route entries are erased from it as they are printed.
    QueueCensus census = TakeQueueCensus(QueueDirectory());
    // The totals before the routes' entries are taken out of the census as they are printed.
    const size_t totalQueued = census.TotalQueued();
    const size_t totalErrors = census.TotalErrors();
    const std::vector<std::string> routes = ListRoutes();
    printf("routes: %zu\n", routes.size());
    for (size_t i = 0; i < routes.size(); ++i) {
        const std::string& route = routes[i];
        QueueCount count;
        // Queue directories are looked up by QueueDirectoryRouteName(route). Erasing the match
        // leaves only the queues of routes no longer configured for the loop further down.
        if (const auto found = census.routes.find(QueueDirectoryRouteName(route));
            found != census.routes.end()) {
            count = found->second;
            census.routes.erase(found);
        }
        const std::string error = GetRouteError(route);
        // The number is the route's position plus 1, so the first listed route prints as Modem1.
        printf("  Modem%zu: %s (%s)\n", i + 1, route.c_str(), LinkKindName(route));
        // An empty route error is shown as "no connection error recorded", not as a working link.
        printf("    link: %s\n", error.empty() ? "no connection error recorded"
                                               : ("down: " + error).c_str());
        printf("    queued %zu, error queue %zu\n", count.queued, count.errorFiles.size());
        printf("    today: sent %llu, failed %llu, retried %llu, received %llu\n",
               static_cast<unsigned long long>(ReadRouteCounter(route, kRouteSent).today),
               static_cast<unsigned long long>(ReadRouteCounter(route, kRouteFailed).today),
               static_cast<unsigned long long>(ReadRouteCounter(route, kRouteRetry).today),
               static_cast<unsigned long long>(ReadRouteCounter(route, kRouteReceived).today));
        PrintErrorFiles(count);
    }
    printf("  not yet routed (Q/): queued %zu, error queue %zu\n", census.unrouted.queued,
           census.unrouted.errorFiles.size());
    PrintErrorFiles(census.unrouted);
    // Queues of routes no longer configured, and anything else in the tree.
    for (const auto& [route, count] : census.routes) {
        printf("  unlisted route %s: queued %zu, error queue %zu\n", route.c_str(), count.queued,
               count.errorFiles.size());
        PrintErrorFiles(count);
    }
    // The delayed line appears only when that part of the census holds queued or error files.
    if (census.delayed.queued + census.delayed.errorFiles.size() > 0) {
        printf("  delayed (Q/DELAYQ/): queued %zu\n", census.delayed.queued);
    }
    if (census.other.queued + census.other.errorFiles.size() > 0) {
        printf("  other queue directories: queued %zu, error queue %zu\n", census.other.queued,
               census.other.errorFiles.size());
        PrintErrorFiles(census.other);
    }
    printf("total: queued %zu, error queue %zu\n", totalQueued, totalErrors);
    // The requeue hint is printed only when error-queue files exist.
    if (totalErrors > 0) {
        printf("(msgrelay requeue NAME sends an error-queue message again)\n");
    }
    // The bulk and delay staging queues come last, after the totals.
    PrintStagingQueues();
    return kExitOk;
}

}  // namespace msgrelay::cli
