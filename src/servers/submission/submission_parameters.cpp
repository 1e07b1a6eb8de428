#include "servers/submission/submission_parameters.h"

#include <strings.h>

#include "core/settings.h"
#include "servers/http/request_parameters.h"
#include "textcodec/text_codec.h"

namespace msgrelay::submission {
namespace {

constexpr size_t kSmppOptionsMax = 499;

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The names of the parameters a request carries: every text that ends at an "=" and starts at a
// place where the parameter reader would look for a name (the start or after "/", "\", "?" or
// "&" in the request line; the start or after "?" or "&" in the body). A superset of what the
// reader finds, so a parameter that is not on the list is certainly absent and is not searched
// for: a request names a handful of the forty parameters a submission may carry.
class PresentNames {
public:
    explicit PresentNames(std::string_view request) {
        size_t lineEnd = 0;
        while (lineEnd < request.size() && static_cast<unsigned char>(request[lineEnd]) >= 32) {
            ++lineEnd;
        }
        Collect(request.substr(0, lineEnd), "/\\?&");
        const size_t header = http::LenientHeaderLength(request);
        if (header > 0 && header < request.size()) {
            Collect(request.substr(header), "?&");
        }
    }
    bool Has(std::string_view name) const {
        for (const std::string_view present : names_) {
            if (EqualNoCase(present, name)) {
                return true;
            }
        }
        return false;
    }
    // The first present name that begins with `prefix`, other than `except`.
    std::string_view WithPrefix(std::string_view prefix, std::string_view except = {}) const {
        for (const std::string_view present : names_) {
            if (present.size() >= prefix.size() &&
                strncasecmp(present.data(), prefix.data(), prefix.size()) == 0 &&
                !EqualNoCase(present, except)) {
                return present;
            }
        }
        return {};
    }

private:
    void Collect(std::string_view text, std::string_view delimiters) {
        for (size_t equals = text.find('='); equals != std::string_view::npos;
             equals = text.find('=', equals + 1)) {
            size_t start = equals;
            while (start > 0 && delimiters.find(text[start - 1]) == std::string_view::npos) {
                --start;
            }
            if (start < equals) {
                names_.push_back(text.substr(start, equals - start));
            }
        }
    }

    std::vector<std::string_view> names_;
};

// Reads a parameter only when the request carries it.
class ParameterReader {
public:
    explicit ParameterReader(std::string_view request) : request_(request), names_(request) {}

