/*
 * Checks the settings files SMSGW.INI and MMSC.INI the way the gateway reads them and returns each
 * problem as a ConfigProblem of file, line and text. ReadIniLines splits the text into lines;
 * Checker::Walk reports lines the reader ignores and repeated sections or keys, and passes only
 * the first of each to a section callback, which decides what kind of section follows, and an
 * entry callback, which sends keys to CheckKey. CheckSmsgwIni reads the route list from the first
 * [SMSGW] before walking, then checks routes, credentials and settings that depend on each other.
 * CheckSettingsFiles adds file mode and read problems for the data directory.
 */
#include "cli/config_check.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "accounts/local_system.h"
#include "cli/ini_lines.h"
#include "cli/known_settings.h"
#include "cli/near_miss.h"
#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/settings.h"
#include "platform/files.h"
#include "routing/dispatch_rules.h"
#include "routing/links/http/host_port.h"
#include "routing/links/modem/modem_link.h"
#include "routing/links/modem/modem_link_settings.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"

namespace msgrelay::cli {
namespace {

constexpr std::string_view kSmsgwFile = "SMSGW.INI";
constexpr std::string_view kMmscFile = "MMSC.INI";
constexpr std::string_view kSmppClientPrefix = "SMPP - ";

// The cast to unsigned char keeps bytes above 127 valid for std::tolower; the result serves as the
// map key so section and key names compare without case.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because strncasecmp stops after a.size() bytes; the views need not
    // be null-terminated.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool AllDigits(std::string_view text) {
    // Empty text is not digits, so an empty port or number fails.
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool IsPort(std::string_view text) {
    // The digit and length checks come first so std::stoul never sees a sign, a letter or a value
    // beyond its range and cannot throw. Example: "99999" passes both but exceeds 65535, and "0"
    // is below 1.
    return AllDigits(text) && text.size() <= 5 && std::stoul(std::string(text)) >= 1 &&
           std::stoul(std::string(text)) <= 65535;
}

// Why `value` is not of `form`, or nullopt when it is. An empty value always reads as the
// key's default.
std::optional<std::string> FormProblem(SettingForm form, std::string_view value) {
    if (value.empty()) {
        return std::nullopt;
    }
    switch (form) {
        case SettingForm::kText:
            return std::nullopt;
        case SettingForm::kYesNo: {
            // Compared without case, so "YES" and "Off" pass.
            static const char* const kWords[] = {"yes", "no", "true", "false", "on", "off", "1", "0"};
            for (const char* word : kWords) {
                if (EqualNoCase(value, word)) {
                    return std::nullopt;
                }
            }
            return "is not Yes or No";
        }
        case SettingForm::kNumber: {
            std::string_view digits = value;
            // A single sign is allowed; "-" alone leaves no digits and is reported.
            if (digits.front() == '-' || digits.front() == '+') {
                digits.remove_prefix(1);
            }
            return AllDigits(digits) ? std::nullopt
                                     : std::optional<std::string>("is not a whole number");
        }
        case SettingForm::kHex: {
            std::string_view digits = value;
            // The 0x prefix is stripped only with at least one character after it, so "0x" alone
            // keeps its 'x' and is reported, while "0x1F" and "1F" pass.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                digits.remove_prefix(2);
            }
            for (const char c : digits) {
                if (!std::isxdigit(static_cast<unsigned char>(c))) {
                    return "is not a hexadecimal number";
                }
            }
            return std::nullopt;
        }
        case SettingForm::kPortPair: {
            const size_t colon = value.find(':');
            const std::string_view local = value.substr(0, colon);
            // Only the local part may be "0": "0:2775" passes, "2775:0" fails because the remote
            // must be 1 to 65535, and a value without ':' is the local port alone.
            const bool localOk = local == "0" || IsPort(local);
            const bool remoteOk = colon == std::string_view::npos || IsPort(value.substr(colon + 1));
            return localOk && remoteOk
                       ? std::nullopt
                       : std::optional<std::string>("is not a port (1-65535) or local:remote ports");
        }
        case SettingForm::kRouteId: {
            const LinkType type = LinkTypeOf(value);
            // Only SMPP, UCP, CIMD and IP modem ids carry a host and port; any other kind of route
            // id is accepted as text.
            if (type != LinkType::kSmpp && type != LinkType::kUcp && type != LinkType::kCimd &&
                type != LinkType::kIpModem) {
                return std::nullopt;
            }
            const RouteAddress address = SplitRouteAddress(value);
            const size_t colon = address.rest.find(':');
            // When address.rest has no ':' the port is empty, and the check below fails.
            std::string_view port =
                colon == std::string::npos ? std::string_view() : std::string_view(address.rest).substr(colon + 1);
            port = port.substr(0, port.find('#'));  // "host:port#2": a second link to one SMSC
            if (address.host.empty() || !IsPort(port)) {
                return "does not end in host:port (a port from 1 to 65535)";
            }
            return std::nullopt;
        }
    }
    // Reached only for a form value outside the enum.
    return std::nullopt;
}

// Route keys whose values the gateway cuts down to a limit of its own.
struct CappedKey {
    std::string_view key;
    long cap;
    std::string_view what;  // what the route does at the cap
};
// Only these keys are capped, and the limits come from routing's constants, so the message always
// quotes whatever those hold.
constexpr CappedKey kCappedKeys[] = {
    {"TransmitterCount", routing::kMaxConnectionsPerRoute, "transmitter connections"},
    {"ReceiverCount", routing::kMaxConnectionsPerRoute, "receiver connections"},
    {"WindowSize", routing::kMaxWindowSize, "submissions outstanding"},
};

// Why a well-formed value will not be used as written, or nullopt.
std::optional<std::string> CapProblem(std::string_view key, std::string_view value) {
    for (const CappedKey& capped : kCappedKeys) {
        // Called only after FormProblem accepts the value, so the value is a whole number or
        // empty; key names compare without case.
        if (EqualNoCase(key, capped.key) && ParseNumberSetting(value) > capped.cap) {
            const std::string cap = std::to_string(capped.cap);
            return "is above the limit of " + cap + "; the route uses " + cap + " " +
                   std::string(capped.what);
        }
    }
    return std::nullopt;
}

// Why a value of an address key cannot be used as written, or nullopt.
std::optional<std::string> AddressProblem(std::string_view key, std::string_view value) {
    if (value.empty()) {
        return std::nullopt;
    }
    if (EqualNoCase(key, "HTTPProxy") && !routing::http_link::ParseHostPort(value, 80)) {
        return "is not host[:port] (a port from 1 to 65535): the route sends nothing until it is";
    }
    if (EqualNoCase(key, "BindIP") && !routing::http_link::IsIpAddress(value)) {
        return "is not an IP address: the route's connections cannot be made from it";
    }
    return std::nullopt;
}

const char* PlaceWords(SettingPlace place) {
    switch (place) {
        case kInGateway:
            return "[SMSGW]";
        case kInRoute:
            return "a route's section";
        case kInSmpp:
            return "[SMPP]";
        case kInSmppClient:
            return "an SMPP client's section";
        case kInMmsc:
            return "[MMSC]";
        case kInIpRestrictions:
            return "[IPRestrictions]";
    }
    // Reached only for a place outside the switch's cases.
    return "this section";
}

// Collects the problems of one file. file_ is a view, so the text it refers to must outlive the
// Checker; both callers pass the file-name constants above.
class Checker {
public:
    explicit Checker(std::string_view file) : file_(file) {}

