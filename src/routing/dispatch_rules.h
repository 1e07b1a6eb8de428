// The small rules a route thread applies to one message before it submits it: the send interval
// of SMSCSendLimit, the recipient clean-up, prefix conversion, the options text and the choice
// of sender. Pure functions over text, so each rule can be checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::routing {

// The longest options text handed to the SMPP library with a submission.
inline constexpr size_t kSubmitOptionsLimit = 750;

// Milliseconds between two submissions of a route from its SMSCSendLimit value: "N" or "N/S"
// (S seconds, default 1; blanks allowed before the "/") gives (S * 1000) / N. A value that does
// not start with a digit, or N = 0, means no limit (0).
uint32_t SendIntervalMs(std::string_view smscSendLimit);

// The recipient as an SMSC takes it when alphanumeric recipients are not allowed: the part after
// the last ":" (a "tel:" scheme and the like), reduced to its digits, a leading "+" kept.
std::string CleanRecipient(std::string_view recipient);

// Applies the first matching rule of a prefix conversion list ("from:to" items separated by
// commas; blanks after a comma ignored; items without a colon ignored). A rule matches when its
// "from" is empty or is a prefix of the address (case-sensitive): "from" is removed and "to" put
// in front. An address no rule matches is returned unchanged.
std::string ApplyPrefixConversion(std::string_view rules, std::string_view address);

// The options text of a submission: the message's own SMPP options, then "LocalUser=" with the
// submitting user, "ServiceType=" and "Validity=" when set, joined with "; ", cut to
// kSubmitOptionsLimit characters. `validity` is the message's, or the route's when it has none.
std::string BuildSubmitOptions(const SmsMessage& message, std::string_view validity);

// The sender of a submission: the message's own when it is not empty and either the route lets
// senders override (SenderAddressOverride) or it is one of the route's SenderAddress items
// (without regard to case); otherwise the first SenderAddress item ("" when the list is empty).
std::string ChooseSender(std::string_view messageSender, std::string_view senderAddressList,
                         bool senderOverride);

// More connections than this to one SMSC is a typing error, not a plan.
inline constexpr unsigned kMaxConnectionsPerRoute = 64;

// Every outstanding submission keeps its queue file claimed (an open descriptor), so a route's
// WindowSize is bounded well below the process's descriptor limit.
inline constexpr long kMaxWindowSize = 512;

// A route's TransmitterCount / ReceiverCount pair as the thread counts instances: both 0 or
// empty give 1 and 1; each is capped at kMaxConnectionsPerRoute.
struct ConnectionCounts {
    unsigned transmitters = 1;
    unsigned receivers = 1;
    unsigned Instances() const { return transmitters > receivers ? transmitters : receivers; }
};
ConnectionCounts ParseConnectionCounts(std::string_view transmitterCount,
                                       std::string_view receiverCount);

}  // namespace msgrelay::routing