    std::optional<std::string> Find(std::string_view name, size_t maxLength) const {
        if (!names_.Has(name)) {
            return std::nullopt;
        }
        return http::GetRequestParameter(request_, name, maxLength);
    }
    const PresentNames& Names() const { return names_; }
    std::string_view Request() const { return request_; }

private:
    std::string_view request_;
    PresentNames names_;
};

std::string Read(const ParameterReader& request, std::string_view name, size_t capacity) {
    return request.Find(name, capacity - 1).value_or("");
}

bool Flag(const ParameterReader& request, std::string_view name) {
    const auto value = request.Find(name, 1023);
    return value && IsTrueSetting(*value);
}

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
// pictures, EMS, voice-mail indications, WAP Push, MMS, over-the-air settings).
constexpr std::string_view kOtherFamilies[] = {
    "RingToneDataText",
    "RingToneDataFile",
    "RingToneDataURL",
    "PictureMessageDataText",
    "PictureMessageDataFile",
    "PictureMessageDataURL",
    "EMSText",
    "VoiceMail",
    "WAPPUSHADV_CONTENT",
    "WAPURL",
    "WAPSL",
    "WAPBookmark",
    "MMSText",
    "MMSFile",
    "MMSImageFile",
    "MMSURL",
    "OTA",
    "OTASyncML",
    "OTAOMA",
    "OMAOTA",
    "OTAXMLSettings",
    "OTABookmark",
};
constexpr std::string_view kOtherFamilyPrefixes[] = {"OTA_", "OTASYNCML_", "OTAIMPS_", "OTAOMA_"};

std::string OtherFamily(const PresentNames& names) {
    for (const std::string_view name : kOtherFamilies) {
        if (names.Has(name)) {
            return std::string(name);
        }
    }
    for (const std::string_view prefix : kOtherFamilyPrefixes) {
        const std::string_view name = names.WithPrefix(prefix, "OTA_SUBMIT_VIEWXML");
        if (!name.empty()) {
            return std::string(name.substr(0, 100));
        }
    }
    return {};
}

std::string SmppOptions(const ParameterReader& request) {
    std::string options;
    for (unsigned n = 1;; ++n) {
        const auto name = http::GetRequestParameterName(request.Request(), "SMPPOption_", n, 99);
        if (!name) {
            break;
        }
        const std::string value =
            http::GetRequestParameterN(request.Request(), *name, 1, 1023).value_or("");
        std::string item = (options.empty() ? "" : "; ") + *name + "=" + value;
        if (options.size() + item.size() > kSmppOptionsMax) {
            break;
        }
        options += item;
    }
    return options;
}

}  // namespace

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
    const size_t phoneCapacity = std::max<size_t>(8192, text.size() + 1);
    p.phone = request.Find("Phone", phoneCapacity - 1)
                  .value_or(Read(request, "PhoneNumber", phoneCapacity));
    // One byte more than is taken tells a text that would have been cut.
    p.text = Read(request, "Text", kMaxTextBytes + 2);
    p.data = Read(request, "Data", kMaxTextBytes + 2);
    p.textTooLong = p.text.size() > kMaxTextBytes || p.data.size() > kMaxTextBytes;
    p.udh = Read(request, "UDH", 500);
    p.pid = LeadingHexByte(Read(request, "pid", 1024));
    p.dcs = LeadingHexByte(Read(request, "dcs", 1024));
    p.sender = Read(request, "Sender", 150);
    p.validity = Read(request, "Validity", 50);
    p.serviceType = Read(request, "ServiceType", 100);
    p.billingInfo = Read(request, "BillingInfo", 100);
    p.acctInfo = Read(request, "AcctInfo", 100);
    p.smscRoute = Read(request, "SMSCRoute", 100);
    p.replyRequested = Flag(request, "ReplyRequested");
    if (auto receipt = request.Find("Receipt", 1023)) {
        p.receiptRequested = IsTrueSetting(*receipt);
    } else if (auto requested = request.Find("ReceiptRequested", 1023)) {
        p.receiptRequested = IsTrueSetting(*requested);
    }
    p.receiptDelivered = Flag(request, "ReceiptDelivered");
    p.receiptFailed = Flag(request, "ReceiptFailed");
    p.receiptIntransit = Flag(request, "ReceiptIntransit");
    p.receiptMessageId = Read(request, "ReceiptMessageId", 100);
    if (auto inbound = request.Find("InboundMessage", 1023)) {
        p.inboundMessage = IsTrueSetting(*inbound);
    } else {
        p.inboundMessage = Flag(request, "InboundMsg");
    }
    p.localUser = Read(request, "LocalUser", 100);
    p.sourcePort = Port(request, "SourcePort");
    p.destPort = Port(request, "DestPort");
    p.delayUntil = Read(request, "DelayUntil", 1024);
    p.continueUrl = Read(request, "ContinueURL", 1024);
    p.charset = Read(request, "charset", 1024);
    if (!request.Names().WithPrefix("SMPPOption_").empty()) {
        p.smppOptions = SmppOptions(request);
    }
    p.otaViewXml = request.Find("OTA_SUBMIT_VIEWXML", 1).has_value();
    for (const std::string& name : extraNames) {
        if (auto value = request.Find(name, 8191)) {
            p.extra.emplace_back(name, std::move(*value));
        }
    }
    p.otherFamily = OtherFamily(request.Names());
    return p;
}

}  // namespace msgrelay::submission
