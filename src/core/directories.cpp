/*
 * Builds the gateway's directory paths from four base directories read through acctstore and from
 * [SMSGW] keys read with GatewaySetting, so an edit to SMSGW.INI changes the next path built.
 * Configured turns a key's value into a path ending in "/". GatewayDirectory adds the [SMSGW]
 * lookup to it, and Created also makes the directory on disk. Names from outside must pass
 * IsSafePathComponent before they become a component, and the per-user and queue builders return
 * nullopt when one fails. RouteSectionName and RouteDisplayName convert between a route name and
 * its SMSGW.INI section name.
 */
#include "core/directories.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "acctstore/acctstore.h"
#include "core/ini.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "platform/files.h"

namespace msgrelay {
namespace {

using DirectoryCall = unsigned (*)(char*, unsigned);

// The acctstore call fills a 4096-byte buffer, and the string keeps only the number of characters
// the call reports.
std::string Base(DirectoryCall call) {
    std::array<char, 4096> buffer{};
    const unsigned length = call(buffer.data(), buffer.size());
    return std::string(buffer.data(), length);
}

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

// A configured directory: absolute as written, relative under the program-data directory.
std::string Configured(const std::string& value, std::string_view defaultName) {
    // Relies on ProgramDataDirectory ending in "/". An empty QDir gives that directory + "Q/", and
    // a value of "spool/q" gives that directory + "spool/q/".
    if (value.empty()) {
        return ProgramDataDirectory() + std::string(defaultName) + "/";
    }
    if (value.front() == '/') {
        return WithSlash(value);
    }
    return WithSlash(ProgramDataDirectory() + value);
}

std::string GatewayDirectory(std::string_view key, std::string_view defaultName) {
    return Configured(GatewaySetting(key), defaultName);
}

// The result of CreateDirectoryTree is not checked, so the path is returned whether or not the
// directory could be made.
std::string Created(std::string path) {
    CreateDirectoryTree(path);
    return path;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::string ProgramDataDirectory() {
    return Base(GetProgramDataDirectory);
}
std::string PrivateDataDirectory() {
    return Base(GetPrivateDataDirectory);
}
std::string LogDirectory() {
    return Base(GetLogDirectory);
}
std::string DebugLogDirectory() {
    return Base(GetDebugLogDirectory);
}
std::string RealProgramDirectory() {
    return Base(GetRealProgramDirectory);
}

std::string QueueDirectory() {
    return GatewayDirectory(CoreKey("QDir"), "Q");
}
std::string BulkQueueDirectory() {
    return Created(GatewayDirectory(CoreKey("BulkQDir"), "BULKQ"));
}
std::string InboundSmsDirectory() {
    return GatewayDirectory(CoreKey("SmsInDir"), "SMS-IN");
}
std::string InboundMmsDirectory() {
    return Created(GatewayDirectory(CoreKey("MMSDir"), "MMS-IN"));
}
std::string MmscDataDirectory() {
    return Created(Configured(MmscIniString("MMSC", CoreKey("DataDir")), "MMSCDATA"));
}
std::string PhpDirectory() {
    return GatewayDirectory(CoreKey("PHPDir"), "PHP");
}
std::string MessageIdTrackingDirectory() {
    return Created(GatewayDirectory(CoreKey("MessageIDTrackingDir"), "SMPPData"));
}
std::string StatsDirectory() {
    return Created(ProgramDataDirectory() + "STATS/");
}
// One spelling for the directory that the message-id store also uses by default.
std::string SmppDataDirectory() {
    // Built without a lookup or creation, so it matches MessageIdTrackingDirectory only while
    // MessageIDTrackingDir is empty.
    return ProgramDataDirectory() + "SMPPData/";
}

std::optional<std::string> UserDirectory(std::string_view user) {
    std::string base = GatewayDirectory(CoreKey("UsersDir"), "USERS");
    // An empty name asks for the users directory itself, so it skips the safety check that would
    // reject an empty component.
    if (user.empty()) {
        return base;
    }
    if (!IsSafePathComponent(user)) {
        return std::nullopt;
    }
    return base + std::string(user) + "/";
}

std::optional<std::string> UserQueueDirectory(std::string_view user) {
    // Checked here as well because a configured UsersQDir does not go through UserDirectory.
    if (!IsSafePathComponent(user)) {
        return std::nullopt;
    }
    const std::string configured = GatewaySetting(CoreKey("UsersQDir"));
    if (configured.empty()) {
        auto dir = UserDirectory(user);
        return dir ? std::optional(*dir + "Q/") : std::nullopt;
    }
    // With UsersQDir set, the queue lies outside the user's directory: "/var/uq" and user "u1"
    // give "/var/uq/u1/Q/".
    return Configured(configured, {}) + std::string(user) + "/Q/";
}

std::optional<std::string> UserLogDirectory(std::string_view user) {
    if (!IsSafePathComponent(user)) {
        return std::nullopt;
    }
    const std::string configured = GatewaySetting(CoreKey("UsersLogDir"));
    if (configured.empty()) {
        return UserDirectory(user);
    }
    return Configured(configured, {}) + std::string(user) + "/";
}

std::optional<std::string> GetQueueDirectory(std::string_view routeName, std::string_view userName,
                                             unsigned long fileCount, const SendTime* sendTime) {
    const auto settings = Settings();
    const auto maxEntries = static_cast<unsigned long>(settings->maxQDirEntries);
    std::string path = QueueDirectory();

    if (sendTime != nullptr) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Packs a time into one decimal number ordered like the time itself. For example,
        // 2030-01-02 03:04 becomes 203001020304, so a single comparison tells whether the send
        // time is later than the current minute.
        const auto key = [](long y, long mo, long d, long h, long mi) {
            return (((y * 100 + mo) * 100 + d) * 100 + h) * 100 + mi;
        };
        // Only a send time strictly after the current minute is delayed; a past or current send
        // time goes to the plain queue.
        if (key(sendTime->year, sendTime->month, sendTime->day, sendTime->hour, sendTime->minute) >
            key(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min)) {
            char levels[64];
            snprintf(levels, sizeof levels, "DELAYQ/%04d%02d%02d/%02d%02d/", sendTime->year,
                     sendTime->month, sendTime->day, sendTime->hour, sendTime->minute);
            // If the delay level cannot be created, the message falls back to the undelayed queue
            // directory instead of failing.
            if (CreateDirectoryTree(path + levels)) {
                path += levels;
            }
        }
    }

    const bool localRoute = StartsWithNoCase(routeName, "localuser:");
    // No user, no route other than a local-user one, and a queue not past its limit keep the
    // message in the queue directory itself.
    if (userName.empty() && fileCount <= maxEntries && (routeName.empty() || localRoute)) {
        return path;
    }

    std::string component;
    // A route gets its own level only when useRouteQueues is set. Route "SMPP - a:b" with user
    // "u1" yields "RT_-_SMPP - a-b_-_u1" after the replacement below.
    if (!routeName.empty() && !localRoute && routeName != "~~invalid~~" &&
        settings->useRouteQueues) {
        component = "RT_-_" + std::string(routeName) + "_-_";
    }
    component += userName;
    for (char& c : component) {
        if (c == ':' || c == '/' || c == '\\') {
            c = '-';
        }
    }
    // Each full batch of maxQDirEntries files moves new files to a further directory. With a limit
    // of 1000 and 5000 files, "###0005" is appended, the quotient written in four hex digits.
    if (fileCount >= maxEntries) {
        char overflow[16];
        snprintf(overflow, sizeof overflow, "###%04lX", fileCount / maxEntries);
        component += overflow;
    }
    if (component.empty()) {
        return path;
    }
    // Still needed after the replacement, because a leading ".", a control character or more than
    // 255 bytes would get through it.
    if (!IsSafePathComponent(component)) {
        return std::nullopt;
    }
    return path + component + "/";
}

bool CreateDirectoryTree(std::string_view path) {
    // Only the part before the last "/" is created, so both "a/b/file" and "a/b/" make "a/b". A
    // name with no "/", or with only a leading one, needs nothing.
    const size_t last = path.rfind('/');
    if (last == std::string_view::npos || last == 0) {
        return true;
    }
    return platform::CreateDirectories(std::string(path.substr(0, last)));
}

bool IsSafePathComponent(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string RouteSectionName(std::string_view route) {
    static constexpr std::array<std::string_view, 5> kLinkPrefixes = {
        "SMPP - ", "HTTP - ", "UCP - ", "CIMD - ", "IPModem - "};
    std::string section;
    bool hasPrefix = false;
    for (const auto prefix : kLinkPrefixes) {
        hasPrefix = hasPrefix || StartsWithNoCase(route, prefix);
    }
    if (!hasPrefix) {
        section = "Modem - ";
    }
    section.reserve(section.size() + route.size());
    // Route ids are read for every message a route sends: whole runs are copied at once.
    while (!route.empty()) {
        // Copies the text up to the next bracket in one append, then appends the bracket's escape,
        // so "A[1]" becomes "A\x5B1\x5D".
        const size_t bracket = route.find_first_of("[]");
        section.append(route.substr(0, bracket));
        if (bracket == std::string_view::npos) {
            break;
        }
        section += route[bracket] == '[' ? "\\x5B" : "\\x5D";
        route.remove_prefix(bracket + 1);
    }
    return section;
}

std::string RouteDisplayName(std::string_view section) {
    std::string name;
    for (size_t i = 0; i < section.size(); ++i) {
        const std::string_view rest = section.substr(i);
        // rfind at position 0 tests whether the escape starts the rest of the text; i += 3 plus
        // the loop step skips its four characters. A "Modem - " prefix stays in the name.
        if (rest.rfind("\\x5B", 0) == 0) {
            name += '[';
            i += 3;
        } else if (rest.rfind("\\x5D", 0) == 0) {
            name += ']';
            i += 3;
        } else {
            name += section[i];
        }
    }
    return name;
}

}  // namespace msgrelay
