// Texts of the results the library reports: SMPP command_status values and its own -1, -2, -3.
#pragma once

namespace msgrelay::smpp {

// The text for `code`. Codes outside the table read "ERROR: SMS Provider Specific Error Code
// 0x%08X"; such a text is kept for the life of the process (one copy per code), so the pointer
// stays valid however long and on whichever thread the caller keeps it. Past 4096 distinct
// unknown codes a per-thread ring of 16 texts is used instead, so a peer inventing codes
// cannot grow memory without bound.
const char* ErrorText(int code);

}  // namespace msgrelay::smpp
