/*
 * Builds the activity page's facts and its HTML. GatherActivityPageFacts collects the configured
 * route ids and the account names, and turns the request's "Show" value into a filter only when it
 * names one of them exactly. It then reads the ends of yesterday's and today's SMSOUT, SMSIN and
 * SMSWEB logs, and the chosen account's own SMS logs when an account is chosen. MergeActivity
 * keeps the lines that ActivityLineMatches accepts and orders them newest first by the time stamp
 * at each line's start. RenderActivityPage reads no files: it writes the choice form, a heading
 * with the first day and the filter, and a table of escaped lines.
 */
#include "admin/activity_page.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "accounts/account_admin.h"
#include "admin/status_facts.h"
#include "admin/status_page.h"
#include "core/directories.h"
#include "platform/files.h"
#include "servers/http/html_text.h"
#include "store/counter_clock.h"
#include "store/store_time.h"

namespace msgrelay::admin {
namespace {

// The two prefixes of the form's values. ChooseActivityFilter strips them and
// ActivityFilter::Value adds them, so the two must stay the same.
constexpr std::string_view kRoutePrefix = "route:";
constexpr std::string_view kAccountPrefix = "account:";
// The length of a line's time stamp, "YYYY-MM-DD hh:mm:ss".
constexpr size_t kStampSize = 19;

// The first `count` comma-separated fields of `line`, and the rest after them as one more.
std::vector<std::string_view> Fields(std::string_view line, size_t count) {
    // With four fields asked for, "t,id,sub,rcpt,result, extras" gives "t", "id", "sub" and
    // "rcpt", then "result, extras" as one field. A line with fewer commas gives fewer fields,
    // which is why callers check the size.
    std::vector<std::string_view> fields;
    while (fields.size() < count) {
        const size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            break;
        }
        fields.push_back(line.substr(0, comma));
        line.remove_prefix(comma + 1);
    }
    // The rest is always appended, so even an empty line yields one field.
    fields.push_back(line);
    return fields;
}

// `text` holds `item` ending at its end or before an extras separator ("," or ";").
bool HoldsItem(std::string_view text, std::string_view item) {
    // Every occurrence is tried, not only the first, because an earlier one may run on into other
    // characters. With item " -- R1" in "x -- R10; y -- R1", the first find is followed by '0' and
    // is skipped. The second reaches the end of the text and matches.
    for (size_t at = text.find(item); at != std::string_view::npos; at = text.find(item, at + 1)) {
        const size_t end = at + item.size();
        if (end == text.size() || text[end] == ',' || text[end] == ';') {
            return true;
        }
    }
    return false;
}

// outbound: time, message id, submitter, recipient (the route for route events), result text
// ("... -- route"), extras ("SubmitUser=...").
bool OutboundMatches(std::string_view line, const ActivityFilter& filter) {
    // Splitting at four commas gives five fields: time, message id, submitter, recipient, and the
    // result text together with the extras.
    const auto fields = Fields(line, 4);
    if (fields.size() < 5) {
        return false;
    }
    // A route matches in two ways: a "System" line whose recipient field is the route id (a route
    // event), or a result text that names the route after " -- ".
    if (filter.kind == ActivityFilter::Kind::kRoute) {
        return (fields[1] == "System" && fields[3] == filter.name) ||
               HoldsItem(fields[4], " -- " + filter.name);
    }
    // An account matches when it is the submitter field, when the extras carry SubmitUser=<name>,
    // or when the result text holds " -- LocalUser:<name>".
    return fields[2] == filter.name || HoldsItem(fields[4], "SubmitUser=" + filter.name) ||
           HoldsItem(fields[4], " -- LocalUser:" + filter.name);
}

// inbound: time, sender, the route it came on, extras.
bool InboundMatches(std::string_view line, const ActivityFilter& filter) {
    // Inbound lines carry no account, so an account filter never matches them. A route filter
    // compares the third field exactly.
    const auto fields = Fields(line, 3);
    return filter.kind == ActivityFilter::Kind::kRoute && fields.size() >= 3 &&
           fields[2] == filter.name;
}

// web: time, submitter's address, user, message id, kind, extras.
bool WebMatches(std::string_view line, const ActivityFilter& filter) {
    // Web lines are matched only by an account filter, on the user field, the third one.
    const auto fields = Fields(line, 3);
    return filter.kind == ActivityFilter::Kind::kAccount && fields.size() >= 3 &&
           fields[2] == filter.name;
}

// The short names shown in the page's Log column.
const char* LogLabel(ActivityLog log) {
    switch (log) {
        case ActivityLog::kOutbound:
            return "out";
        case ActivityLog::kInbound:
            return "in";
        case ActivityLog::kWeb:
            return "web";
        case ActivityLog::kAccount:
            return "account";
    }
    // An enumerator missing from the switch gets an empty label.
    return "";
}

// Both the value and the label are escaped, because the names come from the configuration and the
// account store.
std::string Option(const std::string& value, std::string_view label, bool selected) {
    return "<option value=\"" + http::HtmlEscape(value) + "\"" + (selected ? " selected" : "") +
           ">" + http::HtmlEscape(label) + "</option>";
}

std::string ChoiceForm(const ActivityPageFacts& facts) {
    // The empty value stands for all activity. "All activity" is therefore selected when no filter
    // applies, including after an unknown choice, which leaves the filter at kAll.
    const std::string chosen = facts.filter.Value();
    std::string html = "<form method=\"get\" action=\"" + std::string(kActivityPath) +
                       "\"><label>Show <select name=\"Show\">" +
                       Option("", "All activity", chosen.empty());
    const auto group = [&](const char* label, const std::vector<std::string>& names,
                           ActivityFilter::Kind kind) {
        // No optgroup is written for an empty list of routes or accounts.
        if (names.empty()) {
            return;
        }
        html += "<optgroup label=\"" + std::string(label) + "\">";
        for (const std::string& name : names) {
            // Each option's value is built by Value, the same form ChooseActivityFilter accepts,
            // so submitting the option selects this entry again.
            const std::string value = ActivityFilter{kind, name}.Value();
            html += Option(value, name, value == chosen);
        }
        html += "</optgroup>";
    };
    group("Routes", facts.routes, ActivityFilter::Kind::kRoute);
    group("Accounts", facts.accounts, ActivityFilter::Kind::kAccount);
    return html + "</select></label> <button type=\"submit\">Show</button></form>\r\n";
}

std::string LogName(const char* prefix, const SmsDateTime& day) {
    char name[64];
    // Month and day are zero-padded: month 3 and day 5 end the name in "0305.LOG".
    snprintf(name, sizeof name, "%s-%04d%02d%02d.LOG", prefix, day.year, day.month, day.day);
    return name;
}

// The end of the log `name` of `directory`, found without regard to case.
std::vector<std::string> TailOf(const std::string& directory, const std::string& name) {
    // The log is found by name without regard to case. A missing log gives no lines rather than an
    // error. LastLines reads at most kActivityReadBytes of the file's end and keeps at most
    // kActivityPageLines lines.
    const auto existing = platform::FindNameNoCase(directory, name);
    return existing ? LastLines(directory + *existing, kActivityPageLines, kActivityReadBytes)
                    : std::vector<std::string>();
}

}  // namespace

