/*
 * Gathers and draws the administration status page. GatherStatusPageFacts collects the status
 * facts with the queue-tree census, the bulk and delay censuses, and the tails of today's SMSOUT,
 * SMSIN and SMSWEB logs into one StatusPageFacts. RenderStatusPage joins five HTML sections built
 * from it in a fixed order. StatusPageValues wraps that content with the connection summary, the
 * queue counts, the counter triples and the per-route list blocks that a template fills. Rendering
 * and value building read only the facts passed in, so one gathering serves both. LastLines
 * supplies the log tails.
 */
#include "admin/status_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "admin/page_html.h"
#include "core/directories.h"
#include "platform/files.h"
#include "servers/http/html_text.h"
#include "store/counter_clock.h"

namespace msgrelay::admin {
namespace {

// These are the most lines kept per activity log and the most bytes read from its end. If the last
// 64 KiB holds fewer than 20 whole lines, fewer are shown.
constexpr size_t kActivityLines = 20;
constexpr size_t kActivityBytes = 64 * 1024;
// These are the log prefixes, in the order their sections appear. Each becomes
// "<prefix>-YYYYMMDD.LOG" for today's local date.
constexpr const char* kActivityLogs[] = {"SMSOUT", "SMSIN", "SMSWEB"};

std::string Escaped(std::string_view text) {
    return http::HtmlEscape(text);
}

// "YYYYMMDDhhmm" or "YYYYMMDD" and "hhmm" as "YYYY-MM-DD hh:mm".
std::string ReadableMinute(const std::string& date, const std::string& time) {
    // Input of any other length comes back joined but unformatted. For example, a 7-character date
    // and the time "0930" come back as those 11 characters side by side.
    if (date.size() != 8 || time.size() != 4) {
        return date + time;
    }
    // The text is cut at fixed offsets: year 0-3, month 4-5 and day 6-7 of the date, then hour 0-1
    // and minute 2-3 of the time. The characters are not checked as digits.
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " +
           time.substr(0, 2) + ":" + time.substr(2, 2);
}

// The table has ten columns: route, link, queued, error queue, then three sent and three failed
// figures. Each full-width row below uses colspan 10 to match.
std::string RoutesSection(const StatusFacts& status) {
    std::string html =
        "<h2>Routes</h2>\r\n<div class=\"scroll\"><table id=\"routes\">\r\n"
        "<tr><th rowspan=\"2\">Route</th><th rowspan=\"2\">Link</th>"
        "<th rowspan=\"2\">Queued</th><th rowspan=\"2\">Error queue</th>"
        "<th colspan=\"3\">Sent</th><th colspan=\"3\">Failed</th></tr>\r\n"
        "<tr><th>today</th><th>7 days</th><th>30 days</th>"
        "<th>today</th><th>7 days</th><th>30 days</th></tr>\r\n";
    for (const RouteFacts& route : status.routes) {
        // The row is labelled with the Modem<n> number and id. The RouteName goes beneath only
        // when it is set and differs from the id, so it never shows twice.
        html += "<tr><td>Modem" + std::to_string(route.number) + ": " + Escaped(route.id);
        if (!route.routeName.empty() && route.routeName != route.id) {
            html += "<br><small>" + Escaped(route.routeName) + "</small>";
        }
        html += "</td>";
        // A route counts as down exactly when a connection error was recorded. The error text
        // itself goes on the next row.
        html += route.error.empty() ? "<td class=\"ok\">OK</td>" : "<td class=\"down\">down</td>";
        html += Cell(route.queued) + Cell(route.errorQueued) + Cells(route.sent) +
                Cells(route.failed) + "</tr>\r\n";
        // The error on a line of its own, the width of the table, so a long one stays readable.
        if (!route.error.empty()) {
            // This row is added only for a route in error, straight after that route's figures.
            html +=
                "<tr><td class=\"error\" colspan=\"10\"><div>Last error: " + Escaped(route.error) +
                "</div></td></tr>\r\n";
        }
    }
    // An empty route list still gets a full-width row, so the table is never headed but blank.
    if (status.routes.empty()) {
        html += "<tr><td colspan=\"10\">No routes are configured.</td></tr>\r\n";
    }
    return html + "</table></div>\r\n";
}

// Only the five SMS counters get rows here. In the queue line, the outbound figures come from the
// queue-tree census, which is filled only when the facts were gathered with totals. The inbound
// and receipt figures come from the queue-size counters.
std::string TotalsSection(const StatusFacts& status) {
    const GlobalCounterFacts& c = status.counters;
    std::string html =
        "<h2>Messages</h2>\r\n<div class=\"scroll\"><table id=\"totals\">\r\n"
        "<tr><th></th><th>today</th><th>7 days</th><th>30 days</th></tr>\r\n";
    // The pointers refer into `status.counters` and are used only within this call.
    const std::pair<const char*, const CounterTotals*> rows[] = {
        {"Submitted", &c.smsSubmitted}, {"Sent", &c.smsSent},       {"Received", &c.smsReceived},
        {"Failed", &c.smsFailed},       {"Retried", &c.smsRetried},
    };
    for (const auto& [label, totals] : rows) {
        html += std::string("<tr><th>") + label + "</th>" + Cells(*totals) + "</tr>\r\n";
    }
    html += "</table></div>\r\n<p>Outbound queue: " + std::to_string(status.queueFiles) +
            " waiting, " + std::to_string(status.errorQueueFiles) + " in the error queue" +
            " &middot; inbound queue: " + std::to_string(status.inboundQueue) +
            " &middot; receipt queue: " + std::to_string(status.receiptQueue) +
            " &middot; <a href=\"/ADMIN/Q\">queue page</a></p>\r\n";
    return html;
}

std::string SmppClientsSection(const StatusFacts& status) {
    std::string html = "<h2>SMPP clients</h2>\r\n";
    // There are three states. No list means the server is not running, an empty list means nobody
    // is bound, and otherwise a table is drawn.
    if (!status.smppClients) {
        return html + "<p>The SMPP server is not running.</p>\r\n";
    }
    if (status.smppClients->empty()) {
        return html + "<p>No client is bound.</p>\r\n";
    }
    html +=
        "<div class=\"scroll\"><table id=\"smppclients\">\r\n"
        "<tr><th>Account</th><th>Bound as</th><th>Address</th></tr>\r\n";
    for (const SmppClientFacts& client : *status.smppClients) {
        const std::string& type = client.connectionType;
        // The single-letter connection types map to readable words. An unknown code leaves `bound`
        // empty, so the raw type is shown instead.
        const char* bound = type == "T"   ? "transceiver"
                            : type == "R" ? "receiver"
                            : type == "S" ? "transmitter"
                                          : "";
        html += "<tr>" + Cell(client.account) + Cell(*bound ? bound : type) + Cell(client.address) +
                "</tr>\r\n";
    }
    return html + "</table></div>\r\n";
}

std::string StagingSection(const StatusPageFacts& facts) {
    // The recipients are summed first because the total appears in the summary line above the
    // table.
    size_t recipients = 0;
    for (const BulkJobState& job : facts.bulkJobs) {
        recipients += job.recipientsLeft;
    }
    std::string html =
        "<h2>Bulk and delay queues</h2>\r\n<p>Bulk jobs: " + std::to_string(facts.bulkJobs.size()) +
        ", recipients left " + std::to_string(recipients) + "</p>\r\n";
    if (!facts.bulkJobs.empty()) {
        html +=
            "<div class=\"scroll\"><table id=\"bulk\">\r\n<tr><th>Job</th><th>Recipients "
            "left</th><th>Lists</th><th>Templates</th><th>State</th></tr>\r\n";
        for (const BulkJobState& job : facts.bulkJobs) {
            // "being written" wins over "being expanded". A job that is neither starts with an
            // empty state.
            std::string state = job.building  ? "being written"
                                : job.claimed ? "being expanded"
                                              : "";
            // Only a 12-character start time is shown. It is split into 8 date and 4 time
            // characters; for example "YYYYMMDDhhmm" becomes "starts YYYY-MM-DD hh:mm", placed
            // after ", " when the state already has text.
            if (job.startsAt.size() == 12) {
                state += (state.empty() ? "" : ", ") + std::string("starts ") +
                         ReadableMinute(job.startsAt.substr(0, 8), job.startsAt.substr(8));
            }
            html += "<tr>" + Cell(job.name) + Cell(job.recipientsLeft) + Cell(job.lists) +
                    Cell(job.templates) + Cell(state) + "</tr>\r\n";
        }
        html += "</table></div>\r\n";
    }
    size_t delayed = 0;
    // This totals the messages over every due minute for the summary line.
    for (const DelayedMinute& minute : facts.delayed) {
        delayed += minute.messages;
    }
    html += "<p>Delay queue: " + std::to_string(delayed) + " messages</p>\r\n";
    if (!facts.delayed.empty()) {
        html +=
            "<div class=\"scroll\"><table id=\"delay\">\r\n<tr><th>Due</th><th>Messages</th>"
            "</tr>\r\n";
        for (const DelayedMinute& minute : facts.delayed) {
            html += "<tr>" + Cell(ReadableMinute(minute.date, minute.time)) +
                    Cell(minute.messages) + "</tr>\r\n";
        }
        html += "</table></div>\r\n";
    }
    return html;
}

std::string ActivitySection(const StatusPageFacts& facts) {
    std::string html = "<h2>Today's activity</h2>\r\n";
    // Every log gets a heading, in the order gathered, even when its file was not found. Logs with
    // no lines say "Nothing yet.".
    for (const ActivityTail& tail : facts.activity) {
        html += "<h3>" + Escaped(tail.file) + "</h3>\r\n";
        if (tail.lines.empty()) {
            html += "<p>Nothing yet.</p>\r\n";
            continue;
        }
        html += "<pre>";
        for (const std::string& line : tail.lines) {
            html += Escaped(line) + "\r\n";
        }
        html += "</pre>\r\n";
    }
    return html;
}

// This sets NAME1, NAME7 and NAME30 from today, last 7 and last 30 days; for example "SMSSENT"
// gives SMSSENT1, SMSSENT7 and SMSSENT30.
void Triple(TemplateValues& values, const std::string& name, const CounterTotals& totals) {
    values.Text(name + "1", std::to_string(totals.today));
    values.Text(name + "7", std::to_string(totals.last7));
    values.Text(name + "30", std::to_string(totals.last30));
}

std::string QueueCount(uint64_t count) {
    // Zero is shown as "Empty"; any other count is shown as its number.
    return count == 0 ? "Empty" : std::to_string(count);
}

}  // namespace

std::vector<std::string> LastLines(const std::string& path, size_t count, size_t maxBytes) {
    std::vector<std::string> lines;
    // The file is opened read-only without following a final symlink. Together with the
    // regular-file check below, any failure here returns an empty list.
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return lines;
    }
    const off_t size = info.st_size;
    // This is the offset of the last `maxBytes`. For example, a 100000-byte file with 65536 gives
    // start 34464; a smaller file is read from 0.
    const off_t start =
        size > static_cast<off_t>(maxBytes) ? size - static_cast<off_t>(maxBytes) : 0;
    std::string text(static_cast<size_t>(size - start), '\0');
    size_t got = 0;
    // Short reads are continued. A zero or failing read stops the loop, and the text is cut to
    // what was read, so a file that shrank meanwhile still gives its lines.
    while (got < text.size()) {
        const ssize_t n =
            pread(fd.Get(), text.data() + got, text.size() - got, start + static_cast<off_t>(got));
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    size_t at = 0;
    if (start > 0) {  // the first line read is only the end of one
        const size_t newline = text.find('\n');
        // When the window holds no newline at all, `at` becomes the end and no lines result.
        at = newline == std::string::npos ? text.size() : newline + 1;
    }
    // The text is split on LF and one trailing CR is removed per line. A final LF adds no empty
    // line, because `at` then equals the size, but empty lines inside the text are kept.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        at = end + 1;
    }
    if (lines.size() > count) {
        // Only the last `count` lines are kept, oldest first. A count of 0 leaves none.
        lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    }
    return lines;
}

