// The texts of UCPErrorText: the library's own link results and the UCP error codes (EC) an
// SMSC answers with.
#pragma once

namespace msgrelay::emilink {

// Never nullptr; a code the table lacks gives "Unknown error".
const char* ErrorText(int code);

}  // namespace msgrelay::emilink
