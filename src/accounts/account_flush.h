// Writing the per-account cache back to its files. The counter flush thread runs both flushes
// twice a second; shutdown runs them once more after the worker threads have stopped.
//
// Each entry's quota and credit state is flushed under its own lock: a dirty file is written
// whole at offset 0, then closed unless it is still busy (HeldAccountFile's rule), so idle
// accounts hold no files and busy ones give other gateways a turn every few seconds. A pass
// never waits for an entry's lock: an entry in use at that moment is flushed by the next pass.
#pragma once

namespace msgrelay::accounts {

inline constexpr unsigned kFlushIntervalMs = 500;

void FlushUserQuotaFiles();
void FlushUserCreditFiles();

// The body of "ThreadFlushCounters": both flushes every kFlushIntervalMs until shutdown.
void ThreadFlushCounters();

}  // namespace msgrelay::accounts