StatusPageFacts GatherStatusPageFacts() {
    StatusPageFacts facts;
    // Passing `true` makes the gathering walk the queue tree and total the year, which the totals
    // section and the queue counts need.
    facts.status = GatherStatusFacts(true);
    facts.bulkJobs = TakeBulkCensus(BulkQueueDirectory());
    facts.delayed = TakeDelayCensus(QueueDirectory());
    // The store's local date picks today's log names.
    const SmsDateTime now = StoreLocalNow();
    const std::string directory = LogDirectory();
    for (const char* prefix : kActivityLogs) {
        char name[64];
        // The buffer is far larger than a prefix plus "-YYYYMMDD.LOG" needs.
        snprintf(name, sizeof name, "%s-%04d%02d%02d.LOG", prefix, now.year, now.month, now.day);
        ActivityTail tail;
        tail.file = name;
        // The name is found case-insensitively, and the file is read under the name actually on
        // disk. It is joined to the directory without adding a separator. With no match, the tail
        // stays empty.
        if (const auto existing = platform::FindNameNoCase(directory, name)) {
            tail.lines = LastLines(directory + *existing, kActivityLines, kActivityBytes);
        }
        facts.activity.push_back(std::move(tail));
    }
    return facts;
}

std::string RenderStatusPage(const StatusPageFacts& facts) {
    // The sections appear in this fixed order: routes, totals, SMPP clients, staging queues, then
    // activity.
    return RoutesSection(facts.status) + TotalsSection(facts.status) +
           SmppClientsSection(facts.status) + StagingSection(facts) + ActivitySection(facts);
}

