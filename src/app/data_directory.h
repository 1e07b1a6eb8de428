// Whether the gateway can keep its data where it is told to.
//
// Every queue, log and setting lives under the data directories; a gateway that cannot write
// there would start, run no route and lose every message handed to it. Start-up therefore tests
// each directory before anything else and refuses to start with one line that names the
// directory and the reason.
#pragma once

#include <optional>
#include <string>

namespace msgrelay::app {

// Why `dir` cannot hold the gateway's data, or nullopt when it can: created when missing, a
// directory, owned by the account the gateway runs as (files the gateway writes in another
// account's directory would lock that account out, and the other way round), and writable (a
// file can be created and removed, which also catches read-only mounts and immutable
// directories that permission bits do not show).
std::optional<std::string> DataDirectoryProblem(const std::string& dir);

// Tests the program-data, private, activity-log and debug-log directories. On the first
// problem prints "msgrelay: cannot use the data directory DIR: REASON" to standard error and
// returns false.
bool DataDirectoriesUsable();

}  // namespace msgrelay::app
