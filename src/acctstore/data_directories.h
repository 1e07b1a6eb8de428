// The gateway's data directories as C++ strings, for the rest of acctstore. Each call reads
// the environment again, creates the directory when missing and returns it ending in "/".
#pragma once

#include <string>

namespace msgrelay::acctstore {

std::string ProgramDataDirectory();
std::string PrivateDataDirectory();
std::string LogDirectory();
std::string DebugLogDirectory();
// The directory of the running executable, ending in "/"; empty when it cannot be found.
std::string RealProgramDirectory();

}  // namespace msgrelay::acctstore
