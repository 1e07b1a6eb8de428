// The activity page ("/ADMIN/ACTIVITY"): the last lines of today's and yesterday's activity
// logs, the outbound (SMSOUT), inbound (SMSIN) and submission (SMSWEB) logs merged newest first,
// at most kActivityPageLines of them. It can be narrowed to one route (its outbound results and
// route events, the messages that came in on it) or one account (its submissions, the results of
// its messages and its own per-account log). The choice is made from a list the server builds from
// the configured routes and the account store: the request only names one of those choices and
// nothing of it becomes part of a path, so the page reads no file but the logs it names itself.
// Every line is shown as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

inline constexpr std::string_view kActivityPath = "/ADMIN/ACTIVITY";

// The most lines shown, and the most of each log's end read for them.
constexpr size_t kActivityPageLines = 200;
constexpr size_t kActivityReadBytes = 256 * 1024;

enum class ActivityLog { kOutbound, kInbound, kWeb, kAccount };

struct ActivityFilter {
    enum class Kind { kAll, kRoute, kAccount };
    Kind kind = Kind::kAll;
    std::string name;  // the route id or the account name

    // The form's value for it: "", "route:<id>" or "account:<name>".
    std::string Value() const;
};

// The end of one log, oldest line first, as LastLines reads it.
struct ActivityTailLines {
    ActivityLog log = ActivityLog::kOutbound;
    std::vector<std::string> lines;
};

struct ActivityEntry {
    ActivityLog log = ActivityLog::kOutbound;
    std::string line;
};

struct ActivityPageFacts {
    std::vector<std::string> routes;    // configured route ids
    std::vector<std::string> accounts;  // account names
    ActivityFilter filter;
    bool unknownChoice = false;  // the request named something not in the lists
    std::string since;           // "YYYY-MM-DD": the first day of the logs shown
    std::vector<ActivityEntry> entries;
};

// The filter `requested` names when it is exactly one of the choices the lists give; otherwise
// the whole activity, with `*unknown` set when something was asked for.
ActivityFilter ChooseActivityFilter(std::string_view requested,
                                    const std::vector<std::string>& routes,
                                    const std::vector<std::string>& accounts, bool* unknown);

// Whether a line of `log` belongs to what `filter` shows. Lines of an account's own log are
// that account's.
bool ActivityLineMatches(ActivityLog log, std::string_view line, const ActivityFilter& filter);

// The lines of all tails that match, newest first by their time stamps (later lines of a file
// first within one second), at most `limit`.
std::vector<ActivityEntry> MergeActivity(const std::vector<ActivityTailLines>& tails,
                                         const ActivityFilter& filter, size_t limit);

// Reads today's and yesterday's logs for the choice `requested` (a "Show" value of the page's
// form).
ActivityPageFacts GatherActivityPageFacts(std::string_view requested);

// The page's content (what replaces "@@CONTENT@@" in ACTIVITY.HTM). Pure.
std::string RenderActivityPage(const ActivityPageFacts& facts);

}  // namespace msgrelay::admin
