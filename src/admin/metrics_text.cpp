/*
 * Writes the monitoring figures in Prometheus text format. Family writes a HELP and a TYPE line
 * for each metric family, and Sample writes one line per value. RenderMetrics emits the per-route
 * families through PerRoute, then the receipt-time histogram, queue sizes, yearly totals, bound
 * SMPP clients, HTTP responses by class and, when present, the process figures. Route ids and
 * names go through EscapeLabelValue, so quotes, backslashes and newlines in them cannot break a
 * line.
 */
#include "admin/metrics_text.h"

#include <cinttypes>
#include <cstdio>
#include <functional>

namespace msgrelay::admin {
namespace {

// A family's two header lines must come before its samples, so each caller writes the family
// first.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// An empty label string writes no braces: Sample(out, "x", "", 3) gives "x 3".
void Sample(std::string& out, std::string_view name, std::string_view labels, uint64_t value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

std::string RouteLabels(const RouteFacts& route) {
    // A route without a name carries its id in both labels.
    const std::string& name = route.routeName.empty() ? route.id : route.routeName;
    return "route=\"" + EscapeLabelValue(route.id) + "\",name=\"" + EscapeLabelValue(name) + "\"";
}

// One family with a sample per route.
void PerRoute(std::string& out, const StatusFacts& status, std::string_view name,
              std::string_view type, std::string_view help,
              const std::function<uint64_t(const RouteFacts&)>& value) {
    Family(out, name, type, help);
    for (const RouteFacts& route : status.routes) {
        Sample(out, name, RouteLabels(route), value(route));
    }
}

// The routes' receipt times as one histogram family: cumulative buckets in seconds, "+Inf"
// (every receipt), the sum in seconds and the count.
void ReceiptHistogram(std::string& out, const StatusFacts& status) {
    constexpr std::string_view kName = "msgrelay_route_receipt_seconds";
    Family(out, kName, "histogram",
           "Time from a message's submission to the SMSC until its delivery receipt came back, "
           "over the gateway's life.");
    const std::string bucket = std::string(kName) + "_bucket";
    for (const RouteFacts& route : status.routes) {
        const std::string labels = RouteLabels(route);
        const ReceiptTimes& times = route.receiptTimes;
        uint64_t cumulative = 0;
        // Each bucket holds the count for its own range. The running sum makes each sample count
        // every receipt at or below its bound: 2, 5, 1 give 2, 7, 8.
        for (size_t i = 0; i < std::size(kReceiptTimeBounds); ++i) {
            cumulative += times.buckets[i];
            Sample(out, bucket, labels + ",le=\"" + std::to_string(kReceiptTimeBounds[i]) + "\"",
                   cumulative);
        }
        // "+Inf" takes Count(), the total of all receipts, including those above the last bound.
        Sample(out, bucket, labels + ",le=\"+Inf\"", times.Count());
        char sum[48];
        // Milliseconds as seconds with three decimals: 12345 gives "12.345".
        snprintf(sum, sizeof sum, "%" PRIu64 ".%03" PRIu64, times.sumMilliseconds / 1000,
                 times.sumMilliseconds % 1000);
        // Written directly, because Sample writes only whole numbers.
        out += std::string(kName) + "_sum{" + labels + "} " + sum + "\n";
        Sample(out, std::string(kName) + "_count", labels, times.Count());
    }
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Only a backslash, a double quote and a newline are escaped in a label value; every other
        // character passes through.
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string RenderMetrics(const MetricsFacts& facts) {
    const StatusFacts& status = facts.status;
    std::string out;
    PerRoute(out, status, "msgrelay_route_up", "gauge",
             "1 while no connection error is recorded for the route, 0 while one is.",
             [](const RouteFacts& r) { return r.error.empty() ? 1 : 0; });
    PerRoute(out, status, "msgrelay_route_queued_messages", "gauge",
             "Messages waiting in the route's queue directories.",
             [](const RouteFacts& r) { return r.queued; });
    PerRoute(out, status, "msgrelay_route_error_queue_messages", "gauge",
             "Messages set aside in the route's error queue.",
             [](const RouteFacts& r) { return r.errorQueued; });
    PerRoute(out, status, "msgrelay_route_submitted_total", "counter",
             "Messages the route submitted to its SMSC and the SMSC accepted, this year.",
             [](const RouteFacts& r) { return r.sentThisYear; });
    PerRoute(out, status, "msgrelay_route_failed_total", "counter",
             "Messages the route gave up on, this year.",
             [](const RouteFacts& r) { return r.failedThisYear; });
    PerRoute(out, status, "msgrelay_route_retried_total", "counter",
             "Submissions over the route that were retried, this year.",
             [](const RouteFacts& r) { return r.retriedThisYear; });
    PerRoute(out, status, "msgrelay_route_received_total", "counter",
             "Messages received from the route's SMSC, this year.",
             [](const RouteFacts& r) { return r.receivedThisYear; });
    ReceiptHistogram(out, status);

    Family(out, "msgrelay_queue_messages", "gauge",
           "Messages in the gateway's queues: outbound, inbound and receipts.");
    // One family with a sample per queue, told apart by the "queue" label.
    Sample(out, "msgrelay_queue_messages", "queue=\"outbound\"", status.outboundQueue);
    Sample(out, "msgrelay_queue_messages", "queue=\"inbound\"", status.inboundQueue);
    Sample(out, "msgrelay_queue_messages", "queue=\"receipts\"", status.receiptQueue);

    const struct {
        const char* name;
        const char* help;
        uint64_t value;
    } kTotals[] = {
        {"msgrelay_messages_submitted_total", "Messages accepted for sending, this year.",
         status.thisYear.submitted},
        {"msgrelay_messages_sent_total", "Messages sent successfully, this year.",
         status.thisYear.sent},
        {"msgrelay_messages_received_total", "Messages received, this year.",
         status.thisYear.received},
        {"msgrelay_messages_failed_total", "Messages given up, this year.", status.thisYear.failed},
        {"msgrelay_messages_retried_total", "Messages that needed a retry, this year.",
         status.thisYear.retried},
    };
    // Each yearly total is its own family, with one sample and no labels.
    for (const auto& total : kTotals) {
        Family(out, total.name, "counter", total.help);
        Sample(out, total.name, "", total.value);
    }

    Family(out, "msgrelay_smpp_server_clients_bound", "gauge",
           "Client applications bound to the gateway's SMPP server.");
    // A route status without a client list counts as 0 bound clients.
    Sample(out, "msgrelay_smpp_server_clients_bound", "",
           status.smppClients ? status.smppClients->size() : 0);

    Family(out, "msgrelay_http_responses_total", "counter",
           "Responses of the web server since start-up, by status class.");
    static constexpr const char* kClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
    // Index i is labelled with the class at the same index of kClasses: 0 is "1xx" and 4 is "5xx".
    for (size_t i = 0; i < facts.httpResponses.size(); ++i) {
        Sample(out, "msgrelay_http_responses_total", std::string("class=\"") + kClasses[i] + "\"",
               facts.httpResponses[i]);
    }

    const ProcessFigures& process = facts.process;
    // Each process figure is optional, and an absent one leaves out its whole family, not just its
    // sample.
    if (process.startTimeSeconds) {
        Family(out, "msgrelay_process_start_time_seconds", "gauge",
               "When the gateway process started, in seconds since the epoch.");
        char value[64];
        // The start time has a fractional part, so it is formatted with two decimals rather than
        // through Sample.
        snprintf(value, sizeof value, "%.2f", *process.startTimeSeconds);
        out += "msgrelay_process_start_time_seconds ";
        out += value;
        out += '\n';
    }
    if (process.residentBytes) {
        Family(out, "msgrelay_process_resident_memory_bytes", "gauge",
               "Resident memory of the gateway process.");
        Sample(out, "msgrelay_process_resident_memory_bytes", "", *process.residentBytes);
    }
    if (process.openDescriptors) {
        Family(out, "msgrelay_process_open_fds", "gauge",
               "Open file descriptors of the gateway process.");
        Sample(out, "msgrelay_process_open_fds", "", *process.openDescriptors);
    }
    return out;
}

}  // namespace msgrelay::admin
