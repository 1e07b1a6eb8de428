// Settings: how values are parsed, and the process-wide record of global settings.
//
// Every setting is read through acctstore, which sees edits of SMSGW.INI at the next read; most
// Parts read their keys on use. The keys below are read once into a record by
// LoadGlobalSettings, at start-up and whenever SMSGW.INI changes. The record is immutable once
// published: a reload builds a new one and swaps it in atomically, so a reader never sees a
// torn string (readers hold their snapshot for as long as they use it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace msgrelay {

// True when the value's first character is 'Y', 'y' or '1', or the whole value is "TRUE" or "On"
// without regard to case. Everything else, the empty string included, is false.
bool IsTrueSetting(std::string_view value);

// A decimal read the classic way: leading blanks, an optional sign, digits up to the first
// non-digit; no digits gives 0. Saturates instead of overflowing.
long ParseNumberSetting(std::string_view value);

// The first one or two characters, when hexadecimal digits, form a byte; otherwise the default.
uint8_t ParseHexByteSetting(std::string_view value, uint8_t defaultValue);

struct GlobalSettings {
    // Debug log and tracing.
    bool debug = false;
    bool debug2 = false;
    bool noDebugProtocol = false;
    bool debugAsyncSmpp = false;
    bool debugXmlSettings = false;
    uint32_t debugMaxSizeMiB = 512;  // 0: no size rotation

    // Quotas: -1 means no limit.
    long defaultMsgLimitPerDay = -1;
    long defaultMsgLimitPerMonth = -1;

    // Long messages and encodings.
    bool sendLongMessagesAsIs = false;
    bool altLongText = false;
    bool repeatUdhAllSegments = true;
    bool concatRef16Bit = false;
    uint16_t maxSmsSegmentLengthText = 160;
    uint16_t maxSmsSegmentLengthBinary = 140;
    long defaultCodePage = 0;
    uint8_t binaryDcs = 0xF5;
    uint8_t longTextDcs = 0;

    // Activity logs.
    bool excludeSmsDetailsFromLog = false;
    bool disableUserLog = false;
    bool disableInLog = false;
    bool disableOutLog = false;
    bool disableWebLog = false;
    bool flushOutLog = false;

    // Modems.
    bool oldModemHandler = false;
    long modemSendDelay = 0;
    bool oldModemReceiptFormat = false;
    bool useGlobalTapi = false;
    long ipModemMaxBytes = 1;
    long modemMaxBytesPerSend = 16;

    // Accounting and accounts.
    std::string smsAccountingUrl;
    bool accountingKeepAlive = true;
    bool accountingExtended = true;
    bool disableUserQuota = false;

    // Queues and routing.
    bool separateUserQueues = true;
    long userQueueThreshold = kDefaultUserQueueThreshold;
    long maxQDirEntries = 10000;
    bool enableBulkQ = true;
    bool oldRoutingLogic = false;
    bool useRouteQueues = true;
    bool useRouteCache = true;
    bool useRouteCacheOnSubmit = true;
    bool useQCache = false;
    bool useExperimentalLogic = false;
    bool useTempFileAttribute = false;
    bool useSleepApi = false;
    long messageThrottleDelay = 0;
    std::string messageIdPrefix;
    uint64_t maxQueueFileSize = kDefaultMaxQueueFileSize;  // bytes; larger files are never read

    // Inbound, servers, submission.
    bool disableInvalidStatusReportCheck = false;
    bool twoWayKeepAlive = true;
    bool enableKeepAlive = true;
    bool enableThreadPool = false;
    bool smppSubmitAsyncHelperThread = true;
    bool allowAlphaRecip = false;
    bool sslRedirect = false;
    bool omaProvisioningContentDisableLiterals = false;
    long maxRingToneFragmentCount = 6;

    // MMS side ([MMSC] of MMSC.INI).
    bool nokia3510Compatible = true;
    bool shortMmsNotification = false;
    bool mmsNotificationNoSubject = false;
    bool mmsNotificationNoSender = false;
    long mmsNotificationHeaderMaxSize = 0;
    bool emailAutoSmil = true;
    bool emailAutoSmilOldFormat = false;
    std::string emailAutoSmilHeader;
    std::string emailAutoSmilParDurText = "<par dur=\"3s\">";
    std::string emailAutoSmilParDurImage = "<par dur=\"5s\">";
    std::string emailAutoSmilParDurVideo = "<par dur=\"11s\">";

    // An empty or 0 UserQueueThreshold takes this value.
    static constexpr long kDefaultUserQueueThreshold = 100;
    // An empty, 0 or negative MaxQueueFileSize takes this value (1 MiB).
    static constexpr uint64_t kDefaultMaxQueueFileSize = 1024 * 1024;
};

// Reads every global key and publishes the new record. Safe to call at any time.
void LoadGlobalSettings();

// The current record (defaults until the first load). Never null.
std::shared_ptr<const GlobalSettings> Settings();

}  // namespace msgrelay
