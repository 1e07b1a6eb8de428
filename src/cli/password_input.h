// A password typed by the operator: one line of standard input, without echo when it is a
// terminal, so it never appears in the process list or the shell history.
#pragma once

#include <string>

namespace msgrelay::cli {

// The line read (its CR LF or LF removed); "" at the end of input.
std::string ReadPassword();

}  // namespace msgrelay::cli
