/*
 * Turns the raw parameter string of a submission request into a SubmissionParameters record. A
 * ParameterReader wraps http::RequestParameters, which is parsed once, and every field is read
 * through it with a length cap. Small helpers turn values into flags, ports, hex bytes and an
 * option list. ReadSubmissionParameters reads the plain fields first, then the SMPPOption_ list
 * and the extra names it is given, then the name of any message family that has no encoder here,
 * and last the WAP Push family through ReadWapPush. LeadingHexByte, ParseDelayUntil and
 * SplitArgNames are also exported for parsing single values.
 */
#include "servers/submission/submission_parameters.h"

#include <strings.h>

#include <algorithm>

#include "core/settings.h"
#include "servers/http/request_parameters.h"
#include "textcodec/text_codec.h"

namespace msgrelay::submission {
namespace {

constexpr size_t kSmppOptionsMax = 499;

// The lengths are compared first, so strncasecmp only needs a.size() bytes; an empty `except`
// matches only an empty name.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The request's parameters, parsed once.
class ParameterReader {
public:
    explicit ParameterReader(std::string_view request) : parameters_(request) {}

    std::optional<std::string> Find(std::string_view name, size_t maxLength) const {
        return parameters_.Get(name, maxLength);
    }
    bool Has(std::string_view name) const { return parameters_.Has(name); }
    // The first parameter name that begins with `prefix`, other than `except`.
    std::string WithPrefix(std::string_view prefix, std::string_view except = {}) const {
        // Asks for the n-th name with the prefix, counting from 1, until none is left, and skips
        // names equal to `except` in any case. Returns "" when every matching name is excepted.
        for (unsigned n = 1;; ++n) {
            const auto name = parameters_.NameWithPrefix(prefix, n);
            if (!name) {
                return {};
            }
            if (!EqualNoCase(*name, except)) {
                return *name;
            }
        }
    }
    const http::RequestParameters& Parameters() const { return parameters_; }

private:
    http::RequestParameters parameters_;
};

// `capacity` counts a terminator, so at most capacity - 1 characters are kept: capacity 150 keeps
// up to 149. An absent parameter and an empty one both give "". Capacity must be at least 1,
// because 0 - 1 wraps for size_t.
std::string Read(const ParameterReader& request, std::string_view name, size_t capacity) {
    return request.Find(name, capacity - 1).value_or("");
}

// An absent parameter is false; a present value, cut to 1023 characters, is judged by
// IsTrueSetting.
bool Flag(const ParameterReader& request, std::string_view name) {
    const auto value = request.Find(name, 1023);
    return value && IsTrueSetting(*value);
}

// Reads leading decimal digits and stops at the first other character, so "8080x" gives 8080 and
// "x80" gives 0. A value that passes 65535 gives 0 rather than a cut-down port: "70000" gives 0.
unsigned Port(const ParameterReader& request, std::string_view name) {
    const std::string value = Read(request, name, 1024);
    unsigned long port = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            break;
        }
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 0xFFFF) {
            return 0;
        }
    }
    return static_cast<unsigned>(port);
}

// Parameters of the message families whose encoders this gateway does not have (ring tones,
// pictures, EMS, voice-mail indications, MMS, SyncML and instant-messaging settings, provisioning
// documents built from parameters).
constexpr std::string_view kOtherFamilies[] = {
    "RingToneDataText",
    "RingToneDataFile",
    "RingToneDataURL",
    "PictureMessageDataText",
    "PictureMessageDataFile",
    "PictureMessageDataURL",
    "EMSText",
    "VoiceMail",
    "MMSText",
    "MMSFile",
    "MMSImageFile",
    "MMSURL",
    "OTASyncML",
};
constexpr std::string_view kOtherFamilyPrefixes[] = {"OTASYNCML_", "OTAIMPS_", "OTAOMA_"};
constexpr std::string_view kViewXml = "OTA_SUBMIT_VIEWXML";

// The plain names are checked first in table order, then each prefix, and the first hit is
// returned; a prefixed name is cut to 100 characters. "" means no such family was asked for.
std::string OtherFamily(const ParameterReader& request) {
    for (const std::string_view name : kOtherFamilies) {
        if (request.Has(name)) {
            return std::string(name);
        }
    }
    for (const std::string_view prefix : kOtherFamilyPrefixes) {
        const std::string name = request.WithPrefix(prefix);
        if (!name.empty()) {
            return name.substr(0, 100);
        }
    }
    return {};
}

// Each entry becomes "name=value", with the full parameter name, and entries are joined by "; ".
// Collection stops at the first entry that would push the total past kSmppOptionsMax, so later
// entries are dropped even if they are shorter. Example: "SMPPOption_a=1; SMPPOption_b=2".
std::string SmppOptions(const ParameterReader& request) {
    std::string options;
    for (unsigned n = 1;; ++n) {
        const auto name = request.Parameters().NameWithPrefix("SMPPOption_", n, 99);
        if (!name) {
            break;
        }
        const std::string value = request.Find(*name, 1023).value_or("");
        std::string item = (options.empty() ? "" : "; ") + *name + "=" + value;
        if (options.size() + item.size() > kSmppOptionsMax) {
            break;
        }
        options += item;
    }
    return options;
}