// kAll gives "", which is the value of the "All activity" option.
std::string ActivityFilter::Value() const {
    switch (kind) {
        case Kind::kRoute:
            return std::string(kRoutePrefix) + name;
        case Kind::kAccount:
            return std::string(kAccountPrefix) + name;
        case Kind::kAll:
            break;
    }
    return {};
}

ActivityFilter ChooseActivityFilter(std::string_view requested,
                                    const std::vector<std::string>& routes,
                                    const std::vector<std::string>& accounts, bool* unknown) {
    *unknown = false;
    // An empty request means all activity and does not count as an unknown choice.
    if (requested.empty()) {
        return {};
    }
    // pick returns a pointer into the list, so the filter's name is copied from a configured name
    // and never from the request text.
    const auto pick = [&](std::string_view prefix,
                          const std::vector<std::string>& names) -> const std::string* {
        if (!requested.starts_with(prefix)) {
            return nullptr;
        }
        // The match is exact and case-sensitive. Any other prefix, or a name not in the list,
        // falls through to the next check.
        const auto found = std::find(names.begin(), names.end(), requested.substr(prefix.size()));
        return found == names.end() ? nullptr : &*found;
    };
    if (const std::string* route = pick(kRoutePrefix, routes)) {
        return {ActivityFilter::Kind::kRoute, *route};
    }
    if (const std::string* account = pick(kAccountPrefix, accounts)) {
        return {ActivityFilter::Kind::kAccount, *account};
    }
    *unknown = true;
    // Nothing was recognised: all activity is shown, and *unknown is set so the page can say so.
    return {};
}

bool ActivityLineMatches(ActivityLog log, std::string_view line, const ActivityFilter& filter) {
    // Without a filter every line is shown. An account's own log is read only when that account is
    // chosen, so all of its lines belong to the choice.
    if (filter.kind == ActivityFilter::Kind::kAll || log == ActivityLog::kAccount) {
        return true;
    }
    switch (log) {
        case ActivityLog::kOutbound:
            return OutboundMatches(line, filter);
        case ActivityLog::kInbound:
            return InboundMatches(line, filter);
        case ActivityLog::kWeb:
            return WebMatches(line, filter);
        case ActivityLog::kAccount:
            break;
    }
    return true;
}

