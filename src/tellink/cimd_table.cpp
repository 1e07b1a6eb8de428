// The operation tables. Parameter sizes follow the CIMD2 description's limits; the user data
// (033) allows three characters per character of a 160-character message, as every character
// outside printable ASCII takes a "_XX" combination.
#include "tellink/cimd_table.h"

#include <array>

namespace msgrelay::tellink {
namespace {

// Builds a digits-class definition with `secret` left false. Every purely numeric parameter uses
// it, so its table line names only the code, name and size.
constexpr ParamDef Digits(int code, const char* name, uint16_t maxChars) {
    return ParamDef{code, name, ParamClass::kDigits, maxChars};
}

// FindParamDef scans this table in order and returns the first entry whose code matches, so each
// code should appear once. Only the password entry sets `secret`. A hex size of 280 digits holds
// 140 octets, at two digits per octet.
const std::array kParams = {
    ParamDef{param::kUserIdentity, "user identity", ParamClass::kText, 32},
    ParamDef{param::kPassword, "password", ParamClass::kText, 32, true},
    Digits(param::kSubaddress, "subaddress", 1),
    Digits(param::kWindowSize, "window size", 3),
    ParamDef{param::kDestinationAddress, "destination address", ParamClass::kAddress, 21},
    ParamDef{param::kOriginatingAddress, "originating address", ParamClass::kAddress, 21},
    Digits(param::kOriginatingImsi, "originating IMSI", 15),
    ParamDef{param::kOriginatedVisitedMsc, "originated visited MSC address", ParamClass::kAddress,
             21},
    ParamDef{param::kAlphanumericOriginatingAddress, "alphanumeric originating address",
             ParamClass::kText, 33},
    Digits(param::kDataCodingScheme, "data coding scheme", 3),
    ParamDef{param::kUserDataHeader, "user data header", ParamClass::kHex, 280},
    ParamDef{param::kUserData, "user data", ParamClass::kText, 480},
    ParamDef{param::kUserDataBinary, "user data binary", ParamClass::kHex, 280},
    Digits(param::kMoreMessagesToSend, "more messages to send", 1),
    Digits(param::kValidityPeriodRelative, "validity period relative", 3),
    Digits(param::kValidityPeriodAbsolute, "validity period absolute", 12),
    Digits(param::kProtocolIdentifier, "protocol identifier", 3),
    Digits(param::kReplyPath, "reply path", 1),
    Digits(param::kStatusReportRequest, "status report request", 2),
    Digits(param::kServiceCentreTimeStamp, "service centre time stamp", 12),
    Digits(param::kStatusCode, "status code", 2),
    Digits(param::kStatusErrorCode, "status error code", 3),
    Digits(param::kDischargeTime, "discharge time", 12),
    Digits(param::kTariffClass, "tariff class", 2),
    Digits(param::kServiceDescription, "service description", 3),
    Digits(param::kPriority, "priority", 1),
    Digits(param::kErrorCode, "error code", 3),
    ParamDef{param::kErrorText, "error text", ParamClass::kText, 64},
};

// Login writes its parameters in this order: user identity, password, subaddress, window size.
constexpr std::array kLoginParams = {param::kUserIdentity, param::kPassword, param::kSubaddress,
                                     param::kWindowSize};
// A zero-length array gives an empty span, so Carries is false for every parameter on logout and
// alive.
constexpr std::array<int, 0> kNoParams = {};
// The order here is the order submit writes its parameters. Carries only tests whether a code is
// present, so reordering changes the output but not what is accepted.
constexpr std::array kSubmitParams = {
    param::kDestinationAddress,
    param::kOriginatingAddress,
    param::kAlphanumericOriginatingAddress,
    param::kDataCodingScheme,
    param::kUserDataHeader,
    param::kUserData,
    param::kUserDataBinary,
    param::kMoreMessagesToSend,
    param::kValidityPeriodRelative,
    param::kValidityPeriodAbsolute,
    param::kProtocolIdentifier,
    param::kReplyPath,
    param::kStatusReportRequest,
    param::kTariffClass,
    param::kServiceDescription,
    param::kPriority,
};
// Deliver adds originating IMSI, visited MSC address and service centre time stamp. It lacks
// submit's validity periods, status report request and priority.
constexpr std::array kDeliverParams = {
    param::kDestinationAddress,     param::kOriginatingAddress,
    param::kOriginatingImsi,        param::kAlphanumericOriginatingAddress,
    param::kOriginatedVisitedMsc,   param::kDataCodingScheme,
    param::kUserDataHeader,         param::kUserData,
    param::kUserDataBinary,         param::kMoreMessagesToSend,
    param::kProtocolIdentifier,     param::kReplyPath,
    param::kServiceCentreTimeStamp, param::kTariffClass,
    param::kServiceDescription,
};
// Status reports carry both addresses and the time stamp, so a report can be matched to the
// message it reports on.
constexpr std::array kStatusReportParams = {
    param::kDestinationAddress, param::kOriginatingAddress, param::kServiceCentreTimeStamp,
    param::kStatusCode,         param::kStatusErrorCode,    param::kDischargeTime,
    param::kDataCodingScheme,   param::kUserData,
};
// Shared by every response except the submit response, and by general error response and nack.
constexpr std::array kErrorParams = {param::kErrorCode, param::kErrorText};
// The submit response also carries the destination address and the service centre time stamp. The
// message id handed back to the gateway is built from these two.
constexpr std::array kSubmitResponseParams = {param::kDestinationAddress,
                                              param::kServiceCentreTimeStamp, param::kErrorCode,
                                              param::kErrorText};

// A response code is its operation's code plus 50: login response is 1 + 50 = 51 and submit
// response is 3 + 50 = 53. General error response (98) and nack (99) are listed directly and have
// no response of their own. The spans point into the static arrays above, so they stay valid for
// the whole program.
const std::array kOperations = {
    OperationDef{op::kLogin, "login", kLoginParams},
    OperationDef{op::kLogout, "logout", kNoParams},
    OperationDef{op::kSubmit, "submit", kSubmitParams},
    OperationDef{op::kDeliverMessage, "deliver message", kDeliverParams},
    OperationDef{op::kDeliverStatusReport, "deliver status report", kStatusReportParams},
    OperationDef{op::kAlive, "alive", kNoParams},
    OperationDef{op::kLogin + op::kResponseOffset, "login response", kErrorParams},
    OperationDef{op::kLogout + op::kResponseOffset, "logout response", kErrorParams},
    OperationDef{op::kSubmit + op::kResponseOffset, "submit response", kSubmitResponseParams},
    OperationDef{op::kDeliverMessage + op::kResponseOffset, "deliver message response",
                 kErrorParams},
    OperationDef{op::kDeliverStatusReport + op::kResponseOffset, "deliver status report response",
                 kErrorParams},
    OperationDef{op::kAlive + op::kResponseOffset, "alive response", kErrorParams},
    OperationDef{op::kGeneralErrorResponse, "general error response", kErrorParams},
    OperationDef{op::kNack, "nack", kErrorParams},
};

}  // namespace

// A linear scan over the fourteen entries. The pointer it returns points into static storage and
// never needs freeing.
const OperationDef* FindOperationDef(int code) {
    for (const OperationDef& def : kOperations) {
        if (def.code == code) {
            return &def;
        }
    }
    return nullptr;
}

// A linear scan over kParams. A code missing from the table, such as an unknown three-digit code
// from an SMSC, gives nullptr.
const ParamDef* FindParamDef(int code) {
    for (const ParamDef& def : kParams) {
        if (def.code == code) {
            return &def;
        }
    }
    return nullptr;
}

// Only the operation's own code list is checked. A code that is carried but has no ParamDef still
// gives true here.
bool Carries(const OperationDef& def, int code) {
    for (int carried : def.params) {
        if (carried == code) {
            return true;
        }
    }
    return false;
}

// Never returns null: 53 gives "submit response" and 4 gives "unknown", so the result can go
// straight into a log line.
const char* OperationName(int code) {
    const OperationDef* def = FindOperationDef(code);
    return def != nullptr ? def->name : "unknown";
}

}  // namespace msgrelay::tellink
