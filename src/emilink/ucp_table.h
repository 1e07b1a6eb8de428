// The one description of every UCP operation the library knows: its operation type, its name
// and the ordered list of its fields, for the operation itself and for its positive (ACK) and
// negative (NACK) results. Encode, Decode, Describe and the password masking of the debug log
// all walk these tables, so they cannot disagree on a layout.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace msgrelay::emilink {

// What characters a field may hold; checked by Decode before anything reads the value.
enum class FieldClass : uint8_t {
    kNumeric,  // decimal digits
    kHex,      // hexadecimal digits (IRA-encoded text, packed data, XSer)
    kText,     // printable characters other than "/"
};

struct FieldDef {
    const char* name;
    FieldClass fieldClass;
    uint16_t maxChars;
    bool secret = false;  // masked as "****" in the debug log and in descriptions
};

// The three shapes a frame of one operation type takes.
enum class Variant : uint8_t { kOperation, kAck, kNack };

struct OperationDef {
    int ot;
    Variant variant;
    const char* name;
    std::span<const FieldDef> fields;
};

// The table entry, or nullptr for an operation type the library does not know.
const OperationDef* FindOperationDef(int ot, Variant variant);

// The negative result layout (NACK, EC, SM) for an operation type without a table entry, so
// that an unknown operation can still be refused.
const OperationDef* GenericNackDef();

// The position of `name` in `def`'s fields, or -1.
int FieldIndex(const OperationDef& def, std::string_view name);

// "submit short message" for 51; "unknown" for an operation type without a table entry.
const char* OperationName(int ot);

// Operation types.
inline constexpr int kAlert = 31;
inline constexpr int kSubmitShortMessage = 51;
inline constexpr int kDeliverShortMessage = 52;
inline constexpr int kDeliveryNotification = 53;
inline constexpr int kSessionManagement = 60;

}  // namespace msgrelay::emilink
