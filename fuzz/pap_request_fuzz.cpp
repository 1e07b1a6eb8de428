// Fuzzes what reads a push initiator's PAP request: the multipart cut at the boundaries, the
// content entity's push headers and length, the control document through libxml2 (with its
// external resources refused), and the reduction of each address to a recipient.
//
// The input's first byte picks the Content-Type header (boundary quoted, unquoted, missing);
// the rest is the request body. Invariants that must hold for any input abort.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "servers/pap/pap_control.h"
#include "servers/pap/pap_request.h"

namespace {

using namespace msgrelay::pap;

constexpr std::string_view kContentTypes[] = {
    "multipart/related; boundary=\"B\"; type=\"application/xml\"",
    "multipart/related; boundary=B",
    "multipart/related; boundary='B'",
    "multipart/related",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view contentType = kContentTypes[data[0] % 4];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    const auto request = ReadPushRequest("POST", contentType, body, &error);
    if (!request) {
        if (error.empty()) {
            std::abort();  // every refusal has its description
        }
        return 0;
    }
    if (request->control.size() > body.size() || request->contentEntity.size() > body.size()) {
        std::abort();
    }
    if (const auto content = ReadPushContent(request->contentEntity)) {
        // The content never reaches past its entity, nor beyond its declared length.
        if (content->body.size() > request->contentEntity.size() ||
            content->body.size() > content->declaredLength || content->contentType.empty()) {
            std::abort();
        }
    }
    const ControlDocument control = ReadControlDocument(request->control);
    if (control.pushId.size() > 499) {
        std::abort();
    }
    for (const std::string& value : control.addressValues) {
        if (value.size() > 1023 || ReduceAddressValue(value).size() > value.size()) {
            std::abort();
        }
    }
    return 0;
}
