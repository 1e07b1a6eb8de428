/*
 * Writes the start-up lines through Say, which sends each line to the debug log while debugging is
 * on and otherwise writes "msgrelay: <text>" to standard error. Each report reads its state at the
 * moment of the call: the directories, the settings checks, the route list, the listener slots,
 * the web server notice and the process id.
 */
#include "app/startup_report.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/config_check.h"
#include "cli/route_kinds.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/instance_section.h"
#include "routing/route_list.h"
#include "servers/http/http_server.h"

namespace msgrelay::app {
namespace {

constexpr std::string_view kSource = "msgrelay";

}  // namespace

void Say(std::string_view text) {
    // With debugging on, nothing is written to standard error here.
    if (DebugEnabled()) {
        DebugLog(kSource, text);
        return;
    }
    // The whole line is built first and written with a single fputs call.
    const std::string line = std::string(kSource) + ": " + std::string(text) + "\n";
    fputs(line.c_str(), stderr);
}

void ReportStart() {
    Say(kProductBanner);
    Say("data directory " + ProgramDataDirectory() + " (SMSGW.INI, MMSC.INI, queues, logs)");
    // A directory is named only when it differs from the data directory.
    if (PrivateDataDirectory() != ProgramDataDirectory()) {
        Say("private directory " + PrivateDataDirectory());
    }
    if (LogDirectory() != ProgramDataDirectory()) {
        Say("activity log directory " + LogDirectory());
    }
    if (DebugLogDirectory() != ProgramDataDirectory()) {
        Say("debug log directory " + DebugLogDirectory());
    }
}

void ReportSettingsWarnings() {
    // Both file problems and plain warnings print as warnings; neither stops start-up.
    for (const cli::ConfigProblem& problem : cli::CheckSettingsFiles(ProgramDataDirectory())) {
        Say("warning: " + problem.Describe());
    }
    for (const cli::ConfigProblem& warning : cli::CheckSettingsWarnings(ProgramDataDirectory())) {
        Say("warning: " + warning.Describe());
    }
}

void ReportRoutes() {
    const auto routes = ListRoutes();
    if (routes.empty()) {
        Say("no routes: messages stay queued until a ModemN key of [SMSGW] names an SMSC");
        return;
    }
    // The number shown is the route's position in the list plus one.
    for (size_t i = 0; i < routes.size(); ++i) {
        Say("route Modem" + std::to_string(i + 1) + ": " + routes[i] + " (" +
            cli::LinkKindName(routes[i]) + ")");
    }
}

void ReportListeners(const ListenerSlots& listeners) {
    static const struct {
        ListenerSlots::Slot slot;
        const char* name;
    } kListeners[] = {
        {ListenerSlots::kHttp, "HTTP"},
        {ListenerSlots::kHttps, "HTTPS"},
        {ListenerSlots::kSmpp, "SMPP"},
        {ListenerSlots::kSmppTls, "SMPP over TLS"},
    };
    bool any = false;
    for (const auto& listener : kListeners) {
        // Only slots that hold a socket are listed, with the port read back from the socket
        // itself.
        if (listeners.Socket(listener.slot) >= 0) {
            Say(std::string("listening for ") + listener.name + " on port " +
                std::to_string(listeners.Port(listener.slot)));
            any = true;
        }
    }
    if (!any) {
        Say("no listeners: this build takes messages from the queue directory and "
            "`msgrelay send` only");
    }
}

void ReportWebServerReach() {
    // An empty notice prints nothing.
    if (const std::string notice = http::LoopbackOnlyNotice(); !notice.empty()) {
        Say(notice);
    }
}

void ReportReady() {
    Say("ready, pid " + std::to_string(getpid()) + ", instance " +
        platform::InstanceSectionName() + "; stop with SIGTERM or `msgrelay stop`");
}

}  // namespace msgrelay::app