// The branches are in priority order and only the first family present is read: an advanced push
// beats WAPURL, which beats WAPSL, and so on. OTAOMA is preferred over OMAOTA, and OTA over
// OTAXMLSettings.
WapPushParameters ReadWapPush(const ParameterReader& request) {
    using Kind = WapPushParameters::Kind;
    WapPushParameters w;
    constexpr size_t kUrl = 1024;
    if (request.Has("WAPPUSHADV_CONTENT")) {
        w.kind = Kind::kAdvanced;
        // kMaxTextBytes + 1 keeps up to kMaxTextBytes characters.
        w.content = Read(request, "WAPPUSHADV_CONTENT", kMaxTextBytes + 1);
        w.contentType = Read(request, "WAPPUSHADV_CONTENT_TYPE", 500);
        w.encoding = Read(request, "WAPPUSHADV_CONTENT_ENCODING", 32);
        w.applicationId = Read(request, "WAPPUSHADV_XWAPAPPID", 256);
        w.headers = Read(request, "WAPPUSHADV_HEADERS", 2048);
        w.pin = Read(request, "OTAPIN", 100);
        w.pinType = Read(request, "OTAPINTYPE", 32);
    } else if (request.Has("WAPURL")) {
        w.kind = Kind::kIndication;
        w.href = Read(request, "WAPURL", kUrl);
        w.action = Read(request, "WAPSIACTION", 32);
        w.siId = Read(request, "WAPSIID", 256);
        w.siExpires = Read(request, "WAPSIEXPIRES", 64);
        w.siCreated = Read(request, "WAPSICREATED", 64);
    } else if (request.Has("WAPSL")) {
        w.kind = Kind::kLoading;
        w.href = Read(request, "WAPSL", kUrl);
        w.action = Read(request, "WAPSLACTION", 32);
    } else if (request.Has("OTAOMA") || request.Has("OMAOTA")) {
        w.kind = Kind::kProvisioning;
        w.document = Read(request, request.Has("OTAOMA") ? "OTAOMA" : "OMAOTA", kMaxTextBytes + 1);
        w.pin = Read(request, "OTAPIN", 100);
        w.pinType = Read(request, "OTAPINTYPE", 32);
    } else if (request.Has("OTA") || request.Has("OTAXMLSettings")) {
        w.kind = Kind::kBrowserSettings;
        w.document =
            Read(request, request.Has("OTA") ? "OTA" : "OTAXMLSettings", kMaxTextBytes + 1);
    } else if (request.Has("OTABookmark")) {
        w.kind = Kind::kBrowserSettings;
        w.bookmarks = true;
        w.document = Read(request, "OTABookmark", kMaxTextBytes + 1);
    } else if (request.Has("WAPBookmark")) {
        w.kind = Kind::kBrowserSettings;
        w.bookmarks = true;
        w.href = Read(request, "WAPBookmark", kUrl);
    } else {
        // Fallback for settings given as loose OTA_ parameters. The setting name is the parameter
        // name without "OTA_"; OTA_SUBMIT_VIEWXML is skipped; a name already taken, compared
        // without regard to case, is ignored, so the first one wins. kind becomes kBrowserSettings
        // only when at least one setting is kept.
        for (unsigned n = 1;; ++n) {
            const auto name = request.Parameters().NameWithPrefix("OTA_", n, 100);
            if (!name) {
                break;
            }
            const auto seen = [&](const auto& setting) {
                return EqualNoCase(setting.first, std::string_view(*name).substr(4));
            };
            if (EqualNoCase(*name, kViewXml) || std::ranges::any_of(w.otaSettings, seen)) {
                continue;
            }
            w.kind = Kind::kBrowserSettings;
            w.otaSettings.emplace_back(name->substr(4), Read(request, *name, kUrl));
        }
    }
    // initiatorUri and pushFlag are read only when some WAP Push kind was chosen.
    if (w.kind != Kind::kNone) {
        w.initiatorUri = Read(request, "WAPPushInitiatorURI", kUrl);
        w.pushFlag = Read(request, "WAPPushFlag", 16);
    }
    return w;
}

}  // namespace

// Reads leading hex digits and keeps the last two: "41" gives 0x41, "1F4" gives 0xF4, and "" or
// "x1" gives 0. The mask with 0xFFFF only bounds the running value.
uint8_t LeadingHexByte(std::string_view text) {
    unsigned value = 0;
    for (const char c : text) {
        const int digit = textcodec::HexDigitValue(c);
        if (digit < 0) {
            break;
        }
        value = (value << 4 | static_cast<unsigned>(digit)) & 0xFFFF;
    }
    return static_cast<uint8_t>(value & 0xFF);
}

