#include "smpp/data_coding.h"

namespace msgrelay::smpp {

DcsClass ClassOfDataCoding(uint8_t) { return DcsClass::kSevenBit; }  // STUB
uint8_t RemapMessageClassDataCoding(uint8_t dataCoding) { return dataCoding; }  // STUB
SmscCharset ParseSmscCharset(std::string_view) { return SmscCharset::kGsm; }  // STUB
const std::array<uint8_t, 128>& CharsetForwardTable(SmscCharset) {
    static const std::array<uint8_t, 128> table{};
    return table;  // STUB
}
const std::array<uint8_t, 256>& CharsetReverseTable(SmscCharset) {
    static const std::array<uint8_t, 256> table{};
    return table;  // STUB
}
UdhAnalysis AnalyseUdh(std::string_view) { return {}; }  // STUB
std::string ToHex(const uint8_t*, size_t) { return {}; }  // STUB
std::vector<uint8_t> FromHex(std::string_view, bool* ok) {
    if (ok != nullptr) *ok = false;
    return {};  // STUB
}

}  // namespace msgrelay::smpp
