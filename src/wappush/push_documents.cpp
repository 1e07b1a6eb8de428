/*
 * Decides which push document type an XML text holds by testing each type's root element name
 * against every "<" in the text. The types are tried in the fixed order of the list, so the first
 * type whose root appears anywhere wins, whatever its position in the text.
 */
#include "wappush/push_documents.h"

namespace msgrelay::wappush {
namespace {

// "<name" followed by the end of the name.
bool HasRoot(std::string_view xml, std::string_view name) {
    for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        const std::string_view rest = xml.substr(at + 1);
        if (rest.starts_with(name)) {
            // At the very end of the text the next character reads as '\0', which is not in the
            // accepted set, so a name cut off by the end of the text never matches.
            const char next = rest.size() > name.size() ? rest[name.size()] : '\0';
            if (next == '>' || next == ' ' || next == '/' || next == '\t' || next == '\r' ||
                next == '\n') {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

const DocumentType* FindPushDocument(std::string_view xml) {
    for (const DocumentType* type :
         {&ServiceIndication(), &ServiceLoading(), &CacheOperation(), &OmaProvisioning(),
          &DrmRights(), &EmailNotification(), &SyncMl(), &OtaBrowserSettings()}) {
        if (HasRoot(xml, type->root)) {
            return type;
        }
    }
    return nullptr;
}

}  // namespace msgrelay::wappush
