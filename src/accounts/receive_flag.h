// RECV.FLG: the marker in an account's directory (UsersDir + the record's name) that says the
// account receives messages. Inbound processing looks only at the marker (one stat per message,
// no store look-up); the account record's receive setting is what the marker follows: start-up
// makes every marker agree with its record, and a change of the setting writes the marker at
// once.
#pragma once

#include <string>

namespace msgrelay::accounts {

inline constexpr const char* kReceiveFlagName = "RECV.FLG";

// Creates (receives) or deletes (not) the marker of the account whose record spells its name
// `storedName`. False when the name cannot be a directory name or the marker cannot be made.
bool WriteReceiveFlag(const std::string& storedName, bool receives);

}  // namespace msgrelay::accounts
