// The gateway's directory tree.
//
// Four base directories come from acctstore (program data, private data, activity logs, debug
// log). Every other directory has a default name under the program-data directory that an
// [SMSGW] key can move: an absolute configured path is taken as it is, a relative one is placed
// under the program-data directory, and a trailing "/" is added. Every built path ends in "/".
//
// Names from outside (accounts, routes) that become path components are checked: a name that
// could leave its base directory or hide from the queue scans gives no path at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay {

// Base directories, each ending in "/".
std::string ProgramDataDirectory();
std::string PrivateDataDirectory();
std::string LogDirectory();
std::string DebugLogDirectory();
std::string RealProgramDirectory();

// Directories of the tree. Those marked "created" are made (with missing parents) when missing.
std::string QueueDirectory();              // QDir, "Q"
std::string BulkQueueDirectory();          // BulkQDir, "BULKQ"; created
std::string InboundSmsDirectory();         // SmsInDir, "SMS-IN"
std::string InboundMmsDirectory();         // MMSDir, "MMS-IN"; created
std::string MmscDataDirectory();           // [MMSC] DataDir of MMSC.INI, "MMSCDATA"; created
std::string PhpDirectory();                // PHPDir, "PHP"
std::string MessageIdTrackingDirectory();  // MessageIDTrackingDir, "SMPPData"; created
std::string StatsDirectory();              // "STATS"; created
std::string SmppDataDirectory();           // "SMPPData" (the same directory as the default above)

// The users directory (UsersDir, "USERS"), or one user's directory inside it. nullopt when the
// name is not a safe path component.
std::optional<std::string> UserDirectory(std::string_view user = {});
// A user's queue: UsersQDir + user + "/Q/", by default inside the user's directory.
std::optional<std::string> UserQueueDirectory(std::string_view user);
// A user's activity logs: UsersLogDir + user + "/", by default the user's directory.
std::optional<std::string> UserLogDirectory(std::string_view user);

// A scheduled send time, local time to the minute.
struct SendTime {
    int year, month, day, hour, minute;
};

// The outbound queue directory for a new message: the delay-queue level of a future send time,
// then the route's and user's subdirectory, then the overflow suffix once `fileCount` reaches
// MaxQDirEntries. nullopt when the route and user names would give an unsafe component.
std::optional<std::string> GetQueueDirectory(std::string_view routeName, std::string_view userName,
                                             unsigned long fileCount,
                                             const SendTime* sendTime = nullptr);

// Creates every missing directory level of `path` up to its last "/". True when the levels
// exist afterwards.
bool CreateDirectoryTree(std::string_view path);

// A name that may become one path component: not empty, at most 255 bytes, no "/" or "\", no
// control characters, and not starting with "." (which would also hide it from every scan).
bool IsSafePathComponent(std::string_view name);

// The SMSGW.INI section of a route: "Modem - " in front unless the name already starts with
// one of the link prefixes, and "[" / "]" written as the four characters \x5B / \x5D.
std::string RouteSectionName(std::string_view route);
// Undoes the bracket escapes of RouteSectionName.
std::string RouteDisplayName(std::string_view section);

}  // namespace msgrelay
