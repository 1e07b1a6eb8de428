#include "store/sms_message.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/file_io.h"
#include "core/ini.h"
#include "core/settings.h"
#include "store/ini_form_writer.h"
#include "store/setting_keys.h"
#include "textcodec/text_codec.h"

namespace msgrelay {
namespace {

constexpr char kCtrlZ = 0x1A;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A line "key=value" split at its first '='. A key matches a name of the table when the two are
// equal without regard to case: the same as matching the line's prefix "name=".
struct KeyLine {
    explicit KeyLine(std::string_view line) {
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            key = line.substr(0, equals);
            value = line.substr(equals + 1);
        }
    }
    bool Is(std::string_view name) const { return EqualNoCase(key, name); }

    std::string_view key;
    std::string_view value;
};

// A value up to its first control character, cut to `kept`.
std::string Cut(std::string_view value, size_t kept) {
    size_t end = 0;
    while (end < value.size() && !IsIniControl(value[end])) {
        ++end;
    }
    return std::string(value.substr(0, end < kept ? end : kept));
}

// Lines of the file, split at CR and LF; empty lines are skipped.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool Next(std::string_view* line) {
        while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n')) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return false;
        }
        const size_t end = text_.find_first_of("\r\n", pos_);
        *line =
            text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end;
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

struct TextKey {
    std::string_view name;
    std::string SmsMessage::*field;
    size_t kept;
};

// Text keys stored as they stand. Data, udh, SMSCRoute, ModemName, pid and dcs need more and
// are handled first.
constexpr TextKey kTextKeys[] = {
    {"SubmittedBy", &SmsMessage::submittedBy, sms_kept::kSubmittedBy},
    {"SubmitUser", &SmsMessage::submitUser, sms_kept::kSubmitUser},
    {"Sender", &SmsMessage::sender, sms_kept::kAddress},
    {"PhoneNumber", &SmsMessage::recipient, sms_kept::kAddress},
    {"ReceiptMessageId", &SmsMessage::receiptMessageId, sms_kept::kReceiptMessageId},
    {"ServiceType", &SmsMessage::serviceType, sms_kept::kServiceType},
    {"Validity", &SmsMessage::validity, sms_kept::kValidity},
    {"SMPPOptions", &SmsMessage::smppOptions, sms_kept::kSmppOptions},
    {"RouteToLocalUser", &SmsMessage::localUser, sms_kept::kLocalUser},
    {"ReceivedSMSC", &SmsMessage::receivedSmsc, sms_kept::kReceivedSmsc},
    {"SCTS", &SmsMessage::scts, sms_kept::kScts},
    {"BillingInfo", &SmsMessage::billingInfo, sms_kept::kBillingInfo},
    {"AcctInfo", &SmsMessage::acctInfo, sms_kept::kAcctInfo},
};

struct BoolKey {
    std::string_view name;
    bool SmsMessage::*field;
};

constexpr BoolKey kBoolKeys[] = {
    {"binary", &SmsMessage::binary},
    {"RecombineFlag", &SmsMessage::recombine},
    {"DuplicateMessageFor2Way", &SmsMessage::duplicateForTwoWay},
};

// Keys that make the flag word. Each keeps its own last value, so a repeated "No" clears what
// an earlier "Yes" set; the word is put together once the section has been read.
struct FlagKey {
    std::string_view name;
    uint32_t bit;
};

constexpr FlagKey kFlagKeys[] = {
    {"ReplyRequested", kSmsReplyRequested},
    {"ReceiptRequested", kSmsReceiptRequested},
    {"NonDelReceiptRequested", kSmsNonDelReceiptRequested},
    {"ReceiptDelivered", kSmsReceiptDelivered},
    {"ReceiptIntransit", kSmsReceiptIntransit},
    {"ReceiptFailed", kSmsReceiptFailed},
};
constexpr size_t kFlagKeyCount = sizeof kFlagKeys / sizeof kFlagKeys[0];

constexpr std::string_view kLocalUserPrefix = "localuser:";

void ApplyModemName(std::string value, SmsMessage* message) {
    message->modemName = std::move(value);
    if (message->modemName.empty()) {
        return;
    }
    message->routeDisplayName = SmsIniString(RouteSectionName(message->modemName), StoreKey("RouteName"), {},
                                             sms_kept::kModemName + 1);
    if (message->routeDisplayName.empty()) {
        message->routeDisplayName = message->modemName;
    }
}

// One line of the [SMS] section.
void ApplySmsLine(std::string_view text, SmsMessage* message, bool* flagValues,
                  SmsFileShape* shape, bool* dcsGiven) {
    const KeyLine line(text);
    if (text.find('=') != std::string_view::npos) {
        shape->hasKeyLine = true;
    }
    if (line.key.empty()) {
        return;
    }
    if (line.Is("SMSCRoute")) {
        // A route of "localuser:<name>" is a local delivery, not an SMSC route.
        if (StartsWithNoCase(line.value, kLocalUserPrefix)) {
            message->smscRoute.clear();
            message->localUser =
                Cut(line.value.substr(kLocalUserPrefix.size()), sms_kept::kLocalUser);
        } else {
            message->smscRoute = Cut(line.value, sms_kept::kSmscRoute);
        }
        return;
    }
    if (line.Is("Data")) {
        message->data = UnescapeIniData(Cut(line.value, sms_kept::kData));
        shape->hasContentKey = true;
        return;
    }
    if (line.Is("udh")) {
        message->udh = Cut(line.value, sms_kept::kUdh);
        shape->hasContentKey = true;
        return;
    }
    if (line.Is("ModemName")) {
        ApplyModemName(Cut(line.value, sms_kept::kModemName), message);
        return;
    }
    if (line.Is("pid")) {
        message->pid = ParseHexByteSetting(Cut(line.value, 2), 0);
        return;
    }
    if (line.Is("dcs")) {
        message->dcs = ParseHexByteSetting(Cut(line.value, 2), 0);
        *dcsGiven = true;
        return;
    }
    for (const TextKey& key : kTextKeys) {
        if (line.Is(key.name)) {
            message->*key.field = Cut(line.value, key.kept);
            return;
        }
    }
    for (const BoolKey& key : kBoolKeys) {
        if (line.Is(key.name)) {
            message->*key.field = IsTrueSetting(Cut(line.value, 16));
            return;
        }
    }
    for (size_t i = 0; i < kFlagKeyCount; ++i) {
        if (line.Is(kFlagKeys[i].name)) {
            flagValues[i] = IsTrueSetting(Cut(line.value, 16));
            return;
        }
    }
}

