// The daily activity logs: one CSV-like line per message event.
//
// Three gateway-wide logs live in the activity-log directory, one file per local date:
// SMSOUT-YYYYMMDD.LOG (results of outbound messages and route events), SMSIN-YYYYMMDD.LOG
// (inbound messages and receipts) and SMSWEB-YYYYMMDD.LOG (submissions). Each has its own lock
// and its own open file, changed at the first line of a new date. A per-user log,
// SMS-YYYYMMDD.LOG in the user's log directory, records submissions and results of named
// accounts; one lock and one cached file serve every user.
//
// A line never spans two lines of the file, whatever a sender puts in a field: in message
// text, CR and LF are written as the two characters "\r" and "\n"; in every other field they
// become a blank. Message content is left out of the gateway-wide logs while
// ExcludeSmsDetailsFromLog is on. While Debug is on each gateway-wide line is also written to
// standard output. Lines are stamped with the local time of StoreNow().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay {

// Message content as the logs show it.
struct LogContent {
    bool binary = false;
    uint8_t pid = 0;
    uint8_t dcs = 0;
    std::string udh;   // hex digits; empty: no UDH
    std::string data;  // hex digits for binary content, else the text
};

struct OutboundLogEntry {
    std::string messageId;    // queue file name without extension, or "System"
    std::string submittedBy;  // empty for route events
    std::string recipient;    // the route for route events
    std::string result;       // "OK -- route", "Retry Pending - error -- route", ...
    // Extras, each left out when empty.
    std::string submitUser;
    std::string routeName;  // SMSCRouteName
    std::string sender;
    std::string smscMsgId;
    LogContent content;
};

struct InboundLogEntry {
    std::string sender;
    std::string route;  // the route the message arrived on
    LogContent content;
    // Extras, each left out when empty.
    std::string routeName;  // the route section's RouteName
    std::string recipient;
    std::string receiptMsgId;
    std::string receiptMsgIdOrig;
};

struct WebLogEntry {
    std::string submitterAddress;
    std::string user;
    std::string messageId;
    // Extras, each left out when empty.
    std::string recipient;
    std::string sender;
    LogContent content;
};

struct UserLogEntry {
    std::string user;
    std::string operation;  // "SMSSubmit", "SMSReceive", ...
    std::string recipient;
    std::string submitter;
    std::string messageId;
    std::string sender;  // extra, left out when empty
    LogContent content;
};

// Opens today's outbound log at start-up (nothing when DisableOutLog is on); the other logs
// open on their first line.
void OpenOutboundLog();

// One line each; nothing is written while the log's Disable...Log switch is on or its file
// cannot be opened.
void LogOutbound(const OutboundLogEntry& entry);
void LogInbound(const InboundLogEntry& entry);
void LogWeb(const WebLogEntry& entry);

// A route-level event in the outbound log: "System", no submitter, the route in place of the
// recipient.
void LogRouteEvent(std::string_view route, std::string_view text);

// One line in the user's own log. Nothing for DisableUserLog, an empty user, the gateway's
// internal account "localsystem", or a user name that is not a safe path component.
void LogUser(const UserLogEntry& entry);

// Closes the four log files (shutdown). A later line opens its file again.
void CloseActivityLogs();

}  // namespace msgrelay
