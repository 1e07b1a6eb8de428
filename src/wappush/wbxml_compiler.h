// The one compiler behind every push document type: a forgiving single pass over the XML text
// that writes WBXML as it goes, driven by the document type's table (document_types.h).
//
// Forgiving means it never refuses a document that has its root element: unknown elements and
// attributes are dropped, comments, declarations and processing instructions skipped, and
// elements left open are closed with a warning. Whitespace-only text between tags is dropped
// (it is layout, and every byte costs an SMS segment sooner); other text keeps its spaces, with
// control characters read as spaces.
//
// Pure: settings arrive in CompileOptions, warnings leave in the result for the caller to log
// under the document type's label.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wappush/document_types.h"

namespace msgrelay::wappush {

struct CompileOptions {
    bool inputUtf8 = false;        // the caller knows the text is UTF-8, whatever it declares
    bool utf8Output = true;        // charset UTF-8 (else ISO-8859-1)
    uint8_t version = 0x02;        // WBXML version byte (0x02: WBXML 1.2)
    bool repeatedStrings = false;  // a string seen twice goes into the string table
    bool codePageSwitch = true;    // tokens of code pages other than 0 may be used
};

struct CompileResult {
    std::string wbxml;  // empty when the root element was not found
    int codePage = -1;  // the source's code page; -1 when it was UTF-8
    std::vector<std::string> warnings;
};

// Compiles the document of type `type` found in `xml`.
CompileResult CompileDocument(const DocumentType& type, std::string_view xml,
                              const CompileOptions& options);

// The source's code page from its XML declaration: -1 for UTF-8 (declared, or given by
// `inputUtf8`), the declared charset's code page, or 1252 when nothing (or an unknown charset)
// is declared.
int SourceCodePage(std::string_view xml, bool inputUtf8);

// Digits of a date packed two per byte (first digit in the high nibble), trailing zero bytes
// dropped: 1999-04-30T06:40:00Z gives 19 99 04 30 06 40. Empty when no digit is set.
std::string PackDate(std::string_view text);

}  // namespace msgrelay::wappush
