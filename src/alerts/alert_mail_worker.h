// The alert-mail thread: raising an alert costs the raising thread a settings read and a queue
// push, never an SMTP conversation (up to a minute against a slow server).
//
// Alerts wait in a bounded queue (first in, first out); when it is full a new alert is dropped
// with a debug line, so a flood of alerts cannot grow the gateway's memory. At a stop the
// thread gets a bounded time to send what waits (the "service stopped" notice among it); then a
// mail still in progress is cut and what is left is dropped with a debug line, so a slow or dead
// mail server never holds the stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "alerts/alert_mail.h"

namespace msgrelay::alerts {

class AlertMailWorker {
public:
    // `deliver` sends one mail; it must return soon after its flag is set.
    using Deliver = std::function<void(const AlertMail&, const std::atomic<bool>& cut)>;

    AlertMailWorker(size_t capacity, Deliver deliver);
    ~AlertMailWorker();  // Stop with no time to drain
    AlertMailWorker(const AlertMailWorker&) = delete;
    AlertMailWorker& operator=(const AlertMailWorker&) = delete;

    // Queues `mail` (moved from only when queued). False (and a debug line) when the queue is
    // full or the worker stopping.
    bool Post(AlertMail& mail);

    // Lets the thread send what waits for up to `drain`, then cuts the mail in progress,
    // drops the rest and joins the thread. Returns the number of mails dropped.
    size_t Stop(std::chrono::milliseconds drain);

private:
    void Run();

    const size_t capacity_;
    const Deliver deliver_;
    std::atomic<bool> cut_{false};
    std::mutex mutex_;  // guards queue_, busy_, stopping_
    std::condition_variable changed_;
    std::deque<AlertMail> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The gateway's worker: started after the settings are in place, stopped after the "service
// stopped" notice. While none runs (before, after, in tools and tests), ReportEventToEMail
// delivers on the caller's thread.
void StartAlertMailWorker();
void StopAlertMailWorker(std::chrono::milliseconds drain);

enum class PostResult {
    kQueued,    // the worker has it
    kDropped,   // the worker's queue is full: the alert is not mailed
    kNoWorker,  // no worker runs: the caller delivers
};
PostResult PostToAlertMailWorker(AlertMail& mail);

}  // namespace msgrelay::alerts