// Reads five digit groups, the first of up to four digits and the rest of up to two. Non-digits
// before a group are skipped, and a group ends at its width or at a non-digit. So "123456789012"
// gives 1234, 56, 78, 90, 12 and "12-3" gives 12, 3, 0, 0, 0. A first group of 0 yields no stamp.
std::optional<DelayStamp> ParseDelayUntil(std::string_view text) {
    constexpr int kWidths[] = {4, 2, 2, 2, 2};
    int values[5] = {0, 0, 0, 0, 0};
    size_t at = 0;
    for (int group = 0; group < 5; ++group) {
        while (at < text.size() && (text[at] < '0' || text[at] > '9')) {
            ++at;
        }
        for (int digit = 0;
             digit < kWidths[group] && at < text.size() && text[at] >= '0' && text[at] <= '9';
             ++digit, ++at) {
            values[group] = values[group] * 10 + (text[at] - '0');
        }
    }
    if (values[0] == 0) {
        return std::nullopt;
    }
    return DelayStamp{values[0], values[1], values[2], values[3], values[4]};
}

// Splits at "," or ";", trims spaces at both ends and drops empty names, so "a, b;;c " gives a, b,
// c; duplicates are kept.
std::vector<std::string> SplitArgNames(std::string_view list) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find_first_of(",;", at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        std::string_view name = list.substr(at, end - at);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            names.emplace_back(name);
        }
        at = end + 1;
    }
    return names;
}

SubmissionParameters ReadSubmissionParameters(std::string_view text,
                                              std::span<const std::string> extraNames) {
    const ParameterReader request(text);
    SubmissionParameters p;
    // The capacity is at least 8192 and grows with the request, so the recipient list is never cut
    // below the request's length. Phone wins over PhoneNumber, but value_or evaluates the
    // PhoneNumber read every time.
    const size_t phoneCapacity = std::max<size_t>(8192, text.size() + 1);
    p.phone = request.Find("Phone", phoneCapacity - 1)
                  .value_or(Read(request, "PhoneNumber", phoneCapacity));
    // One byte more than is taken tells a text that would have been cut.
    p.text = Read(request, "Text", kMaxTextBytes + 2);
    p.data = Read(request, "Data", kMaxTextBytes + 2);
    // True when Text or Data reached kMaxTextBytes + 1 characters; the stored values keep that
    // extra character.
    p.textTooLong = p.text.size() > kMaxTextBytes || p.data.size() > kMaxTextBytes;
    p.udh = Read(request, "UDH", 500);
    // Absent or non-hex values give 0.
    p.pid = LeadingHexByte(Read(request, "pid", 1024));
    p.dcs = LeadingHexByte(Read(request, "dcs", 1024));
    p.sender = Read(request, "Sender", 150);
    p.validity = Read(request, "Validity", 50);
    p.serviceType = Read(request, "ServiceType", 100);
    p.billingInfo = Read(request, "BillingInfo", 100);
    p.acctInfo = Read(request, "AcctInfo", 100);
    p.smscRoute = Read(request, "SMSCRoute", 100);
    p.replyRequested = Flag(request, "ReplyRequested");
    // Receipt takes precedence over ReceiptRequested. With neither present, receiptRequested keeps
    // the default that SubmissionParameters gives it.
    if (auto receipt = request.Find("Receipt", 1023)) {
        p.receiptRequested = IsTrueSetting(*receipt);
    } else if (auto requested = request.Find("ReceiptRequested", 1023)) {
        p.receiptRequested = IsTrueSetting(*requested);
    }
    p.receiptDelivered = Flag(request, "ReceiptDelivered");
    p.receiptFailed = Flag(request, "ReceiptFailed");
    p.receiptIntransit = Flag(request, "ReceiptIntransit");
    p.receiptMessageId = Read(request, "ReceiptMessageId", 100);
    // InboundMessage decides whenever it is present, even when false; InboundMsg is read only in
    // its absence.
    if (auto inbound = request.Find("InboundMessage", 1023)) {
        p.inboundMessage = IsTrueSetting(*inbound);
    } else {
        p.inboundMessage = Flag(request, "InboundMsg");
    }
    p.localUser = Read(request, "LocalUser", 100);
    // 0 stands for no port, also for values that are invalid or out of range.
    p.sourcePort = Port(request, "SourcePort");
    p.destPort = Port(request, "DestPort");
    p.delayUntil = Read(request, "DelayUntil", 1024);
    p.continueUrl = Read(request, "ContinueURL", 1024);
    p.charset = Read(request, "charset", 1024);
    p.format = Read(request, "format", 32);
    p.smppOptions = SmppOptions(request);
    p.otaViewXml = request.Has(kViewXml);
    // The names are looked up exactly as given, with values of up to 8191 characters; names not
    // found in the request add nothing.
    for (const std::string& name : extraNames) {
        if (auto value = request.Find(name, 8191)) {
            p.extra.emplace_back(name, std::move(*value));
        }
    }
    // Both lookups scan the whole request independently, so the record can carry an unsupported
    // family and a WAP Push at the same time.
    p.otherFamily = OtherFamily(request);
    p.wapPush = ReadWapPush(request);
    return p;
}

}  // namespace msgrelay::submission
