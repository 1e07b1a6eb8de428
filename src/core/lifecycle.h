// The process-wide shutdown flag and the long-lived worker threads.
//
// Shutdown is cooperative: RequestShutdown sets one flag that every loop polls at least once a
// second (and wakes every WaitForShutdown and every route thread's idle wait at once); nothing
// ever clears it. Workers are started through StartWorkerThread, which counts them in
// ActiveThreadCount from the moment they are started until their body returns, so shutdown can
// never miss a thread that had not yet reached its loop. Shutdown waits for the count to reach 0
// and then joins them.
#pragma once

#include <functional>
#include <string>

namespace msgrelay {

bool ShutdownRequested();
void RequestShutdown();

// Sleeps up to `ms` milliseconds, returning early (true) when shutdown is requested.
bool WaitForShutdown(unsigned ms);

// Workers between their start and the end of their body.
unsigned ActiveThreadCount();

// Starts a long-lived worker thread running `body`. The thread gets an alternate signal stack,
// registers its thread number under `name` for the body's duration, and is counted in
// ActiveThreadCount. An exception that escapes `body` ends the thread with a debug line, never
// the process. False when the thread could not be started.
bool StartWorkerThread(std::string name, std::function<void()> body);

// Waits in `stepMs` steps until ActiveThreadCount is 0, then joins every worker. `onStep` runs
// after each step that still found workers running.
void WaitForWorkers(unsigned stepMs, const std::function<void(unsigned active)>& onStep = {});

// Joins the workers that have finished, so a long-running gateway does not accumulate them.
void JoinFinishedWorkers();

// Clears the shutdown flag. Only for tests that run several gateways' worth of start and stop in
// one process.
void ResetShutdownForTesting();

}  // namespace msgrelay
