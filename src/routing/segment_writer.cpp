/*
 * Turns one message into queue files. SegmentLongMessage decodes binary hex, splits the content
 * with SplitLongMessage, and then writes either one ordinary queue file through CreateQueueFile or
 * one file per segment through the creator. Every segment path written goes into result.paths, so
 * RemoveWritten can delete them all on any failure. The id generator, reference counter and
 * creator come from `sources` when given, else process-wide defaults.
 */
#include "routing/segment_writer.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/settings.h"
#include "platform/files.h"
#include "store/queue_create.h"
#include "store/queue_file_format.h"
#include "store/queue_names.h"

namespace msgrelay {
namespace {

constexpr const char* kSource = "SegmentLongMessage";
constexpr std::string_view kExtension = "req";

// An odd length or a non-hex digit gives nullopt; "0A1b" gives the octets 0x0A and 0x1B. `c |
// 0x20` folds 'A'..'F' to lower case. Empty input gives an empty string.
std::optional<std::string> HexOctets(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            return (c | 0x20) - 'a' + 10;
        }
        return -1;
    };
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string octets;
    octets.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        octets += static_cast<char>(high << 4 | low);
    }
    return octets;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    // An empty directory yields the bare name.
    if (directory.empty() || directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

// Failures of unlink are ignored. The list is cleared so a retry starts with no paths.
void RemoveWritten(std::vector<std::string>* paths) {
    for (const std::string& path : *paths) {
        ::unlink(path.c_str());
    }
    paths->clear();
}

}  // namespace

int CreateNewSegmentFile(const std::string& directory, const std::string& name,
                         std::string_view content) {
    // Only ENOENT is retried, and only once; any other result is returned as it is.
    int error = platform::CreateFileAtomically(directory, name, content);
    if (error == ENOENT) {
        // A queue scan removes subdirectories that ran empty; make the levels again once.
        platform::CreateDirectories(directory);
        error = platform::CreateFileAtomically(directory, name, content);
    }
    return error;
}

LongMessageWrite SegmentLongMessage(const std::string& directory, const SmsMessage& message,
                                    LongMessageKind kind, unsigned maxSegments,
                                    const LongMessageSources& sources) {
    LongMessageWrite result;
    // Settings are read once, so the layout and the prefix used in every segment name come from
    // the same reading.
    const auto settings = Settings();
    const SegmentLayout layout = SegmentLayout::FromSettings(*settings);
    UniqueIdGenerator& ids = sources.ids != nullptr ? *sources.ids : ProcessUniqueIds();
    ReferenceCounter& references =
        sources.references != nullptr ? *sources.references : ProcessReferenceCounter();
    const SegmentFileCreator& create =
        sources.createSegment ? sources.createSegment : SegmentFileCreator(CreateNewSegmentFile);

    std::string content = message.data;
    // Hex is turned into octets before splitting, so segment lengths count octets, not hex
    // characters.
    if (kind == LongMessageKind::kBinary) {
        auto octets = HexOctets(message.data);
        if (!octets) {
            DebugLogF(kSource, "Binary data for %s is not hexadecimal", message.recipient.c_str());
            return result;
        }
        content = std::move(*octets);
    }
    const LongMessageSplit split =
        SplitLongMessage(content, kind, message.dcs, message.udh, layout, maxSegments);
    if (!split.valid) {
        DebugLogF(kSource, "Invalid UDH %s for %s", message.udh.c_str(), message.recipient.c_str());
        return result;
    }
    result.segmented = split.segmented;
    result.truncated = split.truncated;

    // A copy of the message; each segment overwrites data, udh and, when asked, flags.
    SmsMessage file = message;
    file.binary = split.binary;
    file.dcs = split.dcs;

    // CreateQueueFile chooses the name with `ids` itself, so no EEXIST retry is done here.
    if (!split.segmented) {
        file.data = split.segments.front().data;
        file.udh = split.udh;
        std::string path;
        if (!CreateQueueFile(directory, kExtension, FormatQueueFile(file) + sources.trailer, &path,
                             ids)) {
            DebugLogF(kSource, "Queue file for %s cannot be created in %s",
                      message.recipient.c_str(), directory.c_str());
            return result;
        }
        result.paths.push_back(std::move(path));
        result.ok = true;
        return result;
    }

    const unsigned total = static_cast<unsigned>(split.segments.size());
    // The reference is taken once, outside the retry loop: a retry keeps the reference and takes
    // only a fresh message number.
    result.reference = references.Next();
    int error = 0;
    for (unsigned attempt = 0; attempt < kCreateAttempts; ++attempt) {
        result.messageNumber = ids.Next();
        bool collided = false;
        for (unsigned sequence = 1; sequence <= total; ++sequence) {
            file.data = split.segments[sequence - 1].data;
            file.udh = ConcatenationUdh(layout.concatRef16Bit, result.reference, total, sequence,
                                        split.ownElementsHex);
            // With a total of 3, segments 1 and 2 lose both receipt bits and segment 3 keeps
            // message.flags; otherwise flags stay as copied.
            if (sources.receiptOnLastSegmentOnly) {
                file.flags =
                    sequence == total
                        ? message.flags
                        : message.flags & ~(kSmsReceiptRequested | kSmsNonDelReceiptRequested);
            }
            const std::string name =
                SegmentFileName(settings->messageIdPrefix, message.recipient, result.messageNumber,
                                total, sequence, kExtension);
            // A rejected name aborts the whole message, removing the segments already written.
            if (!IsSafePathComponent(name)) {
                DebugLogF(kSource, "Invalid file name %s", name.c_str());
                RemoveWritten(&result.paths);
                return result;
            }
            error = create(directory, name, FormatQueueFile(file) + sources.trailer);
            // A taken name means another message holds this number: retry with a fresh one.
            if (error == EEXIST) {
                collided = true;
                break;
            }
            if (error != 0) {
                DebugLogF(kSource, "Error %d creating %s; the message is not queued", error,
                          JoinPath(directory, name).c_str());
                RemoveWritten(&result.paths);
                return result;
            }
            // A path is recorded only after its file was created, so RemoveWritten deletes only
            // this message's files.
            result.paths.push_back(JoinPath(directory, name));
        }
        if (!collided) {
            result.ok = true;
            return result;
        }
        // Some other message holds this number here: start again under a fresh one, leaving
        // nothing behind under the old.
        RemoveWritten(&result.paths);
    }
    // Every attempt collided; the segments of the last attempt were already removed.
    DebugLogF(kSource, "No free message number for %s in %s", message.recipient.c_str(),
              directory.c_str());
    return result;
}

}  // namespace msgrelay