    void Add(unsigned line, std::string text) {
        problems_.push_back(ConfigProblem{std::string(file_), line, std::move(text)});
    }

    // Lines the reader ignores, repeated sections and keys; calls `entry` for every entry that
    // the reader will see (the first of its key in the first of its section).
    template <typename SectionFn, typename EntryFn>
    void Walk(const std::vector<IniLine>& lines, SectionFn section, EntryFn entry) {
        std::map<std::string, unsigned> sectionLines;  // lower-case name -> header line
        std::map<std::string, unsigned> keyLines;      // of the current section
        // While set, every entry belongs to a repeated section and is dropped without further
        // reports, since the reader never sees it.
        bool repeatedSection = false;
        for (const IniLine& line : lines) {
            switch (line.kind) {
                case IniLine::Kind::kBlank:
                case IniLine::Kind::kComment:
                    break;
                case IniLine::Kind::kBadHeader:
                    Add(line.number, "section header '" + line.text + "' has no closing ']'");
                    break;
                case IniLine::Kind::kOutsideSection:
                    Add(line.number, "'" + line.text + "' is outside any section and is ignored");
                    break;
                case IniLine::Kind::kNoEquals:
                    Add(line.number, "'" + line.text + "' in [" + line.section +
                                         "] has no '=' and is ignored");
                    break;
                case IniLine::Kind::kSection: {
                    // Key repetition is per section, so the key map restarts at every header,
                    // repeated or not.
                    keyLines.clear();
                    const auto [it, added] = sectionLines.emplace(Lower(line.section), line.number);
                    repeatedSection = !added;
                    if (repeatedSection) {
                        Add(line.number, "section [" + line.section +
                                             "] is repeated; only the one on line " +
                                             std::to_string(it->second) + " is read");
                    } else {
                        section(line);
                    }
                    break;
                }
                case IniLine::Kind::kEntry: {
                    if (repeatedSection) {
                        break;
                    }
                    const auto [it, added] = keyLines.emplace(Lower(line.key), line.number);
                    // The first occurrence is the one the reader uses, so a later duplicate is
                    // reported against its line and not passed to entry.
                    if (!added) {
                        Add(line.number, "key " + line.key + " in [" + line.section +
                                             "] is repeated; only line " +
                                             std::to_string(it->second) + " is read");
                    } else {
                        entry(line);
                    }
                    break;
                }
            }
        }
    }

