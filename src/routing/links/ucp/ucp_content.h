// What a queued message's content becomes in a UCP submission. UCP carries text as characters
// (the library packs them) and only 8-bit data as octets, while a queue file may hold text as
// packed GSM septets (Binary with a 7-bit data coding: the segments of a long text are written
// so). Such septets are unpacked back into text here, so the SMSC gets characters, not their
// packing. Text the GSM alphabet cannot carry goes as UCS-2 even when its writer named no data
// coding.
#pragma once

#include <string>

#include "store/sms_message.h"

namespace msgrelay::routing::ucp_link {

struct UcpContent {
    std::string message;  // UTF-8 text, or hex octets when binary
    int dataCoding = 0;
    bool binary = false;
};

UcpContent SubmitContent(const SmsMessage& message);

}  // namespace msgrelay::routing::ucp_link
