// Receipt injection: an upstream HTTP gateway that was handed one of our messages reports its
// delivery by submitting the message id it gave back. The id is looked up in the message-id
// store (type "HTTP"); the receipt goes to the account that submitted the message, in the
// receipt text every SMSC link gives.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::submission {

struct ForwardedMessage {
    std::string ownId;      // the gateway's own message id
    std::string account;    // the local account that submitted it
    std::string recipient;  // of the submitted message
    std::string sender;
    std::tm submitted{};  // local time
};

// The message forwarded with the upstream id `id`, or nullopt when the store does not know it.
std::optional<ForwardedMessage> LookUpForwardedMessage(std::string_view id);

enum class ReceiptOutcome { kDelivered, kIntransit, kFailed };

// "id:%s sub:001 dlvrd:%03d submit date:%02d%02d%02d%02d%02d done date:%02d%02d%02d%02d%02d
// stat:%s err:%03X": dlvrd 1 only when delivered, stat DELIVRD / ENROUTE / REJECTD, err 0 for
// delivered or in transit and 999 for a failure. An empty own id reads "unknown".
std::string ReceiptText(std::string_view ownId, ReceiptOutcome outcome, const std::tm& submitted,
                        const std::tm& done);

}  // namespace msgrelay::submission
