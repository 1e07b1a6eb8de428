// SMPP codec throughput: Encode and Decode of a submit_sm (160-character text with a
// concatenation UDH and a TLV) and of a deliver_sm receipt (receipt text, message_state and
// receipted_message_id TLVs), printed as PDUs per second on one core. Each figure is the best of
// several rounds of about 0.2 s.
//
// Usage: smpp_codec_bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"

namespace {

using namespace msgrelay::smpp;
using Clock = std::chrono::steady_clock;

// Each timed lambda reads and writes this volatile, so the compiler cannot drop the Encode or
// Decode call whose result would otherwise go unused.
volatile size_t gSink = 0;  // keeps results alive

// The short_message holds 6 UDH bytes followed by 134 letters, 140 bytes in all.
Pdu SubmitSm() {
    Pdu pdu;
    pdu.header.command_id = command::kSubmitSm;
    pdu.header.sequence_number = 12345;
    pdu.source_addr_ton = 1;
    pdu.source_addr_npi = 1;
    pdu.source_addr = "447700900001";
    pdu.dest_addr_ton = 1;
    pdu.dest_addr_npi = 1;
    pdu.destination_addr = "447700900002";
    pdu.esm_class = 0x40;
    pdu.registered_delivery = 1;
    const uint8_t udh[] = {0x05, 0x00, 0x03, 0x2A, 0x02, 0x01};
    pdu.short_message.assign(std::begin(udh), std::end(udh));
    // The letters cycle through the alphabet, so i = 26 gives 'a' again.
    for (int i = 0; i < 134; ++i) {
        pdu.short_message.push_back(static_cast<uint8_t>('a' + i % 26));
    }
    pdu.tlvs.push_back(MakeTlv16(tag::kUserMessageReference, 77));
    return pdu;
}

// The receipt's text goes in short_message as plain bytes with no terminator, and the two TLVs
// follow it.
Pdu DeliverSmReceipt() {
    Pdu pdu;
    pdu.header.command_id = command::kDeliverSm;
    pdu.header.sequence_number = 54321;
    pdu.source_addr_ton = 1;
    pdu.source_addr_npi = 1;
    pdu.source_addr = "447700900002";
    pdu.destination_addr = "447700900001";
    pdu.esm_class = 0x04;
    const std::string text =
        "id:0123456789 sub:001 dlvrd:001 submit date:2612130101 done date:2612130102 "
        "stat:DELIVRD err:000 text:hello";
    pdu.short_message.assign(text.begin(), text.end());
    pdu.tlvs.push_back(MakeTlv8(tag::kMessageState, 2));
    pdu.tlvs.push_back(MakeTlvCString(tag::kReceiptedMessageId, "0123456789"));
    return pdu;
}

// Each round calls work in batches of 1000 and reads the clock only between batches, until at
// least 0.2 s have passed. For example, 1,200,000 calls in 0.21 s give about 5.7 million per
// second. A round can run past 0.2 s by up to one batch, and the best round's rate is returned.
template <typename Work>
double PerSecond(Work work, int rounds) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        size_t done = 0;
        const auto started = Clock::now();
        double seconds = 0;
        do {
            for (int i = 0; i < 1000; ++i) {
                work();
            }
            done += 1000;
            seconds = std::chrono::duration<double>(Clock::now() - started).count();
        } while (seconds < 0.2);
        best = std::max(best, static_cast<double>(done) / seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    // The count is read only when exactly these two arguments are given; atoi gives 0 for a
    // non-number, and that is raised to 1.
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
    }
    std::printf("%-22s %14s %14s\n", "PDU", "encode /s", "decode /s");
    const struct {
        const char* name;
        Pdu pdu;
    } cases[] = {{"submit_sm (UDH, TLV)", SubmitSm()}, {"deliver_sm receipt", DeliverSmReceipt()}};
    for (const auto& c : cases) {
        // The PDU is encoded once before timing, so every Decode works on the same fixed buffer.
        const std::vector<uint8_t> bytes = Encode(c.pdu).bytes;
        const double encode =
            PerSecond([&] { gSink = gSink + Encode(c.pdu).bytes.size(); }, rounds);
        const double decode = PerSecond([&] { gSink = gSink + Decode(bytes).bytesUsed; }, rounds);
        std::printf("%-22s %14.0f %14.0f\n", c.name, encode, decode);
    }
    return 0;
}
