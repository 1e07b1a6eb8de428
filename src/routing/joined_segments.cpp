/*
 * Sends a long message as one submission by joining its segment files. ClaimOtherSegments must run
 * first: it claims and loads every other segment of the file in hand, or fails and keeps none.
 * JoinClaimedSegments then places the segment in hand among the others by its sequence number.
 * JoinSegmentContent concatenates their data, decoding default-alphabet segments to UTF-8 text.
 * Where a header remains after WithoutConcatenation strips its concatenation elements, the text is
 * packed again as 7-bit data behind it.
 */
#include "routing/joined_segments.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "acctstore/acctstore.h"
#include "core/settings.h"
#include "routing/segment_names.h"
#include "routing/setting_keys.h"
#include "store/activity_log_format.h"
#include "store/queue_create.h"
#include "store/retry_settings.h"
#include "textcodec/text_codec.h"

namespace msgrelay::routing {
namespace {

// Only this many header octets are parsed; anything longer is cut off here.
constexpr size_t kMaxUdhOctets = 149;
// The two concatenation element identifiers, with 8-bit and 16-bit references, which
// WithoutConcatenation drops.
constexpr uint8_t kConcat8BitElement = 0x00;
constexpr uint8_t kConcat16BitElement = 0x08;

// True only for binary data whose data coding the codec classifies as the GSM default alphabet.
bool IsDefaultAlphabetData(const SmsMessage& m) {
    return m.binary && ClassifyDcs(m.dcs) == DcsAlphabet::kGsmDefault;
}

// The text of a default alphabet segment: its septets follow its own header, whose length sets
// the fill bits. Data that is not hex is kept as it stands.
std::string SegmentText(const SmsMessage& segment) {
    // Every hex pair carries 8/7 septets of at most 3 UTF-8 bytes each.
    std::string text(segment.data.size() * 2 + 16, '\0');
    // A zero return means the data could not be decoded, so the raw data is joined instead of
    // text.
    if (GSM7ToUTF8String(segment.udh.c_str(), segment.data.c_str(), text.data(),
                         static_cast<unsigned>(text.size())) == 0) {
        return segment.data;
    }
    // The buffer starts zero-filled, so the decoded text ends at the first NUL.
    text.resize(text.find('\0'));
    return text;
}

}  // namespace

bool JoinsLongMessages(const std::string& routeId) {
    return IsTrueSetting(RouteSetting(routeId, RoutingKey("WDPAdaptation"))) &&
           !IsTrueSetting(RouteSetting(routeId, RoutingKey("UseTLV")));
}

std::string WithoutConcatenation(std::string_view udhHex) {
    std::vector<uint8_t> octets;
    // The condition `i + 1 < size` ignores a trailing odd hex digit.
    for (size_t i = 0; i + 1 < udhHex.size() && octets.size() < kMaxUdhOctets; i += 2) {
        const int high = textcodec::HexDigitValue(udhHex[i]);
        const int low = textcodec::HexDigitValue(udhHex[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        octets.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    if (octets.empty()) {
        return {};
    }
    // The length octet counts the elements behind it; a header cut short ends where it ends.
    const size_t end = std::min<size_t>(octets.size(), size_t{octets[0]} + 1);
    std::string kept;
    for (size_t at = 1; at + 1 < end;) {
        const uint8_t id = octets[at];
        const size_t length = octets[at + 1];
        // An element running past the end stops the scan, so every element after it is dropped
        // too.
        if (at + 2 + length > end) {
            break;
        }
        if (id != kConcat8BitElement && id != kConcat16BitElement) {
            for (size_t i = at; i < at + 2 + length; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", octets[i]);
                kept += hex;
            }
        }
        at += 2 + length;
    }
    if (kept.empty()) {
        return {};
    }
    char lengthHex[3];
    // The new length octet counts only the kept octets, which is half the kept hex length.
    std::snprintf(lengthHex, sizeof lengthHex, "%02X", static_cast<unsigned>(kept.size() / 2));
    return lengthHex + kept;
}

SmsMessage JoinSegmentContent(const std::vector<const SmsMessage*>& inOrder,
                              const SmsMessage& inHand) {
    // Copying the segment in hand keeps its addresses, flags and data coding in the result.
    SmsMessage joined = inHand;
    joined.udh = WithoutConcatenation(inHand.udh);
    std::string data;
    for (const SmsMessage* segment : inOrder) {
        data += IsDefaultAlphabetData(*segment) ? SegmentText(*segment) : segment->data;
    }
    // The form of the result follows the segment in hand alone, even if others were decoded to
    // text.
    if (!IsDefaultAlphabetData(inHand)) {
        joined.data = std::move(data);
        return joined;
    }
    if (joined.udh.empty()) {
        joined.data = std::move(data);
        joined.binary = false;
        return joined;
    }
    // The header's octet count sets the fill bits; "0605040B8423F0" passes 7.
    joined.data = textcodec::PackSeptetsHex(textcodec::Utf8ToGsm(data),
                                            static_cast<unsigned>(joined.udh.size() / 2));
    joined.binary = true;
    return joined;
}

SmsMessage JoinClaimedSegments(const QueuedMessage& inHand, const QueuedName& name,
                               const std::vector<QueuedMessage>& others) {
    std::vector<const SmsMessage*> inOrder;
    inOrder.reserve(others.size() + 1);
    for (const QueuedMessage& other : others) {
        inOrder.push_back(&other.message);
    }
    // Sequence numbers start at 1. The position is clamped to the list's size, and a file that is
    // not a segment goes first.
    const size_t at =
        name.segment ? std::min<size_t>(name.segment->sequence - 1, inOrder.size()) : 0;
    inOrder.insert(inOrder.begin() + static_cast<std::ptrdiff_t>(at), &inHand.message);
    return JoinSegmentContent(inOrder, inHand.message);
}

SmsMessage JoinClaimedSegments(const QueuedMessage& inHand,
                               const std::vector<QueuedMessage>& others) {
    return JoinClaimedSegments(inHand, QueuedName::Parse(inHand.name), others);
}

bool ClaimOtherSegments(const std::string& queueDir, const QueuedName& name,
                        std::vector<QueuedMessage>* others) {
    others->clear();
    if (!name.segment) {
        return true;  // not a segment: nothing else belongs to it
    }
    const std::string directory = name.DirectoryIn(queueDir);
    for (unsigned sequence = 1; sequence <= name.segment->total; ++sequence) {
        if (sequence == name.segment->sequence) {
            continue;
        }
        const std::optional<std::string> found = FindSegment(directory, *name.segment, sequence);
        QueuedMessage other;
        if (found) {
            // Names are kept relative to queueDir, including the segment's directory.
            other.name = name.directory + *found;
            other.claim = ClaimQueueFile(queueDir + other.name);
        }
        // A segment that was not found leaves the claim invalid, so it fails the same way as one
        // held elsewhere.
        if (!other.claim.Valid()) {
            others->clear();  // the claims taken so far go with their records
            return false;
        }
        LoadSMSMessage(other.claim.Fd(), &other.message);
        others->push_back(std::move(other));
    }
    return true;
}

bool ClaimOtherSegments(const std::string& queueDir, const std::string& name,
                        std::vector<QueuedMessage>* others) {
    return ClaimOtherSegments(queueDir, QueuedName::Parse(name), others);
}

}  // namespace msgrelay::routing
