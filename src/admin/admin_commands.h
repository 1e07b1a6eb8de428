// Administrator commands: "/ADMIN/<name>" runs the program that [AdminCommands] <name> names
// (a path without "/" is in the program's own directory), with the request's CmdLine parameter
// split into its arguments and its StdIn parameter as standard input.
//
// The program is started with posix_spawn from an argument vector, never through a shell, so
// nothing in CmdLine can become shell syntax; CmdLine is split at blanks, a double-quoted run
// being one argument. Its standard output and standard error go to one private file (created
// 0600 in the private data directory and unlinked at once); without StdIn its standard input
// is /dev/null. It gets 60 seconds (AdminCommandTimeout), then it is killed with its whole process
// group and what it wrote so far is the answer, whose content type is guessed from its first 1024
// bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "servers/http/request_context.h"

namespace msgrelay::admin {

// Runs the command `name` when [AdminCommands] has one, answering the request. False when no
// command has that name (the caller serves a file instead).
bool RunAdminCommandIfNamed(http::RequestContext& context, std::string_view name);

// CmdLine's arguments: split at blanks; "..." groups blanks into one argument (the quotes
// removed); nothing else is special.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The content type of a command's output by its first 1024 bytes.
std::string_view SniffContentType(std::string_view output);

}  // namespace msgrelay::admin