    // A key in a section of kind `place`: known, with a value of its form.
    void CheckKey(const IniLine& line, SettingPlace place) {
        // An unknown key gets at most one hint: a close spelling among this place's keys wins over
        // the same key belonging to another kind of section.
        const auto key = FindKnownKey(line.key, place);
        if (!key) {
            std::string text = "unknown key " + line.key + " in [" + line.section + "]";
            if (const auto near = NearestName(line.key, KnownKeyNames(place))) {
                text += " (did you mean " + *near + "?)";
            } else if (const auto elsewhere = Elsewhere(line.key, place)) {
                text += " (" + line.key + " belongs in " + PlaceWords(*elsewhere) + ")";
            }
            Add(line.number, text);
            return;
        }
        // The checks run in order and stop at the first problem; cap and address checks apply only
        // in [SMSGW] and route sections.
        std::optional<std::string> problem = FormProblem(key->form, line.value);
        if (!problem && (place == kInRoute || place == kInGateway)) {
            problem = CapProblem(line.key, line.value);
        }
        if (!problem && (place == kInRoute || place == kInGateway)) {
            problem = AddressProblem(line.key, line.value);
        }
        if (problem) {
            Add(line.number, line.key + "=" + line.value + " in [" + line.section + "] " + *problem);
        }
    }

    // Moves the problems out, leaving the Checker's list moved-from; both callers take it as their
    // last step.
    std::vector<ConfigProblem> Take() { return std::move(problems_); }

private:
    static std::optional<SettingPlace> Elsewhere(std::string_view name, SettingPlace place) {
        // The first other place that knows the key is returned, in the order route, gateway, SMPP,
        // MMSC; SMPP client and IP-restriction sections are not searched.
        for (const SettingPlace other : {kInRoute, kInGateway, kInSmpp, kInMmsc}) {
            if (other != place && FindKnownKey(name, other)) {
                return other;
            }
        }
        return std::nullopt;
    }