std::vector<ActivityEntry> MergeActivity(const std::vector<ActivityTailLines>& tails,
                                         const ActivityFilter& filter, size_t limit) {
    // Ranked holds views and pointers into `tails`, so `tails` must outlive the sort. The entries
    // built below copy their lines.
    struct Ranked {
        std::string_view stamp;
        size_t position;  // later in its file: larger
        const ActivityTailLines* tail;
        const std::string* line;
    };
    std::vector<Ranked> ranked;
    for (const ActivityTailLines& tail : tails) {
        for (size_t i = 0; i < tail.lines.size(); ++i) {
            const std::string& line = tail.lines[i];
            if (!line.empty() && ActivityLineMatches(tail.log, line, filter)) {
                // The first 19 characters are the stamp. "YYYY-MM-DD hh:mm:ss" sorts in time order
                // when compared as text. A shorter line simply gives a shorter stamp.
                ranked.push_back({std::string_view(line).substr(0, kStampSize), i, &tail, &line});
            }
        }
    }
    // Newer stamps come first, and within one stamp the later line of its file comes first. Lines
    // still tied keep the order of `tails`, because stable_sort preserves it.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.position > b.position;
    });
    std::vector<ActivityEntry> entries;
    // Only the first `limit` lines are kept; a limit of 0 gives none.
    for (size_t i = 0; i < ranked.size() && i < limit; ++i) {
        entries.push_back({ranked[i].tail->log, *ranked[i].line});
    }
    return entries;
}

ActivityPageFacts GatherActivityPageFacts(std::string_view requested) {
    ActivityPageFacts facts;
    // The route ids come from the status facts' route list, and the account names from the account
    // store's listing.
    for (RouteFacts& route : GatherStatusFacts(false).routes) {
        facts.routes.push_back(std::move(route.id));
    }
    for (accounts::AccountSummary& account : accounts::ListAccounts()) {
        facts.accounts.push_back(std::move(account.name));
    }
    facts.filter =
        ChooseActivityFilter(requested, facts.routes, facts.accounts, &facts.unknownChoice);

    // Today's logs and yesterday's, so the page is not empty just after midnight.
    SmsDateTime today = StoreLocalNow();
    // Some nights are 23 or 25 hours long when the clocks change. Midnight minus 24 hours could
    // then land two days back or on the same day. Noon minus 24 hours stays inside yesterday under
    // a one-hour shift either way.
    today.hour = 12;  // a day back from noon is yesterday whatever the clocks do that night
    const SmsDateTime yesterday = LocalDateTime(ToTimeT(today) - 24 * 60 * 60);
    char date[48];
    snprintf(date, sizeof date, "%04d-%02d-%02d", yesterday.year, yesterday.month, yesterday.day);
    // `since` is yesterday's date, the first day whose logs are read.
    facts.since = date;
    const std::string directory = LogDirectory();
    // The account's own log: its directory is built from a name of the account store, never from
    // the request.
    std::optional<std::string> userLogs;
    if (facts.filter.kind == ActivityFilter::Kind::kAccount) {
        // The account's log directory is set only for an account filter, whose name was taken from
        // the account store's list.
        userLogs = UserLogDirectory(facts.filter.name);
    }
    std::vector<ActivityTailLines> tails;
    // Yesterday's tails come before today's. Their order matters only for lines whose stamp and
    // position are equal.
    for (const SmsDateTime& day : {yesterday, today}) {
        tails.push_back({ActivityLog::kOutbound, TailOf(directory, LogName("SMSOUT", day))});
        tails.push_back({ActivityLog::kInbound, TailOf(directory, LogName("SMSIN", day))});
        tails.push_back({ActivityLog::kWeb, TailOf(directory, LogName("SMSWEB", day))});
        if (userLogs) {
            tails.push_back({ActivityLog::kAccount, TailOf(*userLogs, LogName("SMS", day))});
        }
    }
    // The overall limit is the same as the per-log line limit, so the page shows at most
    // kActivityPageLines lines across all logs.
    facts.entries = MergeActivity(tails, facts.filter, kActivityPageLines);
    return facts;
}

std::string RenderActivityPage(const ActivityPageFacts& facts) {
    std::string html;
    // The notice comes before the form, so the fallback to all activity is visible first.
    if (facts.unknownChoice) {
        html +=
            "<p class=\"notice\">That choice is not a configured route or an account: all "
            "activity is shown.</p>\r\n";
    }
    html += ChoiceForm(facts);
    // The date and the filter's name are escaped like every other name on the page.
    html += "<h2>Since " + http::HtmlEscape(facts.since);
    if (facts.filter.kind == ActivityFilter::Kind::kRoute) {
        html += ", route " + http::HtmlEscape(facts.filter.name);
    } else if (facts.filter.kind == ActivityFilter::Kind::kAccount) {
        html += ", account " + http::HtmlEscape(facts.filter.name);
    }
    html += "</h2>\r\n";
    // An empty result still shows the form and the heading, so another choice can be made.
    if (facts.entries.empty()) {
        return html + "<p>No activity since then.</p>\r\n";
    }
    html += "<p>The last " + std::to_string(facts.entries.size()) +
            " lines, newest first.</p>\r\n<div class=\"scroll\"><table id=\"activity\">\r\n"
            "<tr><th>Log</th><th>Line</th></tr>\r\n";
    for (const ActivityEntry& entry : facts.entries) {
        // Labels are fixed strings from LogLabel. Each log line is escaped so that its content
        // shows as text.
        html += "<tr><td>" + std::string(LogLabel(entry.log)) + "</td><td class=\"line\">" +
                http::HtmlEscape(entry.line) + "</td></tr>\r\n";
    }
    return html + "</table></div>\r\n";
}

}  // namespace msgrelay::admin
