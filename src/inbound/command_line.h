// A configured program command line split into its arguments, the way the operator wrote it
// and never through a shell. Pure function.
//
// Arguments are separated by blanks (spaces and tabs). Double or single quotes group blanks
// into one argument and are removed; inside double quotes a backslash keeps a following double
// quote or backslash. Nothing else is special: "$", "*", ";", "|", ">" and "`" are ordinary
// characters of an argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::inbound {

std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace msgrelay::inbound
