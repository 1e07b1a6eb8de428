#include "cli/config_check.h"

#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>

#include "cli/ini_lines.h"
#include "cli/known_settings.h"
#include "cli/near_miss.h"
#include "core/directories.h"
#include "core/settings.h"
#include "platform/files.h"
#include "routing/route_list.h"

namespace msgrelay::cli {
namespace {

constexpr std::string_view kSmsgwFile = "SMSGW.INI";
constexpr std::string_view kMmscFile = "MMSC.INI";
constexpr std::string_view kSmppClientPrefix = "SMPP - ";

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool AllDigits(std::string_view text) {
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
            if (digits.front() == '-' || digits.front() == '+') {
                digits.remove_prefix(1);
            }
            return AllDigits(digits) ? std::nullopt
                                     : std::optional<std::string>("is not a whole number");
        }
        case SettingForm::kHex: {
            std::string_view digits = value;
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
            const bool localOk = local == "0" || IsPort(local);
            const bool remoteOk = colon == std::string_view::npos || IsPort(value.substr(colon + 1));
            return localOk && remoteOk
                       ? std::nullopt
                       : std::optional<std::string>("is not a port (1-65535) or local:remote ports");
        }
        case SettingForm::kRouteId: {
            const LinkType type = LinkTypeOf(value);
            if (type != LinkType::kSmpp && type != LinkType::kUcp && type != LinkType::kCimd &&
                type != LinkType::kIpModem) {
                return std::nullopt;
            }
            const RouteAddress address = SplitRouteAddress(value);
            const size_t colon = address.rest.find(':');
            std::string_view port =
                colon == std::string::npos ? std::string_view() : std::string_view(address.rest).substr(colon + 1);
            port = port.substr(0, port.find('#'));  // "host:port#2": a second link to one SMSC
            if (address.host.empty() || !IsPort(port)) {
                return "does not end in host:port (a port from 1 to 65535)";
            }
            return std::nullopt;
        }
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
    return "this section";
}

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
        if (const auto problem = FormProblem(key->form, line.value)) {
            Add(line.number, line.key + "=" + line.value + " in [" + line.section + "] " + *problem);
        }
    }

    std::vector<ConfigProblem> Take() { return std::move(problems_); }

private:
    static std::optional<SettingPlace> Elsewhere(std::string_view name, SettingPlace place) {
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

struct RouteEntry {
    std::string id;
    unsigned line = 0;
    std::string key;
};

}  // namespace

std::string ConfigProblem::Describe() const {
    return file + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": " + text;
}

std::vector<ConfigProblem> CheckSmsgwIni(std::string_view text) {
    const std::vector<IniLine> lines = ReadIniLines(text);
    Checker checker(kSmsgwFile);

    // The route list and the section each route reads, from the first [SMSGW].
    std::vector<RouteEntry> routes;
    std::map<std::string, std::string> entriesOfGateway;  // lower-case key -> value
    std::map<std::string, const RouteEntry*> routeSections;
    {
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
                if (key && key->form == SettingForm::kRouteId && !line.value.empty()) {
                    routes.push_back(RouteEntry{line.value, line.number, line.key});
                }
            }
        }
        for (const RouteEntry& route : routes) {
            routeSections[Lower(RouteSectionOf(route.id))] = &route;
        }
    }
    // Routing reads Modem1, Modem2, ... up to the first empty one.
    for (const RouteEntry& route : routes) {
        const unsigned number = static_cast<unsigned>(std::stoul(route.key.substr(5)));
        if (number > 1 && entriesOfGateway["modem" + std::to_string(number - 1)].empty()) {
            checker.Add(route.line, route.key + " follows an empty or missing Modem" +
                                        std::to_string(number - 1) +
                                        ": route selection stops there and never sees this route");
        }
    }

    std::map<std::string, unsigned> sectionHeaders;  // lower-case name -> line
    std::map<std::string, std::map<std::string, std::string>> sectionValues;
    SettingPlace place = kInGateway;
    bool checkKeys = false;
    unsigned firstBlockedLine = 0;  // Blocked1 of [IPRestrictions]
    checker.Walk(
        lines,
        [&](const IniLine& header) {
            const std::string lower = Lower(header.section);
            sectionHeaders[lower] = header.number;
            checkKeys = true;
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
            sectionValues[Lower(line.section)][Lower(line.key)] = line.value;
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
        const std::string section = RouteSectionOf(route.id);
        const auto header = sectionHeaders.find(Lower(section));
        if (header == sectionHeaders.end()) {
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
        for (const char* credential : {"UserName", "Password"}) {
            const auto own = values.find(Lower(credential));
            if ((own == values.end() || own->second.empty()) &&
                entriesOfGateway[Lower(credential)].empty()) {
                checker.Add(header->second, "SMPP route [" + section + "] has no " + credential);
            }
        }
    }
    return checker.Take();
}

std::vector<ConfigProblem> CheckMmscIni(std::string_view text) {
    Checker checker(kMmscFile);
    bool checkKeys = false;
    checker.Walk(
        ReadIniLines(text),
        [&](const IniLine& header) {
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

std::vector<ConfigProblem> CheckSettingsFiles(const std::string& dataDirectory) {
    std::vector<ConfigProblem> problems;
    const struct {
        std::string_view name;
        std::vector<ConfigProblem> (*check)(std::string_view);
    } kFiles[] = {{kSmsgwFile, CheckSmsgwIni}, {kMmscFile, CheckMmscIni}};
    for (const auto& file : kFiles) {
        const std::string path = dataDirectory + std::string(file.name);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            continue;
        }
        if ((info.st_mode & 077) != 0) {
            char mode[8];
            snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            problems.push_back(ConfigProblem{
                std::string(file.name), 0,
                std::string("other accounts may read it (mode ") + mode +
                    "); SMSC passwords belong to the gateway's account alone: chmod 600 " + path});
        }
        const auto text = platform::ReadWholeFile(path);
        if (!text) {
            problems.push_back(ConfigProblem{std::string(file.name), 0, "cannot be read"});
            continue;
        }
        for (ConfigProblem& problem : file.check(*text)) {
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

}  // namespace msgrelay::cli
