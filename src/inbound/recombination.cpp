/*
 * Joins the ".SAR" segment files of concatenated inbound messages into single "in" queue files.
 * RecombineSARMessages lists the segment files and groups them by the name stem from
 * ParseSarFileName. For each group, Complete decides whether every sequence is present, or has
 * waited long enough and writes empty placeholders for the rest. Only then does Recombine read the
 * segments in sequence order. It joins their texts, writes the new file from the first non-empty
 * segment's properties, and deletes the segments. The placeholders must exist before Recombine,
 * which reads every sequence from 1 to total.
 */
#include "inbound/recombination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/settings.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "inbound/inbound_archive.h"
#include "inbound/process_inbound.h"
#include "inbound/sar_segments.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/activity_log_format.h"
#include "store/ini_form_writer.h"
#include "store/queue_create.h"
#include "store/sms_message.h"
#include "store/stat_counters.h"

namespace msgrelay::inbound {
namespace {

constexpr const char* kSource = "RecombineSARMessages";
// Size of the buffer a GSM 7-bit segment is decoded into.
constexpr size_t kGsmTextMax = 8192;

struct Group {
    uint32_t reference = 0;
    unsigned total = 0;
    // Ordered by sequence. A second file with the same sequence replaces the first in the map.
    std::map<unsigned, std::string> segments;  // sequence -> file name
};

// `group` is "<sender>-<reference>-<total>", so "4477-a2-3" with sequence 2 gives
// "4477-a2-3-2.SAR".
std::string SegmentName(const std::string& group, unsigned sequence) {
    return group + "-" + std::to_string(sequence) + ".SAR";
}

// The text a segment adds: a GSM 7-bit payload decoded with its own header, anything else as
// it was stored.
std::string SegmentText(const SmsMessage& segment) {
    // Only binary payloads with the GSM default alphabet are decoded. A decoder result of 0 keeps
    // the stored data.
    if (!segment.binary || ClassifyDcs(segment.dcs) != DcsAlphabet::kGsmDefault) {
        return segment.data;
    }
    std::string text(kGsmTextMax, '\0');
    if (GSM7ToUTF8String(segment.udh.c_str(), segment.data.c_str(), text.data(),
                         static_cast<unsigned>(text.size())) == 0) {
        return segment.data;
    }
    // Trims the buffer to the decoded text before its first zero byte.
    text.resize(std::strlen(text.c_str()));
    return text;
}

void AddHex(IniFormWriter& out, std::string_view key, uint8_t value) {
    char text[4];
    // Unpadded upper-case hex: 8 is written "8", 0xF5 "F5".
    std::snprintf(text, sizeof text, "%X", value);
    out.Add(key, text);
}

// The recombined message's file text, its properties from `first`.
std::string RecombinedFile(const SmsMessage& first, const std::string& data) {
    const UdhInfo udh = ScanUdh(first.udh);
    const bool gsmText = ClassifyDcs(first.dcs) == DcsAlphabet::kGsmDefault;
    IniFormWriter out;
    out.Section("SMS-IN");
    out.Add("Sender", first.sender);
    if (!first.recipient.empty()) {
        out.Add("PhoneNumber", first.recipient);
    }
    if (!first.modemName.empty()) {
        out.Add("ModemName", first.modemName);
    }
    if (udh.destinationPort) {
        char ports[32];
        // Only the port element is carried over, rebuilt as a header of its own. Destination
        // 0x0B84 and source 0x23F0 give "0605040B8423F0". The concatenation element is dropped
        // because the message is now whole.
        std::snprintf(ports, sizeof ports, "060504%02X%02X%02X%02X", *udh.destinationPort >> 8,
                      *udh.destinationPort & 0xFF, udh.sourcePort.value_or(0) >> 8,
                      udh.sourcePort.value_or(0) & 0xFF);
        out.Add("UDH", ports);
    }
    if (first.pid != 0) {
        AddHex(out, "pid", first.pid);
    }
    if (first.dcs != 0) {
        AddHex(out, "dcs", first.dcs);
    }
    // Decoded GSM text needs no Binary or UTF8 key. Other messages state Binary, and text ones are
    // marked UTF-8.
    if (!gsmText) {
        out.Add("Binary", first.binary ? "1" : "0");
        if (!first.binary) {
            out.Add("UTF8", "1");
        }
    }
    out.AddYes("RecombineFlag");
    const auto addIfSet = [&out](std::string_view key, const std::string& value) {
        if (!value.empty()) {
            out.Add(key, value);
        }
    };
    addIfSet("ReceivedSMSC", first.receivedSmsc);
    addIfSet("ServiceType", first.serviceType);
    addIfSet("SMPPOptions", first.smppOptions);
    if ((first.flags & kSmsReceiptRequested) != 0) {
        out.AddYes("ReceiptRequested");
    }
    if ((first.flags & kSmsNonDelReceiptRequested) != 0) {
        out.AddYes("NonDelReceiptRequested");
    }
    if ((first.flags & kSmsIsReceipt) != 0) {
        // At most one receipt status is written, checked in the order in transit, failed,
        // delivered.
        if ((first.flags & kSmsReceiptIntransit) != 0) {
            out.AddYes("ReceiptIntransit");
        } else if ((first.flags & kSmsReceiptFailed) != 0) {
            out.AddYes("ReceiptFailed");
        } else if ((first.flags & kSmsReceiptDelivered) != 0) {
            out.AddYes("ReceiptDelivered");
        }
        addIfSet("ReceiptMessageId", first.receiptMessageId);
    }
    out.Add("Data", data);
    return out.Take();
}

// True when every segment of the group is there now (missing ones given up on were replaced
// by empty files).
bool Complete(const std::string& directory, const std::string& name, Group& group, int64_t now) {
    int64_t newest = 0;
    std::vector<unsigned> missing;
    for (unsigned n = 1; n <= group.total; ++n) {
        const auto found = group.segments.find(n);
        if (found == group.segments.end()) {
            missing.push_back(n);
            continue;
        }
        // A segment whose modification time cannot be read counts as written now, which keeps the
        // group waiting.
        newest = std::max(newest, platform::FileModificationTime(directory + found->second)
                                      .value_or(now));
    }
    if (missing.empty()) {
        return true;
    }
    const int64_t wait = group.reference == kUnnumberedReference ? kUnnumberedSegmentWaitSeconds
                                                                  : kSegmentWaitSeconds;
    // With newest at 1000 and a wait of 300, the group still waits at now 1300 and gives up at
    // 1301.
    if (now - newest <= wait) {
        return false;
    }
    for (const unsigned n : missing) {
        const std::string placeholder = SegmentName(name, n);
        // A placeholder that could not be created but already exists, for example from an earlier
        // pass, is accepted. Otherwise the group waits for the next pass.
        if (platform::CreateFileAtomically(directory, placeholder, "") != 0 &&
            !platform::PathExists(directory + placeholder)) {
            return false;
        }
        DebugLogF(kSource, "Stopped waiting for %s", placeholder.c_str());
        // The placeholder is entered in the map so Recombine finds a file for every sequence.
        group.segments[n] = placeholder;
    }
    return true;
}

bool Recombine(const std::string& directory, Group& group) {
    std::vector<SmsMessage> segments;
    std::optional<unsigned> firstValid;
    std::string data;
    for (unsigned n = 1; n <= group.total; ++n) {
        // Complete has filled every sequence from 1 to total, so operator[] finds an existing
        // entry here.
        const std::optional<std::string> text = platform::ReadWholeFile(directory + group.segments[n]);
        if (!text) {
            return false;  // gone meanwhile, or unreadable: the next pass tries again
        }
        SmsMessage segment;
        ParseSmsMessage(*text, &segment);
        // A placeholder parses with neither sender nor recipient. It adds no text but is still
        // stored, so segments[n - 1] stays segment n.
        const bool empty = segment.sender.empty() && segment.recipient.empty();
        if (!empty) {
            if (!firstValid) {
                firstValid = n;
                DebugLogF(kSource, "First valid segment is %u", n);
            }
            data += SegmentText(segment);
        }
        segments.push_back(std::move(segment));
    }
    if (!firstValid) {
        // Nothing but placeholders: there is no message to make.
        for (const auto& [n, file] : group.segments) {
            unlink((directory + file).c_str());
        }
        return false;
    }
    SmsMessage first = segments[*firstValid - 1];
    if (first.binary && ClassifyDcs(first.dcs) == DcsAlphabet::kGsmDefault) {
        // Data now holds decoded text, so the message is no longer binary. RecombinedFile, seeing
        // the GSM alphabet, then writes no Binary key.
        first.binary = false;  // decoded above
    }
    std::string path;
    // The new file is written before any segment is unlinked, so a failed write leaves every
    // segment for the next pass.
    if (!CreateQueueFile(directory, "in", RecombinedFile(first, data), &path)) {
        return false;  // the segments stay; the next pass tries again
    }
    DebugLogF(kSource, "Created %s", path.c_str());
    CountEvent(kSmsInQSizeCounter);
    for (const auto& [n, file] : group.segments) {
        unlink((directory + file).c_str());
    }
    // Wakes the message threads so the new "in" file is processed.
    WakeInboundThreads(InboundKind::kMessage);
    return true;
}

}  // namespace

unsigned RecombineSARMessages(int64_t now) {
    const std::string directory = InboundSmsDirectory();
    std::map<std::string, Group> groups;
    for (const std::string& name : platform::ListDirectory(directory, "*.SAR")) {
        const std::optional<SarName> parsed = ParseSarFileName(name);
        if (!parsed || parsed->total == 0 || parsed->sequence == 0 ||
            parsed->sequence > parsed->total) {
            // A file whose name is not a valid segment is archived as ".SMS", but only when it can
            // be claimed.
            const platform::FileClaim claim = platform::ClaimFile(directory + name, O_RDONLY);
            if (claim.Valid()) {
                ArchiveInboundFile(claim, ".SMS");
            }
            continue;
        }
        Group& group = groups[parsed->group];
        // The group key contains the reference and total text, so every file of one group gives
        // the same values.
        group.reference = parsed->reference;
        group.total = parsed->total;
        group.segments[parsed->sequence] = name;
    }
    unsigned created = 0;
    for (auto& [name, group] : groups) {
        // Recombine runs only for a group that Complete found ready.
        if (Complete(directory, name, group, now) && Recombine(directory, group)) {
            ++created;
        }
    }
    return created;
}

}  // namespace msgrelay::inbound