    std::string_view file_;
    std::vector<ConfigProblem> problems_;
};

// An [SDKLink] value names the server of its recipient's messages as host:port.
void CheckSdkLinkServers(Checker& checker, const std::vector<IniLine>& lines) {
    // Scans the raw lines rather than going through Walk, and skips empty values; ParseHostPort
    // gets 0 as its second argument here, against 80 for HTTPProxy.
    for (const IniLine& line : lines) {
        if (line.kind == IniLine::Kind::kEntry && EqualNoCase(line.section, kSdkLinkSection) &&
            !line.value.empty() && !routing::http_link::ParseHostPort(line.value, 0)) {
            checker.Add(line.number, line.key + "=" + line.value + " in [" + line.section +
                                         "] is not host:port: messages to " + line.key +
                                         " cannot be delivered");
        }
    }
}

// A route named in [SMSGW]: its id (the value), the line of its key, and the key itself, such as
// Modem2.
struct RouteEntry {
    std::string id;
    unsigned line = 0;
    std::string key;
};

// What makes received messages wait for the inbound threads, which run only while ReceiveSMS
// is on: two-way commands, accounts that receive (their receipts are ".rec" files those threads
// deliver), and receipt URLs. Each is reported once, where it is set.
void CheckInboundNeedsReceiveSms(Checker& checker, const std::vector<IniLine>& lines,
                                 const std::vector<std::string>& receivingAccounts) {
    std::string receiveSms;
    bool inFirstGateway = false;
    bool seenGateway = false;
    std::vector<const IniLine*> needs;  // the first line of each kind that needs it
    bool command = false, routing = false, receiptUrl = false;
    for (const IniLine& line : lines) {
        if (line.kind == IniLine::Kind::kSection) {
            // Only the first [SMSGW] counts; a later section of that name turns inFirstGateway off
            // again.
            inFirstGateway = !seenGateway && EqualNoCase(line.section, "SMSGW");
            seenGateway = seenGateway || inFirstGateway;
            continue;
        }
        // Empty values set nothing, so they neither need ReceiveSMS nor set it.
        if (line.kind != IniLine::Kind::kEntry || line.value.empty()) {
            continue;
        }
        if (inFirstGateway && EqualNoCase(line.key, "ReceiveSMS")) {
            receiveSms = line.value;
        } else if (inFirstGateway && EqualNoCase(line.key, "ReceiveSMSCommand1") && !command) {
            command = true;
            needs.push_back(&line);
        } else if (EqualNoCase(line.section, "Inbound SMS Routing") && !routing) {
            routing = true;
            needs.push_back(&line);
        } else if (EqualNoCase(line.section, "ReceiptURL") && !receiptUrl) {
            receiptUrl = true;
            needs.push_back(&line);
        }
    }
    if (IsTrueSetting(receiveSms)) {
        return;
    }
    const std::string off =
        " while ReceiveSMS is off ([SMSGW]): received messages and receipts wait in SMS-IN "
        "until ReceiveSMS=Yes";
    for (const IniLine* line : needs) {
        checker.Add(line->number, line->key + " in [" + line->section + "] is set" + off);
    }
    if (!receivingAccounts.empty()) {
        std::string names;
        for (const std::string& account : receivingAccounts) {
            names += (names.empty() ? "" : ", ") + account;
        }
        checker.Add(0, "account" + std::string(receivingAccounts.size() == 1 ? " " : "s ") +
                           names + (receivingAccounts.size() == 1 ? " receives" : " receive") +
                           " messages" + off);
    }
}

// An inbound recipient in international form carries "+", so a pattern that starts with a
// digit matches national numbers and short codes only. A short exact number is a short code
// and fine; a wildcard or a long number is most likely meant to take international recipients.
void CheckInboundRoutingPatterns(Checker& checker, const std::vector<IniLine>& lines) {
    for (const IniLine& line : lines) {
        if (line.kind != IniLine::Kind::kEntry ||
            !EqualNoCase(line.section, "Inbound SMS Routing")) {
            continue;
        }
        std::string_view rest = line.value;
        // Each comma-separated pattern is trimmed of spaces and tabs before it is judged.
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string_view pattern = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            while (!pattern.empty() && (pattern.front() == ' ' || pattern.front() == '\t')) {
                pattern.remove_prefix(1);
            }
            while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t')) {
                pattern.remove_suffix(1);
            }
            std::string_view digits = pattern;
            // A leading '!' is set aside so the suggested form puts '+' after it: "!4470*" becomes
            // "!+4470*".
            if (!digits.empty() && digits.front() == '!') {
                digits.remove_prefix(1);
            }
            // Patterns that start with '+', a letter or a wildcard are left alone.
            if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
                continue;
            }
            const bool wildcard = digits.find_first_of("*?") != std::string_view::npos;
            // Up to six digits without a wildcard count as a short code: "12345" passes, while
            // "1234567" and "44*" are reported.
            if (!wildcard && digits.size() <= 6) {
                continue;
            }
            checker.Add(line.number,
                        "pattern " + std::string(pattern) + " of " + line.key +
                            " in [Inbound SMS Routing] starts with a digit: it never matches an "
                            "international recipient, which carries \"+\" (write " +
                            std::string(pattern.substr(0, pattern.size() - digits.size())) + "+" +
                            std::string(digits) + " for those)");
        }
    }
}

