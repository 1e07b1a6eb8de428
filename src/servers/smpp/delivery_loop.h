// The delivery loop of a receiver or transceiver: the messages queued for the account
// ("*.REQ" files of its queue directory: inbound messages routed to it and receipts of what it
// submitted) go to the client as deliver_sm.
//
// Each file is claimed (flock) for as long as its deliver_sm is outstanding, so no other
// connection of the account sends it twice. Results:
//   - accepted (0): the file is deleted;
//   - the link failed (negative), throttled (0x58) or queue full (0x14): the file stays with a
//     new [ErrorDetail] section (RetryCount one higher), and the pass ends;
//   - any other status: the client refused the message for good; the file is deleted (logged).
// Files whose RetryCount exceeds RetryMaxAttempts are deleted; files that failed wait for their
// retry time (the [SMSGW] retry schedule).
//
// With a window (SMPPServerAsyncWindowSize, or the account's own in
// [SMPPServerAsyncWindowSize]) up to that many deliver_sm are outstanding at once; their records
// live in this loop's own list, touched only by the connection's thread, and are completed by
// pdulink (the response, or expiry after 120 seconds). Without one each deliver_sm waits for its
// response.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/files.h"
#include "servers/smpp/server_api.h"
#include "store/sms_message.h"

namespace msgrelay::smppsrv {

class DeliveryLoop {
public:
    DeliveryLoop(const SmppServerApi& api, int socket, SslSession* tls, std::string account,
                 uint32_t windowSize);
    ~DeliveryLoop();  // Drain() must have emptied the window
    DeliveryLoop(const DeliveryLoop&) = delete;
    DeliveryLoop& operator=(const DeliveryLoop&) = delete;

    // One pass over the account's queue. False when the link failed.
    bool Pass();
    // Settles the windowed delivers that pdulink has completed.
    void ProcessCompletions();
    // Leaving: every outstanding deliver is abandoned, then the link is served until pdulink
    // has completed them all (their files keep a retry section).
    void Drain();

    size_t Outstanding() const { return pending_.size(); }

private:
    struct Pending;
    enum class Outcome { kSent, kKept, kDeleted };

    // Sends one claimed file. False when the pass must end.
    bool Deliver(platform::FileClaim claim, const std::string& name, SmsMessage message);
    // The file's fate after a deliver_sm result.
    void Settle(platform::FileClaim& claim, const std::string& name, uint32_t retryCount,
                int status);
    bool LinkUp() const;

    const SmppServerApi& api_;
    int socket_;
    SslSession* tls_;
    std::string account_;
    uint32_t windowSize_;
    std::list<std::unique_ptr<Pending>> pending_;  // windowed delivers in flight, oldest first
};

// The window for `account`: its [SMPPServerAsyncWindowSize] value, else the global one; 0 when
// pdulink lacks SMPPServerSubmitMessageNew.
uint32_t DeliverWindowSize(const SmppServerApi& api, const std::string& account,
                           uint32_t globalWindow);

}  // namespace msgrelay::smppsrv
