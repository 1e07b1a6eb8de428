// The texts of CIMDErrorText: the library's own link results, the CIMD2 error codes (parameter
// 900) an SMSC answers with, and the error texts (901) SMSCs sent with them.
#pragma once

#include <string_view>

namespace msgrelay::tellink {

// Never nullptr. A code an SMSC sent a text for gives the latest such text; else the code's
// text from the table; a code the table lacks gives "Unknown error".
const char* ErrorText(int code);

// Remembers the SMSC's text for `code` (ignored when empty). The pointers ErrorText returned
// stay valid for the life of the process.
void RememberErrorText(int code, std::string_view text);

}  // namespace msgrelay::tellink