// A modem route's device: there is no TAPI on this system, and a device path must exist and be
// open to the gateway's user for reading and writing (the dialout group, usually).
void CheckModemDevice(Checker& checker, unsigned line, const std::string& routeId) {
    // Only GSM modem routes name a device; every other route is skipped.
    if (LinkTypeOf(routeId) != LinkType::kGsmModem) {
        return;
    }
    // A TAPI route is reported and not looked up as a path.
    if (routing::modem_link::AccessOf(routeId) == routing::modem_link::ModemAccess::kTapi) {
        checker.Add(line, routing::modem_link::TapiUnavailableText(routeId));
        return;
    }
    const std::string device(StripModemPrefix(routeId));
    // access() checks with the real user and group of the process running this check, which may
    // differ from the gateway's.
    if (access(device.c_str(), F_OK) != 0) {
        checker.Add(line, "modem device " + device + " does not exist");
    } else if (access(device.c_str(), R_OK | W_OK) != 0) {
        checker.Add(line, "modem device " + device +
                              " cannot be opened for reading and writing by this user (is it in "
                              "the device's group, such as dialout?)");
    }
}

}  // namespace

std::string ConfigProblem::Describe() const {
    return file + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": " + text;
}

std::vector<ConfigProblem> CheckSmsgwIni(std::string_view text) {
    // Checks without any receiving accounts, so no account-based ReceiveSMS problem can arise.
    return CheckSmsgwIni(text, {});
}

