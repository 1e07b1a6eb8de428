// Fuzzes the lenient reading of message PDUs that arrive on SMSC links: the bounded field walk,
// the body rules under every receive setting that changes them, receipt recognition and its
// resolution through the message-id store, and the options text.
//
// An SMSC link takes whatever message PDU it is sent, so nothing in front of this parser checks
// the bytes first. The input's first byte picks a route (each with other receive settings) and
// whether to force a message command and a matching command_length, so that the fuzzer spends
// its time inside the body rather than on PDUs the parser would not walk; the rest is the PDU.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "smpp/inbound_fields.h"
#include "smpp/inbound_parser.h"
#include "smpp/pdu_types.h"
#include "smpp/smpp_options.h"

namespace {

using namespace msgrelay::smpp;

constexpr size_t kMaxInput = kMaxPduSize + 64;  // a little past the largest PDU a link reads

// Route sections of the fuzzing home, one per receive profile.
const char* const kRoutes[] = {
    "SMPP - plain",    "SMPP - latin1", "SMPP - euro",   "SMPP - telstra",
    "SMPP - roman8",   "SMPP - packed", "SMPP - remap",  "",
};

const char* const kIni =
    "[SMSGW]\r\nDebug=No\r\nTrackSMPPReceipts=Yes\r\nFixSMPPReceipts=Yes\r\n"
    "[SMPP - plain]\r\n"
    "[SMPP - latin1]\r\nSMSCCharset=iso-8859-1\r\nSMSCCharsetReceiveTextOverride=Yes\r\n"
    "[SMPP - euro]\r\nSMSCCharset=iso-8859-15\r\nUnicodeDCSOverride=8\r\n"
    "[SMPP - telstra]\r\nSMSCCharset=Telstra\r\nTextDCSOverride=0\r\n"
    "[SMPP - roman8]\r\nSMSCCharset=Roman8\r\nBinaryDCSOverride=4\r\n"
    "[SMPP - packed]\r\nGSMPack=Yes\r\nGSMPackReceive=Yes\r\n"
    "[SMPP - remap]\r\nNullRemap=7F\r\nGSMPack=Yes\r\n"
    "[SMPPOptions]\r\nmy_text=1401,String\r\nmy_int=1402,Integer,2\r\nmy_hex=1403,HexString\r\n"
    "my_raw=1404,Other\r\n";

constexpr uint32_t kForcedCommands[] = {0, command::kDeliverSm, command::kDataSm,
                                        command::kSubmitSm};

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char home[] = "/tmp/msgrelay-fuzz-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::abort();
    }
    setenv("MSGRELAY_HOME", home, 1);
    const std::string ini = std::string(home) + "/SMSGW.INI";
    if (FILE* f = std::fopen(ini.c_str(), "w")) {
        std::fputs(kIni, f);
        std::fclose(f);
    }
    RefreshOptionDefinitions();
    // Receipts quoting these ids resolve, so the rebuilt receipt text is reached as well.
    for (const char* route : kRoutes) {
        for (const char* id : {"1", "A", "abc123"}) {
            SMSCMessageIdAdd(route, id, "GW1", "alice", "+111", "+222");
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const uint8_t control = data[0];
    const char* const route = kRoutes[control & 0x07];
    std::vector<uint8_t> pdu(data + 1, data + size);
    if (pdu.size() >= 8) {
        if (const uint32_t forced = kForcedCommands[(control >> 3) & 0x03]; forced != 0) {
            PutU32(pdu, 4, forced);
        }
        if ((control & 0x20) != 0) {
            PutU32(pdu, 0, static_cast<uint32_t>(pdu.size()));
        }
    }
    // An exact-size copy, so that AddressSanitizer sees any read past the PDU.
    const std::span<const uint8_t> bytes(pdu);
    (void)WalkInboundFields(bytes);
    const InboundMessage message = ParseInboundMessage(route, bytes);
    if (message.options.size() > 249) {
        std::abort();  // the options text must fit the callback's buffer
    }
    return 0;
}
