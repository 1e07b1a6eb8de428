/*
 * Runs administrator commands that the configuration names. A requested name that is a key of the
 * admin commands section names a program. That program runs with arguments split from the
 * request's CmdLine and with its stdin taken from StdIn. Input and output pass through unlinked
 * private scratch files, with stdout and stderr together in one file. The run ends when the
 * program exits, when its timeout passes or when the gateway stops. The first kilobyte of output
 * chooses the content type, and the whole file is sent with its size. The return value is false
 * only when the name is not a command.
 */
#include "admin/admin_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "admin/admin_answers.h"
#include "admin/setting_keys.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "core/text_case.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "servers/http/request_parameters.h"
#include "servers/http/response_counts.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "ProcessAdminRequest";
constexpr size_t kMaxCommandLine = 2048;
constexpr size_t kSniffBytes = 1024;
constexpr long kDefaultTimeoutSeconds = 60;
constexpr unsigned kPollMs = 50;

int TimeoutMs() {
    // The timeout is AdminCommandTimeout in seconds. Values of 0 or below, or above one day
    // (86400), fall back to 60. For example, 90 gives 90000 ms.
    const long seconds = ParseNumberSetting(GatewaySetting(AdminKey("AdminCommandTimeout")));
    return static_cast<int>((seconds > 0 && seconds <= 86400 ? seconds : kDefaultTimeoutSeconds) *
                            1000);
}

// A private scratch file: created 0600 under a unique name, then unlinked while open.
platform::UniqueFd ScratchFile() {
    std::string path = PrivateDataDirectory() + "ADMINCMD-XXXXXX.tmp";
    // mkostemps fills in the XXXXXX and keeps the 4-character ".tmp" suffix. O_CLOEXEC keeps the
    // descriptor out of programs started later unless it is handed over on purpose.
    platform::UniqueFd fd(mkostemps(path.data(), 4, O_CLOEXEC));
    if (fd.Valid()) {
        // Once unlinked, the file exists only while a descriptor is open, and nothing can open it
        // by name.
        unlink(path.c_str());
    }
    return fd;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // Partial writes continue from where they stopped, EINTR is retried, and a zero or failed
        // write gives false.
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
    // Every position is compared. An empty `what` matches at once.
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        if (EqualNoCaseAscii(text.substr(i, what.size()), what)) {
            return true;
        }
    }
    return false;
}

// The program a command's value names, or "" when there is no such file.
std::string ProgramPath(const std::string& value) {
    const std::string path =
        value.find('/') == std::string::npos ? RealProgramDirectory() + value : value;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}

// True when the child has ended (it is not reaped here).
bool Ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so child.Wait can still collect its status afterwards.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Runs the program until it ends, its time is up or the gateway stops, whichever comes first;
// in the last two cases it is killed with its process group.
platform::ProcessResult RunUntilDone(const platform::SpawnOptions& spawn, int timeoutMs) {
    int error = 0;
    platform::ChildProcess child = platform::ChildProcess::Spawn(spawn, &error);
    if (!child.Running()) {
        platform::ProcessResult result;
        result.spawnError = error;
        return result;
    }
    const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(timeoutMs);
    // The loop body is empty: the condition does the waiting, in steps of up to 50 ms through
    // WaitForShutdown.
    while (!Ended(child.Pid()) && platform::MonotonicMs() < deadline && !WaitForShutdown(kPollMs)) {
    }
    return child.Wait(0);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        // Quotes switch quoting on and off and are dropped, so spaces inside them stay in the
        // word. `a "b c" ""` gives "a", "b c" and an empty word, because a quote alone sets
        // inWord.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string_view SniffContentType(std::string_view output) {
    const std::string_view head = output.substr(0, kSniffBytes);
    // The XHTML check comes first because any "<html xmlns=" also contains "<html".
    if (ContainsNoCase(head, "<html xmlns=")) {
        return "application/xhtml+xml";
    }
    if (ContainsNoCase(head, "<html")) {
        return "text/html";
    }
    if (ContainsNoCase(head, "<?xml")) {
        return "text/xml";
    }
    return "text/plain";
}

