/*
 * Reads the global keys of the SMSGW and MMSC sections into a fresh GlobalSettings record and
 * publishes it through one atomic shared pointer, which Settings hands out. LoadGlobalSettings
 * fills the record key by key through KeyReader, which picks the SMS or MMSC ini reader. Small
 * helpers turn raw text into limits, segment lengths and SMIL tags. IsTrueSetting,
 * ParseNumberSetting and ParseHexByteSetting are the parsing rules behind every value. The record
 * is never changed after the store, so a reader keeps a consistent snapshot while a reload swaps
 * in a new one.
 */
#include "core/settings.h"

#include <strings.h>
#include <atomic>
#include <cctype>
#include <climits>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/setting_keys.h"

namespace msgrelay {
namespace {

// Starts as a default-built record, so Settings returns a usable record before the first load. The
// function-local static is built on first use, by whichever thread gets there first.
std::atomic<std::shared_ptr<const GlobalSettings>>& Current() {
    static std::atomic<std::shared_ptr<const GlobalSettings>> current{
        std::make_shared<const GlobalSettings>()};
    return current;
}

// Reads keys of one section in the order the gateway has always read them.
class KeyReader {
public:
    // `section` is kept as a pointer, not copied, so it must outlive the reader, as the string
    // literals passed here do.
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
        // Reads with no default text, so an absent key parses to 0 and takes `def`; a negative
        // value is kept as it is.
        const long value = Number(key);
        return value == 0 ? def : value;
    }

private:
    bool mmsc_;
    const char* section_;
};

// For quota values, 0 (also an absent or unreadable key) becomes -1, meaning no limit. Any other
// value passes through, negatives included; for example, 500 stays 500.
long Limit(long value) {
    return value == 0 ? -1 : value;
}

// The value is cut to 16 bits before the check, and anything under 40 then takes `def`. For
// example, 0 or 30 gives 160 for text, while 153 stays 153.
uint16_t SegmentLength(long value, uint16_t def) {
    const auto length = static_cast<uint16_t>(value);
    return length < 40 ? def : length;
}

// The kind's own key wins, then the common EMailAutoSmilParDur value, then `builtIn`. For example,
// with only the common key set to 4s, every kind gets <par dur="4s">.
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
    // Only the first character is checked here, so yes, 10 and Yesterday are all true.
    if (value[0] == 'Y' || value[0] == 'y' || value[0] == '1') {
        return true;
    }
    // This is a whole-value match: true and ON are true, while TRUE1 and onward are false.
    auto equals = [&](std::string_view word) {
        return value.size() == word.size() &&
               strncasecmp(value.data(), word.data(), word.size()) == 0;
    };
    return equals("TRUE") || equals("On");
}

