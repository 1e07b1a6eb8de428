// Credit amounts: signed 64-bit thousandths of a credit (milli-credits; 1000 is one credit),
// their text form for people and the accounting service, and the credit file's byte form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay::accounts {

// What one recipient of one segment costs unless the accounting service says otherwise.
inline constexpr int64_t kDefaultMessageCharge = 1000;

// "12.345" for 12345, "12.3" for 12300, "12.05" for 12050, "12" for 12000: whole credits, then
// the thousandths without trailing zeros. A negative amount prints with "-" before its
// magnitude ("-2.5").
std::string FormatCredits(int64_t milliCredits);

// Leading white space skipped; "-" makes the amount negative; whole credits from the leading
// digits; up to three digits after "." as tenths, hundredths and thousandths. Only the first 250
// characters count. An empty text is one credit (1000). "1.5" is 1500, "0.05" is 50, "-2" is
// -2000. Values beyond the 64-bit range are held at its ends.
int64_t ParseCredits(std::string_view text);

// SMS.CTR: the balance as signed 64-bit little-endian. The older form of the file is 4 bytes, a
// signed 32-bit whole-credit balance; any other length short of 8 bytes reads as 0, and so does
// a negative balance.
inline constexpr size_t kCreditFileBytes = 8;
inline constexpr size_t kLegacyCreditFileBytes = 4;
int64_t DecodeCreditFile(const unsigned char* bytes, size_t size);
std::array<unsigned char, kCreditFileBytes> EncodeCreditFile(int64_t balance);

// a - b, held at the ends of the 64-bit range instead of overflowing.
int64_t SubtractCredits(int64_t a, int64_t b);

}  // namespace msgrelay::accounts
