/*
 * Runs php-cgi once for one request: the body is written to a memory file that becomes the
 * process's standard input, and its output is read through a pipe until the pipe closes, the size
 * cap is reached or the wait runs out. The process is then ended.
 */
#include "php/php_oneshot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>

#include "core/debug_log.h"
#include "php/php_process.h"
#include "platform/unique_fd.h"

namespace msgrelay::php {

std::optional<std::string> RunOneShot(const std::string& phpCgi, const CgiParams& params,
                                      std::string_view body, const std::string& documentRoot,
                                      std::chrono::milliseconds wait) {
    // The body waits in an unnamed file in memory, read by the script from its start.
    platform::UniqueFd input;
    if (!body.empty()) {
        input.Reset(memfd_create("msgrelay-php-body", MFD_CLOEXEC));
        size_t written = 0;
        while (input && written < body.size()) {
            const ssize_t wrote = write(input.Get(), body.data() + written, body.size() - written);
            if (wrote <= 0) {
                return std::nullopt;
            }
            written += static_cast<size_t>(wrote);
        }
        // The file is rewound so the script reads the body from its first byte.
        if (!input || lseek(input.Get(), 0, SEEK_SET) != 0) {
            return std::nullopt;
        }
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    platform::UniqueFd reader(ends[0]);
    platform::UniqueFd writer(ends[1]);

    ProcessLaunch launch;
    launch.program = phpCgi;
    launch.stdinFd = input.Get();
    launch.stdoutFd = writer.Get();
    launch.directory = documentRoot;
    for (const auto& [name, value] : params) {
        launch.environment.push_back(name + "=" + value);
    }
    DebugLog("ProcessPHPRequest", "Before CreateProcess");
    const std::optional<pid_t> pid = SpawnProcess(launch);
    // Closing this process's copy of the write end lets read return 0 once the child exits.
    writer.Reset();
    input.Reset();
    if (!pid) {
        return std::nullopt;
    }
    std::string output;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (output.size() < kOneShotOutputMax) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            DebugLog("ProcessPHPRequest", "PHP process ran too long and was ended");
            break;
        }
        pollfd entry{reader.Get(), POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            // A poll timeout or interruption loops back, where the deadline check ends the wait.
            continue;
        }
        char block[16384];
        const ssize_t got = read(reader.Get(), block, sizeof block);
        if (got <= 0) {
            break;
        }
        // Bytes beyond kOneShotOutputMax are dropped, and the loop ends once the cap is reached.
        output.append(block, std::min(static_cast<size_t>(got), kOneShotOutputMax - output.size()));
    }
    reader.Reset();
    // Runs whether or not the script finished, so a process that is still running is ended here.
    EndProcess(*pid, std::chrono::milliseconds(1000));
    return output;
}

}  // namespace msgrelay::php
