// A submission from a client bound to the gateway's SMPP server (submit_sm, data_sm or
// deliver_sm in reader mode 1): parsed into the server receive callback's arguments and handed
// to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "smpp/link.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

struct ServerSubmissionResult {
    uint32_t status = 0;    // 0 accepted, else the SMPP error code to answer with
    std::string messageId;  // accepted: the id the callback wrote (at most 64 characters)
};

// The "Validity=" value for a client's validity_period: a relative time (16 characters ending
// in "R") becomes "%dD", "%dH" or "%dM" from its day, hour or minute field, the first that is
// not zero; anything else, and a relative time with all three fields zero, stays as it is.
std::string ValidityOptionValue(std::string_view validity);

// The options text handed to the server receive callback for a client's submission:
// "ServiceType=", "Validity=", "SMSCRouteInfo=" (the TLV named by [SMPP] SMSCRouteTLV) and
// "SMPPOption_" items (TLVs with a definition), joined by "; ". The values are the client's, so
// a ";" in one is written as "," and can never add an item of its own.
std::string ClientSubmissionOptions(const Pdu& fields);

// Parses `pdu` (header included) and calls the registered server receive callback with the
// peer's address and `clientName`. The callback's result is the status to answer with, and on
// acceptance the message id it wrote. The caller has checked that a callback is registered
// (without one the result is ESME_RSYSERR).
ServerSubmissionResult HandleClientSubmission(const Link& link, std::string_view clientName,
                                              std::span<const uint8_t> pdu);

}  // namespace msgrelay::smpp
