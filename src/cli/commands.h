// The commands of the command line, one file each. Every command takes its arguments with its
// own name first and returns the process exit status (command_line.h).
#pragma once

#include <string>
#include <vector>

namespace msgrelay::cli {

using Arguments = std::vector<std::string>;

int RunCheck(const Arguments& args);    // cmd_check.cpp
int RunSend(const Arguments& args);     // cmd_send.cpp
int RunStatus(const Arguments& args);   // cmd_status.cpp
int RunRequeue(const Arguments& args);  // cmd_requeue.cpp
int RunStop(const Arguments& args);     // cmd_stop.cpp
int RunUser(const Arguments& args);     // cmd_user.cpp
int RunAdmin(const Arguments& args);    // cmd_admin.cpp

struct Command {
    const char* name;
    int (*run)(const Arguments& args);
    const char* synopsis;  // one line for the general usage
};

// Every command, in the order the usage lists them.
const std::vector<Command>& Commands();

}  // namespace msgrelay::cli
