// The header fields of an outbound message that follow from its addresses, its options and
// the receipt settings: TON/NPI, the validity period, registered_delivery and callback_num.
// Pure functions; the callers read the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

struct TonNpi {
    uint8_t ton = 0;
    uint8_t npi = 0;

    friend bool operator==(const TonNpi&, const TonNpi&) = default;
};

// The address as written into a PDU: without a leading "+".
std::string_view WithoutPlus(std::string_view address);

// Automatic TON/NPI of a source address: empty 0/0; any non-digit after the "+" 5/0
// (alphanumeric); digits without "+" no longer than `maxShortCodeLength` 3/0 (short code);
// with "+" 1/1; other digits 0/1.
TonNpi AutomaticSourceTonNpi(std::string_view address, long maxShortCodeLength);

// Automatic TON/NPI of a destination: non-numeric 5/0, with "+" 1/1, otherwise 0/1.
TonNpi AutomaticDestinationTonNpi(std::string_view address);

// A SourceTON-style setting: its value 0-254, or `automatic` when it is unset, 255 or not a
// number in range.
uint8_t ConfiguredOr(std::string_view setting, uint8_t automatic);

// The validity_period for a "Validity=" option: "<n>D", "<n>H" or "<n>M" (n 0-99) give the
// relative times "0000nn000000000R", "000000nn0000000R" and "00000000nn00000R"; any other text
// of exactly 16 characters is taken as it is; anything else gives nullopt.
std::optional<std::string> ValidityFromOption(std::string_view value);

// The settings that decide registered_delivery.
struct ReceiptRequestSettings {
    bool disabled = false;            // [SMPP] DisableDeliveryReceipt
    bool always = false;              // [SMPP] DeliveryReceiptFlag: yes-value or non-zero number
    bool defaultDelivery = false;     // DefaultDelReceipt
    bool defaultNonDelivery = false;  // DefaultNonDelReceipt
    bool intermediate = false;        // IntermediateNotification
};

// registered_delivery for the submit flags (PDULINK_FLAG_*).
uint8_t RegisteredDeliveryFor(unsigned flags, const ReceiptRequestSettings& settings);

// True for a DeliveryReceiptFlag value that asks for receipts: a yes-value or a non-zero number.
bool DeliveryReceiptFlagSet(std::string_view value);

// callback_num (0x0381) for the source address: digit mode 1 (ASCII), TON, NPI, the digits.
// nullopt when the address is empty or too long for the parameter (at most 16 characters).
std::optional<Tlv> CallbackNumTlv(std::string_view addressWithoutPlus, TonNpi tonNpi);

inline constexpr uint16_t kCallbackNumTag = 0x0381;

}  // namespace msgrelay::smpp