bool RunAdminCommandIfNamed(http::RequestContext& context, std::string_view name) {
    // A name with a "/" or one that cannot be a key is a file's, never a command's.
    if (!IsSafePathComponent(name) || name.find_first_of("=[];") != std::string_view::npos) {
        return false;
    }
    const std::string value = SmsIniString(kAdminCommandsSection, name);
    // An empty value counts as no command, so the name is passed back to be served as a file.
    if (value.empty()) {
        return false;
    }
    const std::string program = ProgramPath(value);
    // A command whose program is missing answers 404 and returns true, so its name is not served
    // as a file either.
    if (program.empty()) {
        DebugLogF(kSource, "Not found:  %s", value.c_str());
        SendAdminNotFound(context);
        return true;
    }
    const std::string& request = context.request.text;
    platform::SpawnOptions spawn;
    spawn.argv = {program};
    const std::string commandLine =
        http::GetRequestParameter(request, "CmdLine", kMaxCommandLine).value_or(std::string());
    for (std::string& argument : SplitCommandLine(commandLine)) {
        spawn.argv.push_back(std::move(argument));
    }
    platform::UniqueFd input;
    // StdIn is read up to twice the request's size. Without a StdIn parameter the child's stdin is
    // not set here.
    if (const auto stdinText = http::GetRequestParameter(request, "StdIn", 2 * request.size())) {
        input = ScratchFile();
        if (!input.Valid() || !WriteAll(input.Get(), *stdinText) ||
            lseek(input.Get(), 0, SEEK_SET) != 0) {
            SendAdminResponse(context, "HTTP/1.0 500 Internal Command Error 3\r\n");
            return true;
        }
        spawn.stdinFd = input.Get();
    }
    platform::UniqueFd output = ScratchFile();
    if (!output.Valid()) {
        SendAdminResponse(context, "HTTP/1.0 500 Internal Command Error 3\r\n");
        return true;
    }
    spawn.stdoutFd = output.Get();
    // Both streams share one file, so their output is interleaved in the order it was written.
    spawn.stderrFd = output.Get();
    DebugLogF(kSource, "Running %s", program.c_str());
    const platform::ProcessResult result = RunUntilDone(spawn, TimeoutMs());
    // The error numbers tell the failures apart: 2 for a failed start, 3 for scratch file trouble,
    // and 1 for output that cannot be read.
    if (!result.started) {
        DebugLogF(kSource, "Error %d starting %s", result.spawnError, program.c_str());
        SendAdminResponse(context, "HTTP/1.0 500 Internal Command Error 2\r\n");
        return true;
    }
    // The output a program wrote before it was stopped is still sent.
    if (result.timedOut) {
        DebugLogF(kSource, "%s ran past its time and was stopped", program.c_str());
    }
    struct stat info {};
    char head[kSniffBytes];
    ssize_t got = -1;
    // fstat supplies the Content-Length. pread takes the head from offset 0 for sniffing the type.
    if (fstat(output.Get(), &info) == 0) {
        got = pread(output.Get(), head, sizeof head, 0);
    }
    if (got < 0) {
        SendAdminResponse(context, "HTTP/1.0 500 Internal Command Error 1\r\n");
        return true;
    }
    const std::string header =
        "HTTP/1.0 200 OK\r\nContent-Type: " +
        std::string(SniffContentType(std::string_view(head, static_cast<size_t>(got)))) +
        "\r\nExpires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n"
        "Content-Length: " +
        std::to_string(info.st_size) + "\r\n\r\n";
    // The status is counted here because this header goes out through SendAFile and not through
    // SendAdminResponse.
    http::CountResponse(header.substr(0, header.find('\r')));
    context.connection.SendAFile(output.Get(), header);
    return true;
}

}  // namespace msgrelay::admin
