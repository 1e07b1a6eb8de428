// Finding and starting php-cgi: where it is (PHPRC, PATH, Debian's /usr/bin/php-cgi), whether
// it speaks FastCGI (its "-v" banner names "cgi-fcgi"), and child processes started with chosen
// standard descriptors and nothing else of the gateway's open files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace msgrelay::php {

// The php-cgi program: "php-cgi" in the directory PHPRC names, else the first directory of PATH
// that holds one, else /usr/bin/php-cgi. Empty when none of them is an executable file.
std::string FindPhpCgi(const char* phprc, const char* path);

// True when `phpCgi -v` says it was built with FastCGI.
bool ProbeFastCgi(const std::string& phpCgi);

struct ProcessLaunch {
    std::string program;
    std::vector<std::string> arguments;    // after the program name
    std::vector<std::string> environment;  // "NAME=value"
    int stdinFd = -1;                      // -1: /dev/null
    int stdoutFd = -1;                     // -1: /dev/null
    std::string directory;                 // empty: the gateway's own
};

// Starts the program with the given descriptor 0 and descriptor 1 (standard error goes where
// standard output goes) and no other descriptor of the gateway. The process id, or nothing.
std::optional<pid_t> SpawnProcess(const ProcessLaunch& launch);

// Ends a child: SIGTERM, up to `grace` for it to go, then SIGKILL; always reaped.
void EndProcess(pid_t pid, std::chrono::milliseconds grace);

}  // namespace msgrelay::php
