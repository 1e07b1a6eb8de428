#include "servers/smpp/submission.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "accounts/account_gates.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/long_message_split.h"
#include "routing/segment_writer.h"
#include "servers/smpp/account_slots.h"
#include "smpp/pdulink.h"
#include "store/stat_counters.h"
#include "textcodec/text_codec.h"

namespace msgrelay::smppsrv {
namespace {

constexpr const char* kSource = "SMPPServerReceiveMessageCallback";
constexpr size_t kShortOption = 99;
constexpr size_t kRouteInfo = 249;
constexpr size_t kSmppOptionsMax = 499;

// SMPP command statuses the path answers with.
constexpr int kStatusThrottled = 0x58;  // gates refused: the client may try again later
constexpr int kStatusSystemError = 0x08;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string Cut(std::string_view text, size_t size) {
    return std::string(text.substr(0, size));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string HexToOctets(std::string_view hex) {
    std::string octets;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        octets.push_back(static_cast<char>(high * 16 + low));
    }
    return octets;
}

std::string BaseNameWithoutExtension(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
        name.resize(dot);
    }
    return name;
}

const char* Text(const char* value) {
    return value != nullptr ? value : "";
}

// How many files the message becomes, with the current segmentation settings.
unsigned SegmentCount(const SmsMessage& message, LongMessageKind kind) {
    const std::string content =
        kind == LongMessageKind::kBinary ? HexToOctets(message.data) : message.data;
    const LongMessageSplit split =
        SplitLongMessage(content, kind, message.dcs, message.udh,
                         SegmentLayout::FromSettings(*Settings()));
    return split.segments.empty() ? 1 : static_cast<unsigned>(split.segments.size());
}

}  // namespace

SubmissionOptions ParseSubmissionOptions(std::string_view options) {
    SubmissionOptions parsed;
    while (!options.empty()) {
        const size_t end = options.find(';');
        const std::string_view item = Trim(options.substr(0, end));
        options = end == std::string_view::npos ? std::string_view() : options.substr(end + 1);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view value = item.substr(equals + 1);
        if (StartsWithNoCase(item, "ServiceType=")) {
            parsed.serviceType = Cut(value, kShortOption);
        } else if (StartsWithNoCase(item, "RouteToLocalUser=")) {
            parsed.routeToLocalUser = Cut(value, kShortOption);
        } else if (StartsWithNoCase(item, "Validity=")) {
            parsed.validity = Cut(value, kShortOption);
        } else if (StartsWithNoCase(item, "SMSCRouteInfo=")) {
            parsed.smscRoute = Cut(value, kRouteInfo);
        } else if (StartsWithNoCase(item, "SMPPOption_")) {
            const std::string joined =
                parsed.smppOptions.empty() ? std::string(item) : "; " + std::string(item);
            if (parsed.smppOptions.size() + joined.size() <= kSmppOptionsMax) {
                parsed.smppOptions += joined;
            }
        }
    }
    return parsed;
}

std::string ForcedSender(std::string_view sender, std::string_view forcedList) {
    std::string first;
    bool any = false;
    while (!forcedList.empty()) {
        const size_t comma = forcedList.find(',');
        const std::string_view entry = Trim(forcedList.substr(0, comma));
        forcedList = comma == std::string_view::npos ? std::string_view()
                                                     : forcedList.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }
        if (!any) {
            first = entry;
            any = true;
        }
        if (entry.size() == sender.size() &&
            strncasecmp(entry.data(), sender.data(), entry.size()) == 0) {
            return std::string(sender);
        }
    }
    return any ? first : std::string(sender);
}