// True when `value` is a plain decimal from 0 to kMaxRetryCount, as the gateway writes it.
bool IsRetryCountInRange(std::string_view value) {
    if (value.empty() || value.size() > 10) {
        return false;
    }
    uint64_t count = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return false;
        }
        count = count * 10 + static_cast<uint64_t>(c - '0');
    }
    return count <= kMaxRetryCount;
}

// One line of the [ErrorDetail] section.
void ApplyErrorDetailLine(std::string_view text, SmsMessage* message, SmsFileShape* shape) {
    constexpr size_t kTimeKept = 32;
    const KeyLine line(text);
    if (line.Is("RetryCount")) {
        const std::string value = Cut(line.value, 32);
        shape->retryCountInRange = IsRetryCountInRange(value);
        message->retryCount = static_cast<uint32_t>(ParseNumberSetting(value));
    } else if (line.Is("LastRetryTime")) {
        message->lastRetryTime = ParseCompactTime(Cut(line.value, kTimeKept));
    } else if (line.Is("FirstAttemptTime")) {
        message->firstAttemptTime = ParseCompactTime(Cut(line.value, kTimeKept));
    }
}

void MarkUnreadable(const char* what, int error, SmsMessage* message) {
    DebugLogF("LoadSMSMessage", "Error %u from %s", static_cast<unsigned>(error), what);
    message->recipient = "ERROR";
    message->smscRoute = "ErrorLoadMessage";
}

}  // namespace

void ParseSmsMessage(std::string_view text, SmsMessage* message, SmsFileShape* shapeOut) {
    *message = SmsMessage{};
    SmsFileShape unused;
    SmsFileShape* shape = shapeOut != nullptr ? shapeOut : &unused;
    *shape = SmsFileShape{};
    size_t start = 0;
    while (start < text.size() && text[start] != kCtrlZ &&
           (text[start] == ' ' || IsIniControl(text[start]))) {
        ++start;
    }
    if (start < text.size() && text[start] == kCtrlZ) {
        shape->ctrlZ = true;
        return;  // an emptied file
    }
    shape->blank = start == text.size();
    LineReader lines(text.substr(start));
    std::string_view line;
    bool inSection = false;
    while (!inSection && lines.Next(&line)) {
        inSection = StartsWithNoCase(line, "[SMS]") || StartsWithNoCase(line, "[SMS-IN]");
    }
    if (!inSection) {
        return;
    }
    shape->hasSection = true;

    bool flagValues[kFlagKeyCount] = {};
    bool dcsGiven = false;
    bool more = false;
    while ((more = lines.Next(&line)) && line.front() != '[') {
        ApplySmsLine(line, message, flagValues, shape, &dcsGiven);
    }
    // A writer that named no coding gets the one its text needs: text that the GSM alphabet
    // cannot carry would otherwise reach the handset with "-" in place of every such character.
    if (!dcsGiven && !message->binary && textcodec::RequiresUnicode(message->data)) {
        message->dcs = kDcsUcs2;
    }
    for (size_t i = 0; i < kFlagKeyCount; ++i) {
        if (flagValues[i]) {
            message->flags |= kFlagKeys[i].bit;
        }
    }
    if ((message->flags & (kSmsReceiptDelivered | kSmsReceiptIntransit | kSmsReceiptFailed)) != 0) {
        message->flags |= kSmsIsReceipt;
    }

    // `line` is the section line that ended [SMS], if any: look from there for [ErrorDetail].
    while (more && !StartsWithNoCase(line, "[ErrorDetail]")) {
        more = lines.Next(&line);
    }
    if (!more) {
        return;
    }
    while (lines.Next(&line) && line.front() != '[') {
        ApplyErrorDetailLine(line, message, shape);
    }
}

void LoadSMSMessage(int fd, SmsMessage* message, uint64_t maxSize) {
    *message = SmsMessage{};
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        MarkUnreadable("GetFileSize", errno, message);
        return;
    }
    // Queue files are small and read in one call. The size is checked before anything is
    // allocated: a huge (even sparse) file must not take the memory of the whole gateway.
    if (maxSize == 0) {
        maxSize = Settings()->maxQueueFileSize;
    }
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (size > maxSize) {
        DebugLogF("LoadSMSMessage", "File of %llu bytes is larger than %llu",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxSize));
        message->recipient = "ERROR";
        message->smscRoute = "ErrorLoadMessage";
        return;
    }
    std::string text(static_cast<size_t>(size), '\0');
    size_t done = 0;
    if (!ReadFileWithRetry(fd, text.data(), text.size(), &done)) {
        MarkUnreadable("ReadFile", errno, message);
        return;
    }
    text.resize(done);
    ParseSmsMessage(text, message);
}

}  // namespace msgrelay
