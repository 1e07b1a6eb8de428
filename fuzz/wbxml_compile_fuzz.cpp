// Fuzzes the push document compiler's single-pass scanner through what every push goes
// through: the document type found by its root element, the compilation with the settings a
// request may change, and the WSP push built around it.
//
// The input's first byte picks the settings (string table, code page switches, output charset);
// the rest is the XML text. Invariants that must hold for any input abort.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wappush/push_assembly.h"
#include "wappush/push_documents.h"
#include "wappush/wbxml_compiler.h"

using namespace msgrelay::wappush;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    CompileOptions options;
    options.repeatedStrings = (data[0] & 1) != 0;
    options.codePageSwitch = (data[0] & 2) != 0;
    options.utf8Output = (data[0] & 4) != 0;
    options.inputUtf8 = (data[0] & 8) != 0;
    const std::string_view xml(reinterpret_cast<const char*>(data + 1), size - 1);

    const DocumentType* type = FindPushDocument(xml);
    if (type == nullptr) {
        return 0;
    }
    const CompileResult compiled = CompileDocument(*type, xml, options);
    // A document whose root element was found always gives at least the header and the root.
    if (compiled.wbxml.size() < 5) {
        std::abort();
    }
    PushRequest request;
    request.body = xml;
    request.bodyForm = BodyForm::kXml;
    request.compile = options;
    const PushResult push = CreateWAPPushBinary(request);
    if (push.ok == push.pdu.empty() || (!push.ok && push.error.empty())) {
        std::abort();
    }
    return 0;
}
