#include "smpp/submit_builder.h"

namespace msgrelay::smpp {

BuiltPdu BuildSubmitPdu(std::string_view, const OutboundMessage&, SubmitVariant) {
    BuiltPdu built;
    built.status = status::kSysErr;  // STUB
    return built;
}

BuiltPdu BuildDeliverPdu(std::string_view, const OutboundMessage&) {
    BuiltPdu built;
    built.status = status::kSysErr;  // STUB
    return built;
}

}  // namespace msgrelay::smpp
