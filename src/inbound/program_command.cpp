/*
 * Runs a two-way command as a child process and, when asked, turns what it printed into the reply
 * text. RunProgramCommand can create an unlinked private file that receives both stdout and
 * stderr, spawns the program, and waits for it to end until a deadline or a shutdown request,
 * killing it otherwise. After the child is reaped, the output is read from offset zero, trimmed,
 * converted to UTF-8 from the configured code page when it is not valid UTF-8, and stripped of
 * leading spaces.
 */
#include "inbound/program_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "textcodec/text_codec.h"

namespace msgrelay::inbound {
namespace {

constexpr const char* kSource = "ThreadProcessInboundSMS";
constexpr unsigned kShutdownPollMs = 500;

// A fresh output file only this process can reach: created 0600 under a unique name, then
// unlinked while open.
platform::UniqueFd PrivateOutputFile() {
    // mkostemps replaces the six X characters and keeps the four-character ".tmp" suffix.
    // O_CLOEXEC keeps programs started later from inheriting it unless it is passed on. Unlinking
    // at once makes the file disappear when its last descriptor closes.
    std::string path = PrivateDataDirectory() + "2WAY-XXXXXX.tmp";
    platform::UniqueFd fd(mkostemps(path.data(), 4, O_CLOEXEC));
    if (fd.Valid()) {
        unlink(path.c_str());
    } else {
        DebugLogF(kSource, "Error %d creating the output file of a two-way command", errno);
    }
    return fd;
}

// True when the child has ended (it is not reaped here).
bool Ended(pid_t pid) {
    // WNOWAIT leaves the child unreaped, so child.Wait can still collect its status, and WNOHANG
    // returns at once. si_pid stays 0 while the child runs, which is why the pid is compared.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Waits up to `ms` for the child to end: on its pidfd when the kernel has them, else in short
// sleeps.
void WaitForEnd(int pidFd, unsigned ms) {
    // A pidfd becomes readable when the child ends, so poll returns early. Without one, the wait
    // goes through WaitForShutdown in slices of at most 10 ms.
    if (pidFd >= 0) {
        pollfd entry{pidFd, POLLIN, 0};
        poll(&entry, 1, static_cast<int>(ms));
        return;
    }
    WaitForShutdown(std::min(ms, 10u));
}

bool IsUtf8Text(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte sets the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
        // 11110xxx 4, and anything else is invalid. Example: C3 A9 passes, while a lone E9 byte
        // claims three bytes and fails at the end of the text.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string ReadOutput(int fd) {
    std::string output(kProgramOutputMax, '\0');
    size_t got = 0;
    while (got < output.size()) {
        // pread reads at explicit offsets from the start, whatever the file offset is after the
        // child's writes. EINTR is retried, while end of file or an error stops the loop, and at
        // most kProgramOutputMax bytes are kept.
        const ssize_t n = pread(fd, output.data() + got, output.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    output.resize(got);
    output = TrimTrailingControls(std::move(output));
    if (!IsUtf8Text(output)) {
        const long codePage = Settings()->defaultCodePage;
        // Code page 1252 is used when the setting is zero or negative, and a failed conversion
        // keeps the raw bytes.
        if (auto utf8 = textcodec::CodePageToUtf8(output, codePage > 0 ? static_cast<int>(codePage) : 1252)) {
            output = std::move(*utf8);
        }
    }
    // Only spaces are stripped from the front, so output of nothing but spaces becomes empty.
    const size_t start = output.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : output.substr(start);
}

}  // namespace

CommandOutcome RunProgramCommand(const std::vector<std::string>& argv, bool outputIsReply,
                                 int timeoutMs) {
    CommandOutcome outcome;
    platform::UniqueFd output;
    if (outputIsReply) {
        output = PrivateOutputFile();
        if (!output.Valid()) {
            outcome.status = CommandStatus::kFailed;
            outcome.error = "Output file cannot be created";
            return outcome;
        }
    }
    platform::SpawnOptions options;
    options.argv = argv;
    options.stdoutFd = output.Get();
    options.stderrFd = output.Get();
    int spawnError = 0;
    platform::ChildProcess child = platform::ChildProcess::Spawn(options, &spawnError);
    // A program that cannot start gives kRefusedOnce, with kCannotRunReply as the reply and the
    // errno text in the error.
    if (!child.Running()) {
        DebugLogF(kSource, "Error %d (%s) starting %s", spawnError, std::strerror(spawnError),
                  argv.empty() ? "" : argv[0].c_str());
        outcome.status = CommandStatus::kRefusedOnce;
        outcome.reply = kCannotRunReply;
        outcome.error = std::string("Cannot start the program: ") + std::strerror(spawnError);
        return outcome;
    }
    const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(timeoutMs);
    // If pidfd_open fails, the descriptor is -1, and WaitForEnd then takes its sleeping branch.
    const platform::UniqueFd pidFd(static_cast<int>(syscall(SYS_pidfd_open, child.Pid(), 0)));
    while (!Ended(child.Pid())) {
        // This is checked before every wait, so a deadline or a shutdown is noticed within at most
        // kShutdownPollMs.
        if (platform::MonotonicMs() >= deadline || ShutdownRequested()) {
            DebugLogF(kSource, "%s did not end in time; killed with its process group",
                      argv[0].c_str());
            child.Kill();
            outcome.status = CommandStatus::kFailed;
            outcome.error = "The program did not end in time";
            return outcome;
        }
        // Each wait lasts the time left, capped at kShutdownPollMs. Example: with 1200 ms left,
        // the waits are 500, 500, then 200 ms.
        const uint64_t left = deadline - platform::MonotonicMs();
        WaitForEnd(pidFd.Get(), static_cast<unsigned>(std::min<uint64_t>(left, kShutdownPollMs)));
    }
    // The child has already ended, so Wait(0) only reaps it and returns its status.
    const platform::ProcessResult result = child.Wait(0);
    if (result.exited) {
        DebugLogF(kSource, "%s ended with status %d", argv[0].c_str(), result.exitStatus);
    } else {
        DebugLogF(kSource, "%s ended by signal %d", argv[0].c_str(), result.termSignal);
    }
    // The exit status reaches only the log; it does not change the outcome.
    if (!outputIsReply) {
        return outcome;
    }
    std::string reply = ReadOutput(output.Get());
    // Empty output is logged and returns without a reply; it does not count as a failure.
    if (reply.empty()) {
        DebugLog(kSource, kBlankResponseLog);
        return outcome;
    }
    outcome.reply = std::move(reply);
    return outcome;
}

}  // namespace msgrelay::inbound
