/*
 * Derives the addressing and delivery header fields of an outbound PDU from plain inputs:
 * automatic TON/NPI from the shape of an address, a configured override when it parses, the
 * validity_period from a "Validity=" option, registered_delivery from the submit flags and receipt
 * settings, and the callback_num TLV. Every function works only on its arguments, so each result
 * can be traced from the values passed in.
 */
#include "smpp/build_addressing.h"

#include <cstdio>

#include "smpp/pdulink.h"
#include "smpp/settings_access.h"

namespace msgrelay::smpp {

namespace {

constexpr size_t kMaxCallbackNumDigits = 16;  // callback_num holds at most 19 octets

// An empty text counts as all digits. That is why an empty destination still gets 0/1 from
// AutomaticDestinationTonNpi, and why "+" alone reaches the empty check first in
// AutomaticSourceTonNpi.
bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view WithoutPlus(std::string_view address) {
    if (!address.empty() && address.front() == '+') {
        address.remove_prefix(1);
    }
    return address;
}

// The checks run in order, so any non-digit wins over "+". For example, "+ABC" gives 5/0. With
// maxShortCodeLength 5, "12345" gives 3/0, "123456" gives 0/1 and "+123456" gives 1/1.
TonNpi AutomaticSourceTonNpi(std::string_view address, long maxShortCodeLength) {
    const bool plus = !address.empty() && address.front() == '+';
    const std::string_view digits = WithoutPlus(address);
    if (digits.empty()) {
        return {0, 0};
    }
    if (!AllDigits(digits)) {
        return {5, 0};
    }
    if (plus) {
        return {1, 1};
    }
    if (static_cast<long>(digits.size()) <= maxShortCodeLength) {
        return {3, 0};
    }
    return {0, 1};
}

TonNpi AutomaticDestinationTonNpi(std::string_view address) {
    const bool plus = !address.empty() && address.front() == '+';
    if (!AllDigits(WithoutPlus(address))) {
        return {5, 0};
    }
    if (plus) {
        return {1, 1};
    }
    return {0, 1};
}

uint8_t ConfiguredOr(std::string_view setting, uint8_t automatic) {
    const std::optional<long> value = ParseDecimal(setting);
    // 255 counts as unset, so only 0 to 254 override the automatic value. A negative or
    // non-numeric setting also falls back.
    if (!value || *value < 0 || *value >= 255) {
        return automatic;
    }
    return static_cast<uint8_t>(*value);
}

std::optional<std::string> ValidityFromOption(std::string_view value) {
    // Only one or two digits followed by an upper-case unit letter are accepted here. A lower-case
    // "2h" falls through to the 16-character check and then to nullopt.
    if (value.size() >= 2 && value.size() <= 3) {
        const std::string_view number = value.substr(0, value.size() - 1);
        const char unit = value.back();
        if (AllDigits(number)) {
            // Two digits per field: 99 days is as far as a relative time's day field goes.
            const int count = std::stoi(std::string(number));
            // For example, "7D" gives "000007000000000R". The format sets the digits in the day,
            // hour or minute field of the relative time, with every other field zero.
            const char* format = unit == 'D'   ? "0000%02d000000000R"
                                 : unit == 'H' ? "000000%02d0000000R"
                                 : unit == 'M' ? "00000000%02d00000R"
                                               : nullptr;
            if (format != nullptr) {
                char text[20];
                std::snprintf(text, sizeof text, format, count);
                return std::string(text);
            }
        }
    }
    if (value.size() == 16) {
        return std::string(value);
    }
    return std::nullopt;
}

bool DeliveryReceiptFlagSet(std::string_view value) {
    if (IsYesSetting(value)) {
        return true;
    }
    const std::optional<long> number = ParseDecimal(value);
    return number && *number != 0;
}

uint8_t RegisteredDeliveryFor(unsigned flags, const ReceiptRequestSettings& settings) {
    uint8_t value = 0;
    // Precedence runs: disabled, then always or a requested receipt (1), then a requested failure
    // receipt (2), then the defaults. With none of these set, the value stays 0.
    if (settings.disabled) {
        value = 0;
    } else if (settings.always || (flags & PDULINK_FLAG_RECEIPT) != 0) {
        value = 1;
    } else if ((flags & PDULINK_FLAG_FAILURE_RECEIPT) != 0) {
        value = 2;
    } else if (settings.defaultDelivery) {
        value = 1;
    } else if (settings.defaultNonDelivery) {
        value = 2;
    }
    // The intermediate bit is added only to a non-zero request. For example, always with
    // intermediate gives 0x11, but intermediate alone still gives 0.
    if (value != 0 && settings.intermediate) {
        value |= 0x10;
    }
    return value;
}

std::optional<Tlv> CallbackNumTlv(std::string_view addressWithoutPlus, TonNpi tonNpi) {
    if (addressWithoutPlus.empty() || addressWithoutPlus.size() > kMaxCallbackNumDigits) {
        return std::nullopt;
    }
    // The value is digit mode 1, TON, NPI and then the digits. For example, "12345" gives an
    // 8-octet value.
    Tlv tlv{kCallbackNumTag, {1, tonNpi.ton, tonNpi.npi}};
    tlv.value.insert(tlv.value.end(), addressWithoutPlus.begin(), addressWithoutPlus.end());
    return tlv;
}

}  // namespace msgrelay::smpp
