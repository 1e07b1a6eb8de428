// A long message sent as one submission. With WDPAdaptation on and UseTLV off, an SMPP route
// does not send the segments of a message one by one: it takes all of them, joins their user
// data, and hands the library the whole message with the header the segments had besides the
// concatenation element (the ports of a WAP push, for instance). The library then sends it as
// data_sm or with message_payload, and the SMSC does the segmenting itself.
//
// The route sends the joined message only once every segment is queued and free: a segment that
// is missing or held by another thread leaves the message for a later pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "routing/dispatch_result.h"
#include "routing/queued_name.h"
#include "store/sms_message.h"

namespace msgrelay::routing {

// Does the route join long messages (WDPAdaptation on, UseTLV off, each read from the route's
// section, then [SMPP])? Such a route sends one message at a time, never through the window.
bool JoinsLongMessages(const std::string& routeId);

// The header `udhHex` (its first 149 octets) without its concatenation elements (0x00 and 0x08),
// as upper-case hex under a new length octet; "" when no element remains or the header is not
// hex. An element that runs past the header's end is dropped with everything after it.
std::string WithoutConcatenation(std::string_view udhHex);

// The whole message from its segments, given in sequence order; `inHand` is the segment the
// route picked, whose fields (addresses, flags, data coding...) the result keeps. Default
// alphabet segments (Binary=1 with a GSM default data coding) are decoded to UTF-8 through their
// own headers and joined as text; any other data is joined as it stands. Text with a remaining
// header is packed again as 7-bit data behind that header and sent binary; text without one is
// sent as text.
SmsMessage JoinSegmentContent(const std::vector<const SmsMessage*>& inOrder,
                              const SmsMessage& inHand);

// The whole message of the segment file in hand (named `name`) and its other segments as
// ClaimOtherSegments gave them (in sequence order, without the one in hand).
SmsMessage JoinClaimedSegments(const QueuedMessage& inHand, const QueuedName& name,
                               const std::vector<QueuedMessage>& others);
SmsMessage JoinClaimedSegments(const QueuedMessage& inHand,
                               const std::vector<QueuedMessage>& others);

// Claims and loads every other segment of the segment file `name` (relative to `queueDir`), in
// sequence order. False when one of them is missing or another thread holds it: every claim
// taken here is released again and the message waits.
bool ClaimOtherSegments(const std::string& queueDir, const QueuedName& name,
                        std::vector<QueuedMessage>* others);
bool ClaimOtherSegments(const std::string& queueDir, const std::string& name,
                        std::vector<QueuedMessage>* others);

}  // namespace msgrelay::routing
