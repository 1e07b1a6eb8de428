/*
 * Answers an upstream gateway's delivery report for a message forwarded to it.
 * LookUpForwardedMessage finds the message's record under type "HTTP" in the message-id store and
 * turns its stored submit time into a std::tm. ReceiptText then formats the usual SMSC receipt
 * line from the gateway's own id, the outcome and the two times.
 */
#include "servers/submission/receipt_injection.h"

#include <cstdio>
#include <string>

#include "acctstore/acctstore.h"

namespace msgrelay::submission {

std::optional<ForwardedMessage> LookUpForwardedMessage(std::string_view id) {
    SmsMessageIdRecord record{};
    // A return of 0 means the store holds no record for this id.
    if (SMSCMessageIdGet2("HTTP", std::string(id).c_str(), &record) == 0) {
        return std::nullopt;
    }
    ForwardedMessage found;
    found.ownId = record.gatewayId;
    found.account = record.account;
    found.recipient = record.recipient;
    found.sender = record.sender;
    // std::tm counts years from 1900 and months from 0. Seconds stay 0 from the value-initialised
    // member.
    found.submitted.tm_year = record.submitted.year - 1900;
    found.submitted.tm_mon = record.submitted.month - 1;
    found.submitted.tm_mday = record.submitted.day;
    found.submitted.tm_hour = record.submitted.hour;
    found.submitted.tm_min = record.submitted.minute;
    return found;
}

std::string ReceiptText(std::string_view ownId, ReceiptOutcome outcome, const std::tm& submitted,
                        const std::tm& done) {
    const char* stat = outcome == ReceiptOutcome::kDelivered   ? "DELIVRD"
                       : outcome == ReceiptOutcome::kIntransit ? "ENROUTE"
                                                               : "REJECTD";
    // The err field is printed with %03X, so 999 appears as "3E7".
    const unsigned err = outcome == ReceiptOutcome::kFailed ? 999 : 0;
    const std::string id = ownId.empty() ? std::string("unknown") : std::string(ownId);
    char text[400];
    // The id is cut to 150 characters, and each year is printed as its last two digits.
    snprintf(text, sizeof text,
             "id:%s sub:001 dlvrd:%03d submit date:%02d%02d%02d%02d%02d done "
             "date:%02d%02d%02d%02d%02d stat:%s err:%03X",
             id.substr(0, 150).c_str(), outcome == ReceiptOutcome::kDelivered ? 1 : 0,
             (submitted.tm_year + 1900) % 100, submitted.tm_mon + 1, submitted.tm_mday,
             submitted.tm_hour, submitted.tm_min, (done.tm_year + 1900) % 100, done.tm_mon + 1,
             done.tm_mday, done.tm_hour, done.tm_min, stat, err);
    return text;
}

}  // namespace msgrelay::submission
