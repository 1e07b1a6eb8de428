// The route thread's side of the windowed SMPP loop (WindowSize > 0): submitting through the
// window, waiting for room in it, taking in the files the SMSC throttled, and draining it when
// the session ends. The queue pass and the choice of files are the synchronous loop's
// (dispatch_smpp_pass).
#pragma once

#include <string_view>

#include "routing/dispatch_smpp_loop.h"
#include "routing/dispatch_window.h"

namespace msgrelay::routing {

// Submits a claimed file this route may send; the window takes the file and its SMSC lock.
// Waits first for a throttling pause, for room in the window and for the rate limits, and
// submits nothing once the SMSC has owed an answer for CommandTimeout. True when the submission
// went out (its result is handled when it completes); false when it failed at once, in which
// case its result has been handled already.
bool SubmitWindowed(SmppLoopState& state, QueuedMessage queued, SmscLock lock);

// Takes in what the helpers handled since the last look (see AfterWindowedFile), without
// testing the link. Called before a claimed file is submitted, so a file the SMSC throttled a
// moment ago is known to wait for its delay.
void FoldWindowResults(SmppLoopState& state);

// After each file of a pass: folds the results handled meanwhile into the pass counts, and the
// files the SMSC throttled into the route's memory of when each may go again. True when a
// failure was handled since the last call, so that the link is tested.
bool AfterWindowedFile(SmppLoopState& state);

// End of session: with the link lost, every outstanding record is abandoned so the library
// expires it (-3, the retry branch). Then yields once with a wait of 1 s, handles what
// completed, and keeps yielding and handling every 100 ms while submissions are outstanding.
// The session may be unbound and closed afterwards: the library holds no record of it any
// more.
void DrainWindow(SmppLoopState& state);

// "Info -- SMPP Connection Error <how>" in the debug log, with Debug or DebugAsyncSMPP.
void NoteConnectionError(std::string_view how);

}  // namespace msgrelay::routing