std::vector<ConfigProblem> CheckSmsgwIni(std::string_view text,
                                         const std::vector<std::string>& receivingAccounts) {
    const std::vector<IniLine> lines = ReadIniLines(text);
    Checker checker(kSmsgwFile);

    // The route list and the section each route reads, from the first [SMSGW].
    std::vector<RouteEntry> routes;
    std::map<std::string, std::string> entriesOfGateway;  // lower-case key -> value
    std::map<std::string, const RouteEntry*> routeSections;
    {
        // first turns false once the first [SMSGW] is entered, so later [SMSGW] sections add no
        // keys or routes; seen keeps only the first of each key, as Walk does.
        bool first = true;
        bool inGateway = false;
        std::set<std::string> seen;
        for (const IniLine& line : lines) {
            if (line.kind == IniLine::Kind::kSection) {
                inGateway = first && EqualNoCase(line.section, "SMSGW");
                first = first && !inGateway;
            } else if (line.kind == IniLine::Kind::kEntry && inGateway &&
                       seen.insert(Lower(line.key)).second) {
                entriesOfGateway[Lower(line.key)] = line.value;
                const auto key = FindKnownKey(line.key, kInGateway);
                // A route is any known gateway key whose form is a route id and whose value is not
                // empty; the section it reads is named after that id.
                if (key && key->form == SettingForm::kRouteId && !line.value.empty()) {
                    routes.push_back(RouteEntry{line.value, line.number, line.key});
                }
            }
        }
        for (const RouteEntry& route : routes) {
            // The pointers point into routes, which is not changed after this, so they stay valid.
            routeSections[Lower(RouteSectionOf(route.id))] = &route;
        }
    }
    // The SDK link virtual SMSC is no ModemN route, but it reads its id's section like one.
    const RouteEntry virtualSmsc{std::string(kSdkLinkVirtualRoute), 0, ""};
    // With SDKLinkEnabled true the virtual route's section also counts as a route section;
    // virtualSmsc is a local that lives until the function returns, as its stored pointer
    // requires.
    if (IsTrueSetting(entriesOfGateway["sdklinkenabled"])) {
        routeSections[Lower(RouteSectionOf(virtualSmsc.id))] = &virtualSmsc;
    }
    // Routing reads Modem1, Modem2, ... up to the first empty one.
    for (const RouteEntry& route : routes) {
        // The key is taken as "Modem" followed by its number, substr(5) skipping those five
        // letters: Modem3 set while Modem2 is empty or absent is reported at Modem3's line, and
        // Modem1 is never reported.
        const unsigned number = static_cast<unsigned>(std::stoul(route.key.substr(5)));
        // operator[] inserts an empty value for a missing key, which then counts as empty.
        if (number > 1 && entriesOfGateway["modem" + std::to_string(number - 1)].empty()) {
            checker.Add(route.line, route.key + " follows an empty or missing Modem" +
                                        std::to_string(number - 1) +
                                        ": route selection stops there and never sees this route");
        }
    }

    std::map<std::string, unsigned> sectionHeaders;  // lower-case name -> line
    std::map<std::string, std::map<std::string, std::string>> sectionValues;
    // place and checkKeys are set by each section callback and read by the entry callbacks that
    // follow it.
    SettingPlace place = kInGateway;
    bool checkKeys = false;
    unsigned firstBlockedLine = 0;  // Blocked1 of [IPRestrictions]
    checker.Walk(
        lines,
        [&](const IniLine& header) {
            const std::string lower = Lower(header.section);
            sectionHeaders[lower] = header.number;
            checkKeys = true;
            // Order decides overlapping names: the fixed sections first, then route sections, list
            // sections, and SMPP client sections by their "SMPP - " prefix; any other section is
            // reported as unread.
            if (lower == "smsgw") {
                place = kInGateway;
            } else if (lower == "smpp") {
                place = kInSmpp;
            } else if (lower == "iprestrictions") {
                place = kInIpRestrictions;
            } else if (routeSections.count(lower) != 0) {
                place = kInRoute;
            } else if (IsListSection(header.section, false)) {
                checkKeys = false;
            } else if (lower.starts_with(Lower(kSmppClientPrefix))) {
                // No route reads it; the SMPP server reads a client account's section.
                place = kInSmppClient;
            } else {
                checkKeys = false;
                std::string problem = "section [" + header.section + "] is not read by the gateway";
                // Close spellings are sought only among [SMSGW], [SMPP] and the route sections;
                // when none is close, the hint says how route sections are named instead.
                std::vector<std::string> names = {"SMSGW", "SMPP"};
                for (const RouteEntry& route : routes) {
                    names.push_back(RouteSectionOf(route.id));
                }
                std::vector<std::string_view> views(names.begin(), names.end());
                if (const auto near = NearestName(header.section, views)) {
                    problem += " (did you mean [" + *near + "]?)";
                } else {
                    problem += " (a route's section is named by a ModemN key of [SMSGW])";
                }
                checker.Add(header.number, problem);
            }
        },
        [&](const IniLine& line) {
            // Walk passes only the first of each section and key, so these are the values the
            // reader uses.
            sectionValues[Lower(line.section)][Lower(line.key)] = line.value;
            // Only a non-empty Blocked1 marks the block list as in use.
            if (firstBlockedLine == 0 && Lower(line.section) == "iprestrictions" &&
                Lower(line.key) == "blocked1" && !line.value.empty()) {
                firstBlockedLine = line.number;
            }
            if (checkKeys) {
                checker.CheckKey(line, place);
            }
        });

    // A block list alone does not open the web server: without WebAuth it answers loopback
    // peers only until an address is allowed.
    if (firstBlockedLine != 0 && sectionValues["iprestrictions"]["allowed1"].empty() &&
        !IsTrueSetting(entriesOfGateway["webauth"])) {
        checker.Add(firstBlockedLine,
                    "[IPRestrictions] blocks addresses but allows none, and WebAuth is off: the "
                    "web server answers loopback addresses only (127.0.0.0/8) until Allowed1 "
                    "lists an address or WebAuth is on");
    }

    // Every route has its section; an SMPP route logs in with a user name and a password (its
    // own, or the [SMSGW] fallback).
    for (const RouteEntry& route : routes) {
        // Device checks run for every route, even one whose section is missing.
        CheckModemDevice(checker, route.line, route.id);
        const std::string section = RouteSectionOf(route.id);
        const auto header = sectionHeaders.find(Lower(section));
        if (header == sectionHeaders.end()) {
            // Only SMPP routes get the credential hint; their credentials are checked below only
            // when the section exists.
            checker.Add(route.line, route.key + "=" + route.id + " has no section [" + section +
                                        "]" +
                                        (LinkTypeOf(route.id) == LinkType::kSmpp
                                             ? ": it would bind without a user name and password"
                                             : ""));
            continue;
        }
        if (LinkTypeOf(route.id) != LinkType::kSmpp) {
            continue;
        }
        const auto& values = sectionValues[Lower(section)];
        // A credential is missing when the route's own value is absent or empty and [SMSGW] has
        // none either; it is reported at the section's header line.
        for (const char* credential : {"UserName", "Password"}) {
            const auto own = values.find(Lower(credential));
            if ((own == values.end() || own->second.empty()) &&
                entriesOfGateway[Lower(credential)].empty()) {
                checker.Add(header->second, "SMPP route [" + section + "] has no " + credential);
            }
        }
    }
    // These three scan the raw lines after the walk, so their problems follow all those above.
    CheckInboundNeedsReceiveSms(checker, lines, receivingAccounts);
    CheckInboundRoutingPatterns(checker, lines);
    CheckSdkLinkServers(checker, lines);
    return checker.Take();
}

