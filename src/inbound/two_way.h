// Two-way processing of one inbound message: what a message that no account takes comes to.
//
// In order: an MMS notification (destination port 2948 with ReceiveMMS) is MMS retrieval's; a
// segment of a concatenated message is set aside as a ".SAR" file until its message is
// complete (sar_segments.h, recombination.h); a GSM 7-bit payload is decoded; the command
// table chooses a command (command_table.h), which is run as a URL request, an e-mail or a
// program with the message's values in its placeholders (command_values.h); and what the
// command answers goes back to the sender as an SMS (sms_reply.h).
#pragma once

#include <cstdint>
#include <string>

#include "servers/http_client/persistent_connection.h"
#include "store/sms_message.h"

namespace msgrelay::inbound {

// The inbound file a message came from.
struct InboundFileRef {
    std::string path;      // full path
    std::string name;      // its name in its directory
    int64_t modified = 0;  // last write, seconds since the epoch
    int fd = -1;           // the claimed file
};

// The settings two-way processing reads for each file, so an edit applies to the next one.
struct TwoWaySettings {
    std::string proxy;            // 2WayProxy
    bool replySameServer = false; // 2WayReplySameServer
    std::string copyOptions;      // 2WayReplyCopySMPPOptions
    bool usaSegmentFix = false;   // USASegmentFix
    std::string charset;          // ReceiveSMSCharset

    static TwoWaySettings Read();
};

// What is kept for the life of one inbound thread: the HTTP connection of its commands.
struct TwoWayWorker {
    http_client::PersistentConnection connection;
};

enum class MessageResult {
    kHandled,     // done; a command handled it
    kUnhandled,   // done; no command took it (the file is archived as ".SMS")
    kSetAside,    // a segment, copied to its ".SAR" file for recombination
    kRetry,       // failed: try again on the "2Way" schedule up to its limit
    kRetryNoLimit,// failed without an answer: try again without a limit
    kGiveUp,      // cannot ever work; archived as ".BAD" at once
};

struct MessageOutcome {
    MessageResult result = MessageResult::kHandled;
    std::string error;
};

// Processes `message` (loaded from `file`) as a two-way message.
MessageOutcome ProcessTwoWay(SmsMessage& message, const InboundFileRef& file,
                             const TwoWaySettings& settings, TwoWayWorker& worker);

}  // namespace msgrelay::inbound