extern "C" int SubmissionCallback(const char* clientIp, const char* clientName, const char* source,
                                  const char* destination, int protocolId, int dataCoding,
                                  const char* udhHex, const char* message, unsigned flags,
                                  int binary, const char* receiptedMessageId, char* messageIdOut,
                                  const char* options) {
    SmsIniBatch batch;  // one view of SMSGW.INI for the whole submission
    const std::string account = Text(clientName);
    if (DebugEnabled()) {
        char head[1024];
        snprintf(head, sizeof head,
                 "inbound message:  sender=%s, recip=%s, pid=%X, dcs=%X, msgFlags=%X, udh=%s, msg=",
                 Text(source), Text(destination), protocolId, dataCoding, flags, Text(udhHex));
        std::string line = head + std::string(Text(message));
        if (options != nullptr && options[0] != '\0') {
            line += ", extraParms=" + std::string(options);
        }
        DebugLog(kSource, line);
    }

    const SubmissionOptions parsed = ParseSubmissionOptions(Text(options));
    SmsMessage sms;
    sms.submittedBy = Text(clientIp);
    sms.submitUser = account;
    sms.sender = ForcedSender(Text(source), ProcessAccountSlots().ForcedSenders(account));
    sms.recipient = Text(destination);
    sms.data = Text(message);
    sms.udh = Text(udhHex);
    sms.pid = static_cast<uint8_t>(protocolId);
    sms.dcs = static_cast<uint8_t>(dataCoding);
    sms.binary = binary != 0;
    sms.flags = flags & (PDULINK_FLAG_RECEIPT | PDULINK_FLAG_FAILURE_RECEIPT | PDULINK_FLAG_IS_RECEIPT |
                         PDULINK_FLAG_DELIVERED | PDULINK_FLAG_ENROUTE | PDULINK_FLAG_FAILED);
    if ((flags & PDULINK_FLAG_IS_RECEIPT) != 0) {
        sms.receiptMessageId = Cut(Text(receiptedMessageId), sms_kept::kReceiptMessageId);
    }
    sms.serviceType = parsed.serviceType;
    sms.validity = Cut(parsed.validity, sms_kept::kValidity);
    sms.smppOptions = parsed.smppOptions;
    sms.smscRoute = Cut(parsed.smscRoute, sms_kept::kSmscRoute);
    sms.localUser = parsed.routeToLocalUser;

    const LongMessageKind kind = sms.binary ? LongMessageKind::kBinary
                                 : textcodec::RequiresUnicode(sms.data) ? LongMessageKind::kUnicode
                                                                        : LongMessageKind::kGsmText;
    const unsigned segments = SegmentCount(sms, kind);

    // 1. The gates. Nothing is counted or charged here.
    accounts::AccountAdmission admission =
        accounts::AccountAdmission::Check({account, 1, segments, {}});
    if (!admission.Admitted()) {
        const bool queueLimit = admission.Refusal() == accounts::GateRefusal::kQueueLimit;
        DebugLog(kSource, queueLimit ? "User outbound queue size too large" : "User over quota");
        DebugLog(kSource, admission.ErrorText());
        return kStatusThrottled;
    }

    // 2. The account's pacing.
    if (const uint64_t waitMs = ProcessAccountSlots().ReserveSubmission(account, platform::MonotonicMs());
        waitMs > 0 && WaitForShutdown(static_cast<unsigned>(waitMs))) {
        return kStatusSystemError;
    }

    // 3. The files.
    const accounts::UserCacheEntry* entry = admission.Entry();
    const unsigned long queued = entry != nullptr ? entry->queuedLastPass.load() : 0;
    const std::string user = Settings()->separateUserQueues ? account : std::string();
    const std::optional<std::string> directory = GetQueueDirectory(sms.smscRoute, user, queued);
    if (!directory) {
        DebugLog(kSource, "User outbound queue file cannot be created");
        return kStatusSystemError;
    }
    const LongMessageWrite written = SegmentLongMessage(*directory, sms, kind);
    if (!written.ok || written.paths.empty()) {
        DebugLog(kSource, "User outbound queue file cannot be created");
        return kStatusSystemError;
    }

    // 4. Charged and counted only now that every file is in place.
    admission.RecordAllQueued();
    CountEvent(kSmsSubmitCounter, static_cast<uint32_t>(written.paths.size()));

    // 5. The id the client gets: the (last) file's name.
    const std::string id = BaseNameWithoutExtension(written.paths.back());
    snprintf(messageIdOut, PDULINK_MESSAGE_ID_SIZE, "%s", id.c_str());
    return 0;
}

}  // namespace msgrelay::smppsrv
