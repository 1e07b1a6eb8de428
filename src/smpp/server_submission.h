// A submission from a client bound to the gateway's SMPP server (submit_sm, data_sm or
// deliver_sm in reader mode 1): parsed into the server receive callback's arguments and handed
// to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "smpp/link.h"

namespace msgrelay::smpp {

struct ServerSubmissionResult {
    uint32_t status = 0;    // 0 accepted, else the SMPP error code to answer with
    std::string messageId;  // accepted: the id the callback wrote (at most 64 characters)
};

// Parses `pdu` (header included) and calls the registered server receive callback with the
// peer's address and `clientName`. The caller has checked that a callback is registered.
ServerSubmissionResult HandleClientSubmission(const Link& link, std::string_view clientName,
                                              std::span<const uint8_t> pdu);

}  // namespace msgrelay::smpp
