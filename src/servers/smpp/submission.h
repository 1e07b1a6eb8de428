// The submission path: what a bound client submits (submit_sm, data_sm) becomes queue files in
// the outbound queue, exactly as the other submission interfaces write them. pdulink calls
// SubmissionCallback on the client's connection thread for each submission; its result is the
// status the client gets, and on 0 the message_id it wrote (the queue file's name without its
// extension).
//
// Order, so that nothing accepted is lost and nothing is charged that was not queued:
//   1. the account gates (quota, credits, queue limit), for every segment the message needs;
//   2. the account's pacing (its throughput setting), waited out before the message is queued;
//   3. the queue files, written whole (hidden, then renamed into place);
//   4. only then the charge (credits, quota) and the counters;
//   5. the callback returns and pdulink sends submit_sm_resp.
// A kill -9 after the response therefore never loses the message, and a refused or failed
// submission is never charged.
//
// The connection passes the account name as the library's client name, so the callback knows
// whose submission it is.
#pragma once

#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::smppsrv {

// The options text pdulink hands over, taken apart.
struct SubmissionOptions {
    std::string serviceType;       // ServiceType=, up to 99 characters
    std::string routeToLocalUser;  // RouteToLocalUser=, up to 99
    std::string validity;          // Validity=, up to 99
    std::string smscRoute;         // SMSCRouteInfo=, up to 249
    std::string smppOptions;       // the SMPPOption_ items, joined by "; "
};
SubmissionOptions ParseSubmissionOptions(std::string_view options);

// The sender the account may use: `sender` when the forced list (separated by ",", blanks after
// a comma ignored) is empty or holds it (without regard to case), else the list's first entry.
std::string ForcedSender(std::string_view sender, std::string_view forcedList);

// The server receive callback registered with pdulink (see SmppServerReceiveCallback).
extern "C" int SubmissionCallback(const char* clientIp, const char* clientName, const char* source,
                                  const char* destination, int protocolId, int dataCoding,
                                  const char* udhHex, const char* message, unsigned flags,
                                  int binary, const char* receiptedMessageId, char* messageIdOut,
                                  const char* options);

}  // namespace msgrelay::smppsrv
