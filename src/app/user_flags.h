// RECV.FLG: the marker in an account's directory that says the account receives messages.
// Start-up makes the markers agree with the account records.
#pragma once

namespace msgrelay::app {

// Creates RECV.FLG for every account whose record allows receiving and deletes it for the
// others. Accounts whose name cannot be a directory name are skipped (and logged).
void SyncReceiveFlags();

}  // namespace msgrelay::app
