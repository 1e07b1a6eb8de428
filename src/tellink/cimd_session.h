// Session: one CIMD2 connection over a socket the caller owns.
//
// Operations the library sends (login 01, alive 40, submit 03) get an odd packet number from
// 001 to 255 (wrapping, skipping any still in use; the SMSC numbers its own with even ones) and
// wait in a window of at most windowSize unanswered operations; a response is matched to its
// operation by packet number and operation code (operation + 50, or the general error response
// 98 and nack 99), so a late response of an operation that timed out can never be taken for the
// answer of a later one. While it waits for a response, the session also serves what the SMSC
// sends on its own: messages (20) and status reports (23) go to the receive callback and are
// answered only after the callback returned, so the SMSC keeps a message the gateway could not
// store; alive, login and logout are answered; anything else gets its response with the error
// code that says why.
//
// A Session is used by one thread at a time (the exports hold its mutex for each call).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "tellink/cimd_framer.h"
#include "tellink/cimd_messages.h"

namespace msgrelay::tellink {

struct SessionSettings {
    std::string route;  // names the route in the log and for the receive callback
    std::string userName;
    std::string password;
    std::string senderAddress;
    bool senderAddressOverride = true;  // senderAddress (when set) replaces every sender
    bool receiptsDisabled = false;
    bool enrouteReports = false;
    int windowSize = 1;  // 1..128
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

    // Login (01) with the settings' user name and password; 0 without a user name. 0, a link
    // result or the SMSC's error code (its error text remembered for CIMDErrorText).
    int Login();

    // Submit (03) and wait for its response: 0 with the message id (MessageIdOf) in messageId,
    // a link result, or an error code (the SMSC's, or the one BuildSubmit refused the request
    // with).
    int Submit(const SubmitRequest& request, std::string* messageId);

    // The two halves of Submit, for keeping several submissions in the window at once. Start
    // waits for room in the window (serving the link meanwhile); Await waits for that packet's
    // response. Every started packet must be awaited.
    int StartSubmit(const SubmitRequest& request, int* packet);
    int Await(int packet, std::string* messageId);

    // Alive (40) as keep-alive, and its response.
    int Alive();

    // Waits up to waitMs for traffic and serves everything that arrived. 0, or the link result
    // once the link is lost. `route` (when not empty) names the route for the callback.
    int Yield(int waitMs, std::string_view route);

    // False once the link was lost, or the peer closed it and nothing is left to read.
    bool LinkUsable();

    // Operations sent and not yet answered.
    size_t unanswered() const;

private:
    struct Pending {
        int op = 0;
        std::string destination;  // submit: the recipient as sent
        std::chrono::steady_clock::time_point sentAt;
        bool answered = false;
        int status = 0;  // 0, the error code of a refusal, or TELLINK_NO_RESPONSE once expired
        std::string errorText;
        std::string messageId;
    };

    static constexpr int kTimedOut = 1;  // ReadOnce: nothing arrived in time

    int StartOperation(CimdMessage& message, int* packet);
    int AwaitPending(int packet, Pending* answered);
    int WaitForRoom();
    int SendFrame(const CimdMessage& message);
    int ReadOnce(int waitMs);
    void Dispatch(CimdFramer::Frame& frame);
    void TakeResponse(const CimdMessage& message);
    void ServeOperation(const CimdMessage& message);
    void ServeInbound(const CimdMessage& message);
    void Log(std::string_view operation, std::string_view message);

    std::mutex mutex_;
    const int fd_;
    const uint32_t connectionId_;
    const std::string peer_;
    SessionSettings settings_;
    std::string callbackRoute_;  // the route named by the current Yield, else settings_.route
    CimdFramer framer_;
    std::map<int, Pending> pending_;  // by packet number
    int nextPacket_ = 1;
    bool broken_ = false;
};

}  // namespace msgrelay::tellink
