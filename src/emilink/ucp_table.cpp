// The operation tables. Field order and sizes follow the UCP/EMI 4.x layouts: the 5x operations
// share one 33-field layout, session management (60) has 12 fields, the alert (31) two. Results
// of 5x carry ACK, MVP and SM; the results of 31 and 60 carry ACK and SM; every negative result
// carries NACK, EC and SM.
#include "emilink/ucp_table.h"

#include <array>

namespace msgrelay::emilink {
namespace {

constexpr FieldDef Num(const char* name, uint16_t maxChars) {
    return FieldDef{name, FieldClass::kNumeric, maxChars};
}
constexpr FieldDef Hex(const char* name, uint16_t maxChars, bool secret = false) {
    return FieldDef{name, FieldClass::kHex, maxChars, secret};
}
constexpr FieldDef Text(const char* name, uint16_t maxChars) {
    return FieldDef{name, FieldClass::kText, maxChars};
}

constexpr std::array kAlertFields = {
    Num("AdC", 16),
    Num("PID", 4),
};

// One layout for 51, 52 and 53. OAdC is text: an alphanumeric sender (OTOA 5039) is hex, a
// numeric one digits; AdC stays numeric. Msg holds AMsg (MT 3, IRA hex, 640) or TMsg (MT 4).
constexpr std::array kShortMessageFields = {
    Num("AdC", 16),   Text("OAdC", 22), Text("AC", 16),   Num("NRq", 1),   Num("NAdC", 16),
    Num("NT", 1),     Num("NPID", 4),   Num("LRq", 1),    Num("LRAd", 16), Num("LPID", 4),
    Num("DD", 1),     Num("DDT", 10),   Num("VP", 10),    Num("RPID", 4),  Num("SCTS", 12),
    Num("Dst", 1),    Num("Rsn", 3),    Num("DSCTS", 12), Num("MT", 1),    Num("NB", 4),
    Hex("Msg", 640),  Num("MMS", 1),    Num("PR", 1),     Num("DCs", 1),   Num("MCLs", 1),
    Num("RPI", 1),    Num("CPg", 1),    Num("RPLy", 1),   Num("OTOA", 4),  Text("HPLMN", 16),
    Hex("XSer", 400), Text("RES4", 16), Text("RES5", 16),
};

constexpr std::array kSessionFields = {
    Text("OAdC", 16),     Num("OTON", 1),        Num("ONPI", 1), Num("STYP", 1),
    Hex("PWD", 32, true), Hex("NPWD", 32, true), Num("VERS", 4), Num("LAdC", 16),
    Num("LTON", 1),       Num("LNPI", 1),        Num("OPID", 2), Text("RES1", 16),
};

constexpr std::array kAckFields = {
    Text("ACK", 1),
    Text("SM", 120),
};

constexpr std::array kShortMessageAckFields = {
    Text("ACK", 1),
    Num("MVP", 10),
    Text("SM", 120),
};

constexpr std::array kNackFields = {
    Text("NACK", 1),
    Num("EC", 2),
    Text("SM", 120),
};

const std::array kOperations = {
    OperationDef{kAlert, Variant::kOperation, "alert", kAlertFields},
    OperationDef{kAlert, Variant::kAck, "alert", kAckFields},
    OperationDef{kAlert, Variant::kNack, "alert", kNackFields},
    OperationDef{kSubmitShortMessage, Variant::kOperation, "submit short message",
                 kShortMessageFields},
    OperationDef{kSubmitShortMessage, Variant::kAck, "submit short message",
                 kShortMessageAckFields},
    OperationDef{kSubmitShortMessage, Variant::kNack, "submit short message", kNackFields},
    OperationDef{kDeliverShortMessage, Variant::kOperation, "deliver short message",
                 kShortMessageFields},
    OperationDef{kDeliverShortMessage, Variant::kAck, "deliver short message",
                 kShortMessageAckFields},
    OperationDef{kDeliverShortMessage, Variant::kNack, "deliver short message", kNackFields},
    OperationDef{kDeliveryNotification, Variant::kOperation, "delivery notification",
                 kShortMessageFields},
    OperationDef{kDeliveryNotification, Variant::kAck, "delivery notification",
                 kShortMessageAckFields},
    OperationDef{kDeliveryNotification, Variant::kNack, "delivery notification", kNackFields},
    OperationDef{kSessionManagement, Variant::kOperation, "session management", kSessionFields},
    OperationDef{kSessionManagement, Variant::kAck, "session management", kAckFields},
    OperationDef{kSessionManagement, Variant::kNack, "session management", kNackFields},
};

}  // namespace

const OperationDef* FindOperationDef(int ot, Variant variant) {
    for (const OperationDef& def : kOperations) {
        if (def.ot == ot && def.variant == variant) {
            return &def;
        }
    }
    return nullptr;
}

const OperationDef* GenericNackDef() {
    static const OperationDef def{-1, Variant::kNack, "unknown", kNackFields};
    return &def;
}

int FieldIndex(const OperationDef& def, std::string_view name) {
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (name == def.fields[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const char* OperationName(int ot) {
    const OperationDef* def = FindOperationDef(ot, Variant::kOperation);
    return def != nullptr ? def->name : "unknown";
}

}  // namespace msgrelay::emilink