std::vector<ConfigProblem> CheckMmscIni(std::string_view text) {
    Checker checker(kMmscFile);
    bool checkKeys = false;
    checker.Walk(
        ReadIniLines(text),
        [&](const IniLine& header) {
            // Only [MMSC] keys are checked; list sections pass unreported, judged with true as
            // IsListSection's second argument where SMSGW.INI passes false.
            checkKeys = EqualNoCase(header.section, "MMSC");
            if (!checkKeys && !IsListSection(header.section, true)) {
                checker.Add(header.number,
                            "section [" + header.section + "] is not read by the gateway");
            }
        },
        [&](const IniLine& line) {
            if (checkKeys) {
                checker.CheckKey(line, kInMmsc);
            }
        });
    return checker.Take();
}

std::vector<std::string> ReceivingAccounts() {
    std::vector<std::string> names;
    SmsUserFile* users = nullptr;
    // A zero return means the user file could not be opened; the list is then empty and no account
    // is reported.
    if (SMSOpenUserFile(&users, SMS_USERFILE_READ) == 0) {
        return names;
    }
    SmsUserRecord record{};
    // Records are read by index until SMSGetUserRecord returns 0.
    for (unsigned index = 0; SMSGetUserRecord(users, index, &record) != 0; ++index) {
        if (record.receiveMessages != 0) {
            names.emplace_back(record.name);
        }
    }
    SMSCloseUserFile(users);
    return names;
}