// For example, "  -42abc" gives -42, while "+" or "abc" gives 0.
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
        // The check runs before the multiply, so result * 10 + digit never exceeds LONG_MAX.
        // Longer digit runs saturate: twenty 9s give LONG_MAX, or LONG_MIN with a leading minus.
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
    // For example, F5 gives 0xF5, 7 or 7z gives 7, and 123 gives 0x12 because only two characters
    // are read. x1 or an empty value gives the default.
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
    // The record is built privately and published only at the end, so readers never see a
    // half-filled record.
    auto s = std::make_shared<GlobalSettings>();
    const KeyReader gw(false, "SMSGW");

    s->debug = gw.Bool(CoreKey("Debug"), "No");
    s->debug2 = gw.Bool(CoreKey("Debug2"), "No");
    s->noDebugProtocol = gw.Bool(CoreKey("NoDebugProtocol"), "No");
    s->debugAsyncSmpp = gw.Bool(CoreKey("DebugAsyncSMPP"), "No");
    s->defaultMsgLimitPerDay = Limit(gw.Number(CoreKey("DefaultMsgLimitPerDay")));
    s->defaultMsgLimitPerMonth = Limit(gw.Number(CoreKey("DefaultMsgLimitPerMonth")));
    s->sendLongMessagesAsIs = gw.Bool(CoreKey("SendLongMessagesAsIs"), "No");
    s->altLongText = gw.Bool(CoreKey("AltLongText"), "No");
    s->debugXmlSettings = gw.Bool(CoreKey("DebugXmlSettings"), "No");
    s->excludeSmsDetailsFromLog = gw.Bool(CoreKey("ExcludeSmsDetailsFromLog"), "No");
    s->defaultCodePage = gw.Number(CoreKey("DefaultCodePage"));
    s->oldModemHandler = gw.Bool(CoreKey("OldModemHandler"), "No");
    s->modemSendDelay = gw.Number(CoreKey("ModemSendDelay"));
    s->smsAccountingUrl = gw.Text(CoreKey("SMSAccountingURL"));
    s->separateUserQueues = gw.Bool(CoreKey("SeparateUserQueues"), "Yes");
    s->userQueueThreshold =
        gw.NumberZeroIsDefault(CoreKey("UserQueueThreshold"), GlobalSettings::kDefaultUserQueueThreshold);
    s->disableInvalidStatusReportCheck = gw.Bool(CoreKey("DisableInvalidStatusReportCheck"), "No");
    s->disableUserLog = gw.Bool(CoreKey("DisableUserLog"), "No");
    s->disableUserQuota = gw.Bool(CoreKey("DisableUserQuota"), "No");
    s->disableInLog = gw.Bool(CoreKey("DisableInLog"), "No");
    s->disableOutLog = gw.Bool(CoreKey("DisableOutLog"), "No");
    s->disableWebLog = gw.Bool(CoreKey("DisableWebLog"), "No");
    s->omaProvisioningContentDisableLiterals =
        gw.Bool(CoreKey("OMAProvisioningContentDisableLiterals"), "No");
    s->maxRingToneFragmentCount = gw.NumberZeroIsDefault(CoreKey("MaxRingToneFragmentCount"), 6);
    s->oldModemReceiptFormat = gw.Bool(CoreKey("OldModemReceiptFormat"), "No");
    // The default text is 512 when the key is absent; a negative value becomes 0.
    const long debugMaxSize = gw.Number(CoreKey("DebugMaxSize"), "512");
    s->debugMaxSizeMiB = debugMaxSize < 0 ? 0 : static_cast<uint32_t>(debugMaxSize);
    s->flushOutLog = gw.Bool(CoreKey("FlushOutLog"), "No");
    s->maxQDirEntries = gw.NumberZeroIsDefault(CoreKey("MaxQDirEntries"), 10000);
    const long maxQueueFileSize = gw.Number(CoreKey("MaxQueueFileSize"));
    // Zero or negative, including an absent key, falls back to the default size.
    s->maxQueueFileSize = maxQueueFileSize > 0 ? static_cast<uint64_t>(maxQueueFileSize)
                                               : GlobalSettings::kDefaultMaxQueueFileSize;
    s->accountingKeepAlive = gw.Bool(CoreKey("AccountingKeepAlive"), "Yes");
    s->twoWayKeepAlive = gw.Bool(CoreKey("2WayKeepAlive"), "Yes");
    s->enableKeepAlive = gw.Bool(CoreKey("EnableKeepAlive"), "Yes");
    s->enableThreadPool = gw.Bool(CoreKey("EnableThreadPool"), "No");
    s->accountingExtended = gw.Bool(CoreKey("AccountingExtended"), "Yes");
    s->smppSubmitAsyncHelperThread = gw.Bool(CoreKey("SmppSubmitAsyncHelperThread"), "Yes");
    s->enableBulkQ = gw.Bool(CoreKey("EnableBulkQ"), "Yes");
    s->oldRoutingLogic = gw.Bool(CoreKey("OldRoutingLogic"), "No");
    s->useRouteQueues = gw.Bool(CoreKey("UseRouteQueues"), "Yes");
    s->useRouteCache = gw.Bool(CoreKey("UseRouteCache"), "Yes");
    // The default follows UseRouteCache, so this must be read after it. Setting only UseRouteCache
    // to No turns both off.
    s->useRouteCacheOnSubmit = gw.Bool(CoreKey("UseRouteCacheOnSubmit"), s->useRouteCache ? "Yes" : "No");
    // The queue cache pays off when the queue lives on a network share, which a path written
    // as "//host/share" names; an explicit value always decides.
    const std::string useQCache = gw.Text(CoreKey("UseQCache"));
    // rfind from position 0 is a prefix test on the queue directory.
    s->useQCache =
        useQCache.empty() ? QueueDirectory().rfind("//", 0) == 0 : IsTrueSetting(useQCache);
    s->useExperimentalLogic = gw.Bool(CoreKey("UseExperimentalLogic"), "No");
    s->allowAlphaRecip = gw.Bool(CoreKey("AllowAlphaRecip"), "No");
    s->repeatUdhAllSegments = gw.Bool(CoreKey("RepeatUDHAllSegments"), "Yes");
    s->messageThrottleDelay = gw.Number(CoreKey("MessageThrottleDelay"));
    s->useGlobalTapi = gw.Bool(CoreKey("UseGlobalTAPI"), "No");
    s->ipModemMaxBytes = gw.NumberZeroIsDefault(CoreKey("IPModemMaxBytes"), 1);
    s->modemMaxBytesPerSend = gw.NumberZeroIsDefault(CoreKey("ModemMaxBytesPerSend"), 16);
    s->useTempFileAttribute = gw.Bool(CoreKey("UseTempFileAttribute"), "No");
    s->concatRef16Bit = gw.Bool(CoreKey("ConcatRef16Bit"), "No");
    s->useSleepApi = gw.Bool(CoreKey("UseSleepAPI"), "No");
    s->maxSmsSegmentLengthText = SegmentLength(gw.Number(CoreKey("MaxSMSSegmentLengthText"), "160"), 160);
    s->maxSmsSegmentLengthBinary =
        SegmentLength(gw.Number(CoreKey("MaxSMSSegmentLengthBinary"), "140"), 140);
    // The shared-volume value takes precedence; the SMSGW key is read only when it is empty. Both
    // reads pass a size of 101.
    s->messageIdPrefix = SharedVolumeIniString("SharedVolume", CoreKey("MessageIDPrefix"), {}, 101);
    if (s->messageIdPrefix.empty()) {
        s->messageIdPrefix = gw.Text(CoreKey("MessageIDPrefix"), {}, 101);
    }
    s->binaryDcs = ParseHexByteSetting(gw.Text(CoreKey("BinaryDCS")), 0xF5);
    s->longTextDcs = ParseHexByteSetting(gw.Text(CoreKey("LongTextDCS")), 0);
    s->sslRedirect = gw.Bool(CoreKey("SSLRedirect"), "No");

    const KeyReader mmsc(true, "MMSC");
    s->nokia3510Compatible = mmsc.Bool(CoreKey("Nokia3510Compatible"), "Yes");
    s->shortMmsNotification = mmsc.Bool(CoreKey("ShortMMSNotification"), "No");
    s->mmsNotificationNoSubject = mmsc.Bool(CoreKey("MmsNotificationNoSubject"), "No");
    s->mmsNotificationNoSender = mmsc.Bool(CoreKey("MmsNotificationNoSender"), "No");
    s->mmsNotificationHeaderMaxSize = mmsc.Number(CoreKey("MMSNotificationHeaderMaxSize"));
    s->emailAutoSmil = mmsc.Bool(CoreKey("EMailAutoSmil"), "Yes");
    s->emailAutoSmilOldFormat = mmsc.Bool(CoreKey("EMailAutoSmilOldFormat"), "No");
    s->emailAutoSmilHeader = mmsc.Text(CoreKey("EMailAutoSmilHeader"));
    const std::string commonDuration = mmsc.Text(CoreKey("EMailAutoSmilParDur"));
    s->emailAutoSmilParDurText = ParTag(mmsc, CoreKey("EMailAutoSmilParDurText"), commonDuration, "3s");
    s->emailAutoSmilParDurImage = ParTag(mmsc, CoreKey("EMailAutoSmilParDurImage"), commonDuration, "5s");
    s->emailAutoSmilParDurVideo = ParTag(mmsc, CoreKey("EMailAutoSmilParDurVideo"), commonDuration, "11s");

    // The options are handed to the debug log before the record is published.
    SetDebugLogOptions({s->debug, s->debug2, s->debugMaxSizeMiB});
    // Copied out because `s` is moved into the store on the next line and must not be read after
    // it.
    const bool useRouteCache = s->useRouteCache;
    Current().store(std::move(s));
    // Logged after the store, so the line reports the value now in force.
    DebugLog("UseRouteCache", useRouteCache ? "Yes" : "No");
}

// Each call is a separate load. A caller reading several fields should keep one returned pointer,
// or it may mix values from two records.
std::shared_ptr<const GlobalSettings> Settings() {
    return Current().load();
}

}  // namespace msgrelay
