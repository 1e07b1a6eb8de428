#include "core/settings.h"

#include <strings.h>
#include <atomic>
#include <cctype>
#include <climits>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"

namespace msgrelay {
namespace {

std::atomic<std::shared_ptr<const GlobalSettings>>& Current() {
    static std::atomic<std::shared_ptr<const GlobalSettings>> current{
        std::make_shared<const GlobalSettings>()};
    return current;
}

// Reads keys of one section in the order the gateway has always read them.
class KeyReader {
public:
    KeyReader(bool mmsc, const char* section) : mmsc_(mmsc), section_(section) {}

    std::string Text(std::string_view key, std::string_view def = {},
                     unsigned size = kSettingSize) const {
        return mmsc_ ? MmscIniString(section_, key, def, size)
                     : SmsIniString(section_, key, def, size);
    }
    bool Bool(std::string_view key, std::string_view def) const {
        return IsTrueSetting(Text(key, def));
    }
    long Number(std::string_view key, std::string_view def = {}) const {
        return ParseNumberSetting(Text(key, def));
    }
    // A number where 0 (also an unreadable value) stands for the default.
    long NumberZeroIsDefault(std::string_view key, long def) const {
        const long value = Number(key);
        return value == 0 ? def : value;
    }

private:
    bool mmsc_;
    const char* section_;
};

long Limit(long value) {
    return value == 0 ? -1 : value;
}

uint16_t SegmentLength(long value, uint16_t def) {
    const auto length = static_cast<uint16_t>(value);
    return length < 40 ? def : length;
}

std::string ParTag(const KeyReader& mmsc, std::string_view key, const std::string& common,
                   std::string_view builtIn) {
    std::string duration = mmsc.Text(key);
    if (duration.empty()) {
        duration = common.empty() ? std::string(builtIn) : common;
    }
    return "<par dur=\"" + duration + "\">";
}

}  // namespace

bool IsTrueSetting(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    if (value[0] == 'Y' || value[0] == 'y' || value[0] == '1') {
        return true;
    }
    auto equals = [&](std::string_view word) {
        return value.size() == word.size() &&
               strncasecmp(value.data(), word.data(), word.size()) == 0;
    };
    return equals("TRUE") || equals("On");
}

long ParseNumberSetting(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    long result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        const int digit = value[i] - '0';
        if (result > (LONG_MAX - digit) / 10) {
            return negative ? LONG_MIN : LONG_MAX;
        }
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

uint8_t ParseHexByteSetting(std::string_view value, uint8_t defaultValue) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (value.empty() || digit(value[0]) < 0) {
        return defaultValue;
    }
    int result = digit(value[0]);
    if (value.size() > 1 && digit(value[1]) >= 0) {
        result = result * 16 + digit(value[1]);
    }
    return static_cast<uint8_t>(result);
}

void LoadGlobalSettings() {
    auto s = std::make_shared<GlobalSettings>();
    const KeyReader gw(false, "SMSGW");

    s->debug = gw.Bool("Debug", "No");
    s->debug2 = gw.Bool("Debug2", "No");
    s->noDebugProtocol = gw.Bool("NoDebugProtocol", "No");
    s->debugAsyncSmpp = gw.Bool("DebugAsyncSMPP", "No");
    s->defaultMsgLimitPerDay = Limit(gw.Number("DefaultMsgLimitPerDay"));
    s->defaultMsgLimitPerMonth = Limit(gw.Number("DefaultMsgLimitPerMonth"));
    s->sendLongMessagesAsIs = gw.Bool("SendLongMessagesAsIs", "No");
    s->altLongText = gw.Bool("AltLongText", "No");
    s->debugXmlSettings = gw.Bool("DebugXmlSettings", "No");
    s->excludeSmsDetailsFromLog = gw.Bool("ExcludeSmsDetailsFromLog", "No");
    s->defaultCodePage = gw.Number("DefaultCodePage");
    s->oldModemHandler = gw.Bool("OldModemHandler", "No");
    s->modemSendDelay = gw.Number("ModemSendDelay");
    s->smsAccountingUrl = gw.Text("SMSAccountingURL");
    s->separateUserQueues = gw.Bool("SeparateUserQueues", "Yes");
    s->userQueueThreshold =
        gw.NumberZeroIsDefault("UserQueueThreshold", GlobalSettings::kDefaultUserQueueThreshold);
    s->disableInvalidStatusReportCheck = gw.Bool("DisableInvalidStatusReportCheck", "No");
    s->disableUserLog = gw.Bool("DisableUserLog", "No");
    s->disableUserQuota = gw.Bool("DisableUserQuota", "No");
    s->disableInLog = gw.Bool("DisableInLog", "No");
    s->disableOutLog = gw.Bool("DisableOutLog", "No");
    s->disableWebLog = gw.Bool("DisableWebLog", "No");
    s->omaProvisioningContentDisableLiterals =
        gw.Bool("OMAProvisioningContentDisableLiterals", "No");
    s->maxRingToneFragmentCount = gw.NumberZeroIsDefault("MaxRingToneFragmentCount", 6);
    s->oldModemReceiptFormat = gw.Bool("OldModemReceiptFormat", "No");
    const long debugMaxSize = gw.Number("DebugMaxSize", "512");
    s->debugMaxSizeMiB = debugMaxSize < 0 ? 0 : static_cast<uint32_t>(debugMaxSize);
    s->flushOutLog = gw.Bool("FlushOutLog", "No");
    s->maxQDirEntries = gw.NumberZeroIsDefault("MaxQDirEntries", 10000);
    const long maxQueueFileSize = gw.Number("MaxQueueFileSize");
    s->maxQueueFileSize = maxQueueFileSize > 0 ? static_cast<uint64_t>(maxQueueFileSize)
                                               : GlobalSettings::kDefaultMaxQueueFileSize;
    s->accountingKeepAlive = gw.Bool("AccountingKeepAlive", "Yes");
    s->twoWayKeepAlive = gw.Bool("2WayKeepAlive", "Yes");
    s->enableKeepAlive = gw.Bool("EnableKeepAlive", "Yes");
    s->enableThreadPool = gw.Bool("EnableThreadPool", "No");
    s->accountingExtended = gw.Bool("AccountingExtended", "Yes");
    s->smppSubmitAsyncHelperThread = gw.Bool("SmppSubmitAsyncHelperThread", "Yes");
    s->enableBulkQ = gw.Bool("EnableBulkQ", "Yes");
    s->oldRoutingLogic = gw.Bool("OldRoutingLogic", "No");
    s->useRouteQueues = gw.Bool("UseRouteQueues", "Yes");
    s->useRouteCache = gw.Bool("UseRouteCache", "Yes");
    s->useRouteCacheOnSubmit = gw.Bool("UseRouteCacheOnSubmit", s->useRouteCache ? "Yes" : "No");
    // The queue cache pays off when the queue lives on a network share, which a path written
    // as "//host/share" names; an explicit value always decides.
    const std::string useQCache = gw.Text("UseQCache");
    s->useQCache =
        useQCache.empty() ? QueueDirectory().rfind("//", 0) == 0 : IsTrueSetting(useQCache);
    s->useExperimentalLogic = gw.Bool("UseExperimentalLogic", "No");
    s->allowAlphaRecip = gw.Bool("AllowAlphaRecip", "No");
    s->repeatUdhAllSegments = gw.Bool("RepeatUDHAllSegments", "Yes");
    s->messageThrottleDelay = gw.Number("MessageThrottleDelay");
    s->useGlobalTapi = gw.Bool("UseGlobalTAPI", "No");
    s->ipModemMaxBytes = gw.NumberZeroIsDefault("IPModemMaxBytes", 1);
    s->modemMaxBytesPerSend = gw.NumberZeroIsDefault("ModemMaxBytesPerSend", 16);
    s->useTempFileAttribute = gw.Bool("UseTempFileAttribute", "No");
    s->concatRef16Bit = gw.Bool("ConcatRef16Bit", "No");
    s->useSleepApi = gw.Bool("UseSleepAPI", "No");
    s->maxSmsSegmentLengthText = SegmentLength(gw.Number("MaxSMSSegmentLengthText", "160"), 160);
    s->maxSmsSegmentLengthBinary =
        SegmentLength(gw.Number("MaxSMSSegmentLengthBinary", "140"), 140);
    s->messageIdPrefix = SharedVolumeIniString("SharedVolume", "MessageIDPrefix", {}, 101);
    if (s->messageIdPrefix.empty()) {
        s->messageIdPrefix = gw.Text("MessageIDPrefix", {}, 101);
    }
    s->binaryDcs = ParseHexByteSetting(gw.Text("BinaryDCS"), 0xF5);
    s->longTextDcs = ParseHexByteSetting(gw.Text("LongTextDCS"), 0);
    s->sslRedirect = gw.Bool("SSLRedirect", "No");

    const KeyReader mmsc(true, "MMSC");
    s->nokia3510Compatible = mmsc.Bool("Nokia3510Compatible", "Yes");
    s->shortMmsNotification = mmsc.Bool("ShortMMSNotification", "No");
    s->mmsNotificationNoSubject = mmsc.Bool("MmsNotificationNoSubject", "No");
    s->mmsNotificationNoSender = mmsc.Bool("MmsNotificationNoSender", "No");
    s->mmsNotificationHeaderMaxSize = mmsc.Number("MMSNotificationHeaderMaxSize");
    s->emailAutoSmil = mmsc.Bool("EMailAutoSmil", "Yes");
    s->emailAutoSmilOldFormat = mmsc.Bool("EMailAutoSmilOldFormat", "No");
    s->emailAutoSmilHeader = mmsc.Text("EMailAutoSmilHeader");
    const std::string commonDuration = mmsc.Text("EMailAutoSmilParDur");
    s->emailAutoSmilParDurText = ParTag(mmsc, "EMailAutoSmilParDurText", commonDuration, "3s");
    s->emailAutoSmilParDurImage = ParTag(mmsc, "EMailAutoSmilParDurImage", commonDuration, "5s");
    s->emailAutoSmilParDurVideo = ParTag(mmsc, "EMailAutoSmilParDurVideo", commonDuration, "11s");

    SetDebugLogOptions({s->debug, s->debug2, s->debugMaxSizeMiB});
    const bool useRouteCache = s->useRouteCache;
    Current().store(std::move(s));
    DebugLog("UseRouteCache", useRouteCache ? "Yes" : "No");
}

std::shared_ptr<const GlobalSettings> Settings() {
    return Current().load();
}

}  // namespace msgrelay
