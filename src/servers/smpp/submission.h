// The submission path: what a bound client submits (submit_sm, data_sm) becomes queue files in
// the outbound queue through the one queueing every submission interface shares
// (servers/submission/queue_submission.h). pdulink calls SubmissionCallback on the client's
// connection thread for each submission; its result is the status the client gets, and on 0 the
// message_id it wrote (the (last) queue file's name without its extension).
//
// What the SMPP server adds to the queueing: the account's forced sender, the options pdulink
// hands over, the accounting service's pre-authorisation for the account, and the account's
// pacing (its throughput setting), waited out after the gates and before the files are written.
// The queueing charges and counts only once every file is in place, and the callback returns
// only then, so a kill -9 after the response never loses the message, and a refused or failed
// submission is never charged.
//
// Statuses: a destination no route can address 0x0B (ESME_RINVDSTADR), before anything is
// charged or asked; a gate refusal (quota, credits, queue limit) 0x58; the accounting service's
// refusal the status it named (0x58 when none); a message of too many segments or with a header
// that cannot be split 0x01; files that could not be written 0x08.
//
// A long message split here goes out as several segment files, and the client knows it by the
// last one's name, the message_id it got. Only that segment asks for a receipt, so the client
// gets one receipt per message, for the id it knows, from the SMSC or from the gateway.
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

// True when a route can address `destination`: it is not empty and, unless alphanumeric
// recipients are allowed (AllowAlphaRecip), it holds a digit after its last ":": the route
// keeps only the digits (and a leading "+") of what follows that colon, so "MyShop", "+" or
// "tel:abc" would leave for the SMSC empty.
bool DestinationAddressable(std::string_view destination, bool allowAlphanumeric);

// The data coding a client's message is queued with. pdulink hands over Latin-1 (data coding 3)
// as UTF-8 text, or behind a header as packed septets, so the label goes back to the default
// alphabet: the route then writes the text as its SMSC takes it (GSM, Latin-1 with that
// SMSCCharset, or UCS-2 when the text needs it) under the label that matches.
uint8_t QueuedDataCoding(uint8_t dataCoding);

// The server receive callback registered with pdulink (see SmppServerReceiveCallback).
extern "C" int SubmissionCallback(const char* clientIp, const char* clientName, const char* source,
                                  const char* destination, int protocolId, int dataCoding,
                                  const char* udhHex, const char* message, unsigned flags,
                                  int binary, const char* receiptedMessageId, char* messageIdOut,
                                  const char* options);

}  // namespace msgrelay::smppsrv
