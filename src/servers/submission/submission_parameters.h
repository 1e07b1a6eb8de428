// The parameters of a submission request, read with the web server's parameter reader (URL
// first, then the form body; names without regard to case) into one record, with the
// capacities the interface gives each of them. Reading never refuses anything: the checks come
// after, in the order the answers depend on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace msgrelay::submission {

// The longest text or payload a submission takes, in bytes; longer ones are refused, not cut.
inline constexpr size_t kMaxTextBytes = 8191;

// A WAP Push asked for by parameters: a service indication (WAPURL), a service loading (WAPSL),
// any push content (WAPPUSHADV_CONTENT), over-the-air browser settings or bookmarks (OTA_<name>
// parameters, a whole document in OTA, OTAXMLSettings or OTABookmark, a bookmark by WAPBookmark),
// or an OMA provisioning document (OTAOMA, OMAOTA).
struct WapPushParameters {
    enum class Kind { kNone, kIndication, kLoading, kAdvanced, kBrowserSettings, kProvisioning };
    Kind kind = Kind::kNone;
    std::string href;           // WAPURL or WAPSL
    std::string action;         // WAPSIACTION or WAPSLACTION
    std::string siId;           // WAPSIID
    std::string siExpires;      // WAPSIEXPIRES
    std::string siCreated;      // WAPSICREATED
    std::string initiatorUri;   // WAPPushInitiatorURI
    std::string pushFlag;       // WAPPushFlag
    std::string contentType;    // WAPPUSHADV_CONTENT_TYPE
    std::string content;        // WAPPUSHADV_CONTENT
    std::string encoding;       // WAPPUSHADV_CONTENT_ENCODING: "hex", "xml" (default) or "raw"
    std::string applicationId;  // WAPPUSHADV_XWAPAPPID
    std::string headers;        // WAPPUSHADV_HEADERS
    std::string pin;            // OTAPIN
    std::string pinType;        // OTAPINTYPE
    std::string document;       // a settings or provisioning document given whole
    bool bookmarks = false;     // OTABookmark or WAPBookmark: the settings are bookmarks
    // OTA_<name> parameters in request order: the name after "OTA_", and the value.
    std::vector<std::pair<std::string, std::string>> otaSettings;
};

struct SubmissionParameters {
    std::string phone;  // Phone, else PhoneNumber
    std::string text;
    bool textTooLong = false;  // Text or Data held more than kMaxTextBytes
    std::string data;
    std::string udh;
    uint8_t pid = 0;
    uint8_t dcs = 0;
    std::string sender;
    std::string validity;
    std::string serviceType;
    std::string billingInfo;
    std::string acctInfo;
    std::string smscRoute;
    bool replyRequested = false;
    std::optional<bool> receiptRequested;  // nullopt: neither Receipt nor ReceiptRequested
    bool receiptDelivered = false;
    bool receiptFailed = false;
    bool receiptIntransit = false;
    std::string receiptMessageId;
    bool inboundMessage = false;  // InboundMessage, else InboundMsg
    std::string localUser;
    unsigned sourcePort = 0;
    unsigned destPort = 0;
    std::string delayUntil;
    std::string continueUrl;
    std::string charset;
    std::string format;       // "json" asks for a JSON answer
    std::string smppOptions;  // "SMPPOption_x=v; SMPPOption_y=w", at most 499 characters
    bool otaViewXml = false;  // OTA_SUBMIT_VIEWXML present
    std::vector<std::pair<std::string, std::string>> extra;  // ExtraHttpArgList names present
    std::string otherFamily;  // a parameter of a message family this gateway does not encode
    WapPushParameters wapPush;
};

// Reads every parameter of `request` (header and body). `extraNames` are the ExtraHttpArgList
// names.
SubmissionParameters ReadSubmissionParameters(std::string_view request,
                                              std::span<const std::string> extraNames);

// The leading hexadecimal digits of `text` as a number, low 8 bits; 0 for none.
uint8_t LeadingHexByte(std::string_view text);

// DelayUntil: digit groups of 4, 2, 2, 2 and 2 digits (year, month, day, hour, minute), any
// non-digits between groups skipped. nullopt when the year is missing or 0.
struct DelayStamp {
    int year, month, day, hour, minute;
};
std::optional<DelayStamp> ParseDelayUntil(std::string_view text);

// ExtraHttpArgList: names separated by "," or ";", blanks trimmed.
std::vector<std::string> SplitArgNames(std::string_view list);

}  // namespace msgrelay::submission
