// A two-way command that runs a local program.
//
// The program is started with posix_spawn from the argument vector the command line was split
// into (command_values.h), never through a shell, in a process group of its own, with standard
// input from /dev/null. With the output flag its standard output and standard error go to a
// private file of its own: created with a unique name (mode 0600) in the private data
// directory and unlinked at once, so no other process can open, swap or read it and nothing is
// left behind. The program gets 5 minutes; then it is killed with its whole group and reaped,
// as it is when the gateway stops meanwhile.
//
// With the output flag, up to 10240 bytes of what it wrote, without trailing blanks and line
// ends and without leading blanks, are the reply; output that is not UTF-8 is read in the
// DefaultCodePage. A program that cannot be started is answered once with "Command not
// completed.  System error executing associated command." and not tried again.
#pragma once

#include <string>
#include <vector>

#include "inbound/command_outcome.h"

namespace msgrelay::inbound {

inline constexpr int kProgramTimeoutMs = 300000;
inline constexpr size_t kProgramOutputMax = 10240;

CommandOutcome RunProgramCommand(const std::vector<std::string>& argv, bool outputIsReply,
                                 int timeoutMs = kProgramTimeoutMs);

}  // namespace msgrelay::inbound
