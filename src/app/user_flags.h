// RECV.FLG: the marker in an account's directory that says the account receives messages.
// Start-up makes the markers agree with the account records (accounts/receive_flag.h): the
// record's receive setting (msgrelay user add --receive, msgrelay user set) is what counts, so a
// marker made by hand for an account whose record does not receive is removed.
#pragma once

namespace msgrelay::app {

// Creates RECV.FLG for every account whose record allows receiving and deletes it for the
// others. Markers that cannot be written are logged.
void SyncReceiveFlags();

}  // namespace msgrelay::app
