#include "smpp/async_submit.h"

#include <ctime>
#include <vector>

#include "smpp/async_window.h"
#include "smpp/connection_registry.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/reader.h"
#include "smpp/sequence_numbers.h"
#include "smpp/submit_builder.h"

namespace msgrelay::smpp {

namespace {

constexpr std::string_view kOperation = "SMPPSubmitMessageAsync";

// A record that will not be linked: its result is final at once.
int FailImmediately(SmppPendingSubmit* record, int status) {
    record->status = status;
    record->smscMessageId[0] = '\0';
    __atomic_store_n(&record->complete, 1, __ATOMIC_RELEASE);
    return status;
}

}  // namespace

int SubmitMessageAsync(const Link& link, std::string_view section, const OutboundMessage& message,
                       SmppPendingSubmit* record) {
    if (record == nullptr) {
        return static_cast<int>(status::kSysErr);
    }
    const ConnectionPin pin(link.socket);  // one look-up of the connection for the whole call
    const uint64_t generation = pin.generation();
    if (generation == 0 || !CheckLinkStatus(link)) {
        LinkLog(link, kOperation, "Connection is terminated unexpectedly");
        return PDULINK_LINK_LOST;
    }

    // Inbound messages, receipts and windowed responses waiting on the link go first, as before
    // every request the route sends.
    std::vector<uint8_t> ignored;
    WaitForResponseSMPP(link, section, AwaitedRequest{}, ignored, 0, ReaderMode::kClient, "",
                        nullptr);

    BuiltPdu built = BuildSubmitPdu(section, message, SubmitVariant::kWindowed);
    for (const std::string& note : built.notes) {
        LinkLog(link, kOperation, note);
    }
    if (built.status != status::kOk) {
        return FailImmediately(record, static_cast<int>(built.status));
    }
    built.pdu.header.sequence_number = ProcessSequenceNumbers().Next(generation);
    const EncodeResult encoded = Encode(built.pdu);
    if (encoded.status != status::kOk) {
        return FailImmediately(record, static_cast<int>(encoded.status));
    }

    record->socket = link.socket;
    record->sequenceNumber = built.pdu.header.sequence_number;
    record->generation = generation;
    record->submitTime = static_cast<long long>(std::time(nullptr));
    record->receiptRequested = built.receiptRequested ? 1 : 0;
    record->status = 0;
    record->smscMessageId[0] = '\0';
    __atomic_store_n(&record->complete, 0, __ATOMIC_RELAXED);

    // Linked before the send: the response may be read by the link's receiver thread before
    // SendData returns here. From now on the record belongs to the window and is only touched
    // again through RemoveFromSubmitWindow.
    AppendToSubmitWindow(record);
    LinkDumpSent(link, encoded.bytes);
    const int sent = SendData(link, encoded.bytes);
    if (sent >= 0 && static_cast<size_t>(sent) == encoded.bytes.size()) {
        return 0;
    }
    LinkLog(link, kOperation, "Error sending data during SMPPSubmitMessage");
    if (!RemoveFromSubmitWindow(record)) {
        return 0;
    }
    return FailImmediately(record, PDULINK_LINK_LOST);
}

}  // namespace msgrelay::smpp