TemplateValues StatusPageValues(const StatusPageFacts& facts) {
    const StatusFacts& status = facts.status;
    TemplateValues values;
    // The content goes in as markup because every section escapes its own outside values.
    values.Markup("CONTENT", RenderStatusPage(facts));
    std::string errors;
    for (const RouteFacts& route : status.routes) {
        if (!route.error.empty()) {
            // Each "id : error" is escaped as a whole. The "<br>" separators must stay markup,
            // hence Markup below.
            errors += (errors.empty() ? "" : "<br>\r\n") + Escaped(route.id + " : " + route.error);
        }
    }
    values.Markup("SMSCSTATUS", errors.empty() ? "All Connections OK" : errors);
    values.Text("SMSCSTATUSCOLOR", errors.empty() ? "green" : "red");
    // These MMSC values are fixed here, and an MMS queue count of 0 always gives "Empty".
    values.Text("MMSCSTATUS", "All Connections OK");
    values.Text("MMSCSTATUSCOLOR", "green");
    // The census of the queue tree, as the page's own tables count it.
    values.Text("SMSQCOUNT", QueueCount(status.queueFiles));
    values.Text("MMSQCOUNT", QueueCount(0));
    const GlobalCounterFacts& c = status.counters;
    const std::pair<const char*, const CounterTotals*> totals[] = {
        {"SMSSUBMITTED", &c.smsSubmitted}, {"SMSSENT", &c.smsSent},
        {"SMSRECEIVED", &c.smsReceived},   {"SMSFAILED", &c.smsFailed},
        {"SMSRETRIED", &c.smsRetried},     {"MMSINUSER", &c.mmsInUser},
        {"MMSINVASP", &c.mmsInVasp},       {"MMSOUTMMSC", &c.mmsSentMmsc},
        {"MMSOUTVASP", &c.mmsSentVasp},
    };
    for (const auto& [name, figures] : totals) {
        Triple(values, name, *figures);
    }
    using Figure = CounterTotals RouteFacts::*;
    const std::pair<const char*, Figure> lists[] = {
        {"SMSCSentList", &RouteFacts::sent},
        {"SMSCReceivedList", &RouteFacts::received},
        {"SMSCFailedList", &RouteFacts::failed},
        {"SMSCRetriedList", &RouteFacts::retried},
    };
    for (const auto& [block, figure] : lists) {
        for (const RouteFacts& route : status.routes) {
            TemplateValues& row = values.AddRow(block);
            row.Text("SMSCNAME", route.id);
            // A route without a RouteName falls back to its id.
            row.Text("SMSCROUTENAME", route.routeName.empty() ? route.id : route.routeName);
            Triple(row, "SMSCCOUNT", route.*figure);
        }
    }
    return values;
}

}  // namespace msgrelay::admin
