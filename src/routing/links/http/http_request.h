// The request an HTTP SMSC route sends for one message: the route's URL template with its
// "@@Name@@" placeholders replaced by the message's values. Pure functions over plain data.
//
// The template is read once, left to right: what a value brings in is never read again, so a
// message text holding "@@Password@@" reaches the SMSC as that text and never as the route's
// password. Every value is percent-encoded, so nothing a message carries (CR, LF, blanks, "&",
// "#", DEL, bytes of 0x80 and above) can end the request line, add a header or a parameter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::routing::http_link {

// The templates a route uses when it sets none.
inline constexpr std::string_view kDefaultTemplateText =
    "/?PhoneNumber=@@PhoneNumber@@&Sender=@@Sender@@&Text=@@Text@@";
inline constexpr std::string_view kDefaultTemplateBinary =
    "/?PhoneNumber=@@PhoneNumber@@&Sender=@@Sender@@&Binary=1&Data=@@Data@@&UDH=@@UDH@@&pid=@@pid@@"
    "&dcs=@@dcs@@";

// Every byte but $ ' ( ) - . / 0-9 : = @ A-Z [ ] ^ _ ` a-z { | } ~ becomes "%XX" (upper-case
// hexadecimal): blanks, controls, DEL, bytes of 0x80 and above, and ! " # % & * + , ; < > ? \.
std::string EncodeValue(std::string_view value);

// Hexadecimal octets as "%XX" each, a missing last digit taken as "0". nullopt when `hex` holds
// anything but hexadecimal digits: such a value is never passed on half-read.
std::optional<std::string> HexToUrlOctets(std::string_view hex);

// "@@PhoneNumber@@" and "@@Sender@@": the address, without a leading "+" when RemovePlus is on.
std::string AddressValue(std::string_view address, bool removePlus);

// The Host header text (and the URL's authority): the host, with ":port" unless the port is
// the scheme's own (80, or 443 with TLS).
std::string HostText(std::string_view host, unsigned port, bool tls);

// What the placeholders of one message stand for, all as plain (unencoded) text.
struct PlaceholderValues {
    std::string userName;     // the route's UserName
    std::string password;     // the route's Password
    std::string phoneNumber;  // after RemovePlus
    std::string sender;       // after RemovePlus
    std::string body;         // "@@Text@@" and "@@Data@@": the text, or the data hex
    std::string dataHex;      // "@@DataBin@@": the data hex of a binary message
    std::string udhHex;       // "@@UDH@@", and "@@UDHBin@@"
    uint8_t pid = 0;
    uint8_t dcs = 0;
    std::optional<uint16_t> destinationPort;  // "@@UDHDestPort@@": empty without one
    std::string serviceType;
    bool receiptRequested = false;
    std::string submitUser;                    // the submitting account
    std::string submitPassword;                // its password
    std::string messageId;                     // the gateway's message id
    std::map<std::string, std::string> extra;  // ExtraHttpArgList names and their values
    // The CDMA WAP placeholders (cdma_wap.h).
    std::string cdmaWapPdu;   // "@@CDMAWAPPDU@@": the WDP segment's hex, or empty
    std::string cdmaWapMmts;  // "@@CDMAWAPMMTS@@": "1" while more segments follow, "0", or empty
    std::string teleservice;  // "@@Teleservice@@"
};

// Which placeholders a template used, for what the link does afterwards.
struct ExpansionNotes {
    bool usedMessageId = false;  // the SMSC reports the gateway's own id back
    bool usedSubmitAccount = false;
    bool badHex = false;  // a *Bin value was not hexadecimal and was left empty
};

// The template with every known placeholder (names without regard to case) replaced in one
// pass; unknown "@@...@@" text stays. With `maskSecrets` the two passwords read "****": the
// form of the request the logs may show.
std::string ExpandTemplate(std::string_view requestTemplate, const PlaceholderValues& values,
                           bool maskSecrets = false, ExpansionNotes* notes = nullptr);

// True when the template names "@@SubmitUser@@" or "@@SubmitPassword@@" (the account record is
// looked up only then).
bool UsesSubmitAccount(std::string_view requestTemplate);

// The URL RetrieveURL is given: scheme, credentials (percent-encoded; only with HTTPUseAuth,
// which sends them as Basic authentication), host text and the expanded template. A template
// that does not start with "/" gets one.
std::string RequestUrl(bool tls, std::string_view host, unsigned port, std::string_view path,
                       const std::string* user = nullptr, const std::string* password = nullptr);

}  // namespace msgrelay::routing::http_link
