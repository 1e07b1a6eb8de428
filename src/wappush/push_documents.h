// Which push document an XML text holds, by its root element, in the order submissions look for
// them.
#pragma once

#include <string_view>

#include "wappush/document_types.h"

namespace msgrelay::wappush {

// The document type whose root element `xml` holds, or null when the gateway compiles none of
// them.
const DocumentType* FindPushDocument(std::string_view xml);

}  // namespace msgrelay::wappush