std::vector<ConfigProblem> CheckSettingsFiles(const std::string& dataDirectory) {
    std::vector<ConfigProblem> problems;
    // Read once, before the loop, and captured by reference by the SMSGW.INI check.
    const std::vector<std::string> receiving = ReceivingAccounts();
    const struct {
        std::string_view name;
        std::function<std::vector<ConfigProblem>(std::string_view)> check;
    } kFiles[] = {
        {kSmsgwFile, [&](std::string_view text) { return CheckSmsgwIni(text, receiving); }},
        {kMmscFile, CheckMmscIni}};
    for (const auto& file : kFiles) {
        // The name is appended directly, so dataDirectory must end with a separator.
        const std::string path = dataDirectory + std::string(file.name);
        struct stat info {};
        // A file that cannot be stat'ed, such as a missing one, is skipped without a problem.
        if (stat(path.c_str(), &info) != 0) {
            continue;
        }
        // Any group or other permission bit counts: mode 0644 is reported as "0644", 0600 passes,
        // and the content checks still run after this problem.
        if ((info.st_mode & 077) != 0) {
            char mode[8];
            // Eight bytes hold the four octal digits of the masked mode and the terminator.
            snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            problems.push_back(ConfigProblem{
                std::string(file.name), 0,
                std::string("other accounts may read it (mode ") + mode +
                    "); SMSC passwords belong to the gateway's account alone: chmod 600 " + path});
        }
        const auto text = platform::ReadWholeFile(path);
        if (!text) {
            // An unreadable file gets one whole-file problem and no content checks.
            problems.push_back(ConfigProblem{std::string(file.name), 0, "cannot be read"});
            continue;
        }
        for (ConfigProblem& problem : file.check(*text)) {
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

std::vector<ConfigProblem> CheckSettingsWarnings(const std::string& dataDirectory) {
    std::vector<ConfigProblem> warnings;
    // LocalSystemPassword as the gateway reads it: the first key of the first [SMSGW].
    std::optional<std::string> localSystemPassword;
    // Stays 0 when the key is not found, so the warning then carries no line number.
    unsigned line = 0;
    // A missing or unreadable file leaves the password nullopt, which LocalSystemPasswordWarning
    // receives as it is.
    if (const auto text = platform::ReadWholeFile(dataDirectory + std::string(kSmsgwFile))) {
        bool first = true;
        bool inGateway = false;
        for (const IniLine& entry : ReadIniLines(*text)) {
            if (entry.kind == IniLine::Kind::kSection) {
                inGateway = first && EqualNoCase(entry.section, "SMSGW");
                first = first && !inGateway;
            } else if (entry.kind == IniLine::Kind::kEntry && inGateway && !localSystemPassword &&
                       EqualNoCase(entry.key, "LocalSystemPassword")) {
                localSystemPassword = entry.value;
                line = entry.number;
            }
        }
    }
    // An empty text from LocalSystemPasswordWarning means there is nothing to warn about.
    if (std::string text = accounts::LocalSystemPasswordWarning(localSystemPassword);
        !text.empty()) {
        warnings.push_back(ConfigProblem{std::string(kSmsgwFile), line, std::move(text)});
    }
    return warnings;
}

}  // namespace msgrelay::cli
