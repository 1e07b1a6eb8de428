// Data coding classes, the message-class remap, the SMSC charsets with the Roman8 and Telstra
// tables, and the user data header analysis shared by the submit builder, the inbound parser and
// the server side.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::smpp {

enum class DcsClass : uint8_t { kSevenBit, kUcs2, kBinary };

// The class of a data_coding value (7-bit unless one of the 8-bit or UCS-2 ranges).
DcsClass ClassOfDataCoding(uint8_t dataCoding);
inline bool IsSevenBit(uint8_t dataCoding) {
    return ClassOfDataCoding(dataCoding) == DcsClass::kSevenBit;
}

// 0x10-0x13 -> 0xF0-0xF3, 0x18-0x1B -> 0x08; everything else unchanged.
uint8_t RemapMessageClassDataCoding(uint8_t dataCoding);

enum class SmscCharset : uint8_t { kGsm, kIa5, kIso88591, kIso885915, kTelstra, kRoman8 };

// The SMSCCharset setting (case-insensitive); anything unknown or empty is kGsm.
SmscCharset ParseSmscCharset(std::string_view value);

// The Roman8 / Telstra tables: septet -> byte (128 entries), byte -> septet (256 entries).
// Only for kRoman8 and kTelstra.
const std::array<uint8_t, 128>& CharsetForwardTable(SmscCharset charset);
const std::array<uint8_t, 256>& CharsetReverseTable(SmscCharset charset);

// What a user data header carries: ports, concatenation, and any other elements.
struct UdhAnalysis {
    bool valid = false;  // the length octet matches the bytes that follow
    uint16_t destinationPort = 0;
    uint16_t sourcePort = 0;
    uint16_t reference = 0;
    uint8_t total = 0;
    uint8_t sequence = 0;
    bool hasOtherElements = false;    // elements other than ports and concatenation (EMS)
    std::vector<uint8_t> reducedUdh;  // the other elements with their own length octet, or empty
    std::vector<uint8_t> udh;         // the whole UDH as bytes
};

// Walks the elements of `udhHex` (length octet included), bounded by the header: IEI 0x05 with
// more than 3 octets gives the ports, 0x08 with more than 3 the 16-bit concatenation, 0x00 with
// more than 2 the 8-bit one; any other element goes to reducedUdh. A length octet that does not
// match, an element running past the header or text that is not hex leave `valid` false and
// nothing but `udh` (empty for bad hex) filled.
UdhAnalysis AnalyseUdh(std::string_view udhHex);

// Upper-case hex ("%02X" per octet) and back; FromHex yields nullopt-like empty on bad input
// and sets `ok` false.
std::string ToHex(const uint8_t* data, size_t size);
std::vector<uint8_t> FromHex(std::string_view hex, bool* ok = nullptr);

}  // namespace msgrelay::smpp
