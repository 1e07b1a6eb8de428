// Session: one UCP connection over a socket the caller owns.
//
// Operations the library sends (login 60, alert 31, submit 51) get a TRN from 00 to 99 (wrapping,
// skipping any still in use) and wait in a window of at most windowSize unanswered operations;
// a result is matched to its operation by TRN and operation type, so a late result of an
// operation that timed out can never be taken for the answer of a later one. While it waits for
// a result, the session also serves what the SMSC sends on its own: messages (52) and delivery
// notifications (53) go to the receive callback and are acknowledged only after the callback
// returned, so the SMSC keeps a message the gateway could not store; alerts and logins are
// acknowledged; anything else gets a negative result with the matching error code.
//
// A Session is used by one thread at a time (the exports hold its mutex for each call).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "emilink/ucp_framer.h"
#include "emilink/ucp_messages.h"

namespace msgrelay::emilink {

struct SessionSettings {
    std::string route;  // names the route in the log and for the receive callback
    std::string userName;
    std::string password;
    std::string senderAddress;
    bool senderAddressOverride = true;  // senderAddress (when set) replaces every sender
    bool receiptsDisabled = false;
    bool enrouteReports = false;
    int windowSize = 1;  // 1..99
    std::chrono::milliseconds timeout{30000};
};

class Session {
public:
    Session(int fd, uint32_t connectionId, std::string peer);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::mutex& mutex() { return mutex_; }
    int fd() const { return fd_; }

    void Configure(SessionSettings settings);
    const SessionSettings& settings() const { return settings_; }

    // Login (60) with the settings' user name and password; 0 without a user name. 0, a link
    // result or the SMSC's EC.
    int Login();

    // Submit (51) and wait for its result: 0 with the SM of the ACK in messageId, a link result,
    // or an EC (the SMSC's, or the one BuildSubmit refused the request with).
    int Submit(const SubmitRequest& request, std::string* messageId);

    // The two halves of Submit, for keeping several submissions in the window at once. Start
    // waits for room in the window (serving the link meanwhile); Await waits for that TRN's
    // result. Every started TRN must be awaited.
    int StartSubmit(const SubmitRequest& request, int* trn);
    int Await(int trn, std::string* sm);

    // Alert (31) as keep-alive, and its result.
    int Alert();

    // Waits up to waitMs for traffic and serves everything that arrived. 0, or the link result
    // once the link is lost. `route` (when not empty) names the route for the callback.
    int Yield(int waitMs, std::string_view route);

    // False once the link was lost, or the peer closed it and nothing is left to read.
    bool LinkUsable();

    // Operations sent and not yet answered.
    size_t unanswered() const;

private:
    struct Pending {
        int ot = 0;
        std::chrono::steady_clock::time_point sentAt;
        bool answered = false;
        int status = 0;  // 0 ACK, EC of a NACK, or EMILINK_NO_RESPONSE once expired
        std::string sm;
    };

    static constexpr int kTimedOut = 1;  // ReadOnce: nothing arrived in time

    int StartOperation(UcpMessage& message, int* trn);
    int WaitForRoom();
    int SendFrame(const UcpMessage& message);
    int ReadOnce(int waitMs);
    void Dispatch(UcpFramer::Frame& frame);
    void TakeResult(const UcpMessage& message);
    void ServeOperation(const UcpMessage& message);
    void ServeInbound(const UcpMessage& message);
    void Log(std::string_view operation, std::string_view message);

    std::mutex mutex_;
    const int fd_;
    const uint32_t connectionId_;
    const std::string peer_;
    SessionSettings settings_;
    std::string callbackRoute_;  // the route named by the current Yield, else settings_.route
    UcpFramer framer_;
    std::map<int, Pending> pending_;  // by TRN
    int nextTrn_ = 0;
    bool broken_ = false;
};

}  // namespace msgrelay::emilink
