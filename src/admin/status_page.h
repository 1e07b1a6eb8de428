// The status page ("/ADMIN/STATUS"): the facts of the status document (status_facts.h) with the
// per-route queue census, the bulk and delay queues as `msgrelay status` shows them, and the last
// lines of today's activity logs, drawn as HTML that needs no script and reads on a phone (tables
// that scroll sideways on their own). Every value from outside (route ids and names, SMSC error
// texts, account names, log lines) is escaped.
#pragma once

#include <string>
#include <vector>

#include "admin/status_facts.h"
#include "admin/template_lines.h"
#include "store/staging_census.h"

namespace msgrelay::admin {

struct ActivityTail {
    std::string file;                // e.g. "SMSOUT-20261214.LOG"
    std::vector<std::string> lines;  // the last ones, oldest first
};

struct StatusPageFacts {
    StatusFacts status;  // gathered with the queue census
    std::vector<BulkJobState> bulkJobs;
    std::vector<DelayedMinute> delayed;
    std::vector<ActivityTail> activity;
};

// Reads everything the page shows from the files the gateway keeps.
StatusPageFacts GatherStatusPageFacts();

// The page's content (what replaces "@@CONTENT@@" in STATUS.HTM). Pure.
std::string RenderStatusPage(const StatusPageFacts& facts);

// Every value STATUS.HTM may hold: "@@CONTENT@@" (the page above), the connection summary
// ("@@SMSCSTATUS@@": one line per route in error, "route : error", else "All Connections OK";
// "@@SMSCSTATUSCOLOR@@" "green" or "red"; the same for MMSC), the queue counts ("@@SMSQCOUNT@@",
// "@@MMSQCOUNT@@", "Empty" for none; the queued files the census found), the totals
// "@@SMSSUBMITTED1@@", "...7@@", "...30@@" and the same for SMSSENT, SMSRECEIVED, SMSFAILED,
// SMSRETRIED, MMSINUSER, MMSINVASP, MMSOUTMMSC, MMSOUTVASP, and one row per route of the blocks
// SMSCSentList, SMSCReceivedList, SMSCFailedList and SMSCRetriedList with "@@SMSCNAME@@" (the
// route), "@@SMSCROUTENAME@@" (its RouteName, else the route) and that list's figure as
// "@@SMSCCOUNT1@@", "@@SMSCCOUNT7@@", "@@SMSCCOUNT30@@". This build has no MMSC routes: their
// status is OK and their lists have no rows. Pure.
TemplateValues StatusPageValues(const StatusPageFacts& facts);

// The last `count` lines of the file at `path` (CR LF or LF lines), reading at most its last
// `maxBytes`; empty when it cannot be read.
std::vector<std::string> LastLines(const std::string& path, size_t count, size_t maxBytes);

}  // namespace msgrelay::admin
