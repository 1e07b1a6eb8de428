// The WAP Push document types the gateway compiles to WBXML, each described once as data: its
// root element, public identifier, content types, element tokens and attribute rules. One
// compiler (wbxml_compiler.h) reads every table, so a document type is a table and nothing else.
//
// Token values are the ones handsets expect for each document type (its published token
// tables); the tests check them against an independent WBXML decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace msgrelay::wappush {

struct ElementToken {
    std::string_view name;  // matched exactly (XML names are case-sensitive)
    uint8_t token;
    uint8_t page = 0;
};

// How an attribute's value is written after its start token.
enum class ValueForm : uint8_t {
    kString,  // the rest of the value (after the start's prefix) as a string
    kDate,    // digits packed two per byte, as opaque data; nothing at all when no digit is set
    kNone,    // the start token says it all: the value is not written
};

// One attribute start token: the attribute `name` whose value begins with `prefix` (both without
// regard to case). Among the starts of one name, the longest prefix that fits wins; a start with
// `whole` set fits only a value equal to its prefix. A start with `fallback` set is taken for a
// value no other start of the name fits (for example an unknown action).
struct AttributeStart {
    std::string_view name;
    std::string_view prefix;
    uint8_t token;
    ValueForm form = ValueForm::kString;
    bool whole = false;
    bool fallback = false;
    uint8_t page = 0;
};

// A value written as one token when the whole rest of an attribute value equals `text`.
struct ValueToken {
    std::string_view text;
    uint8_t token;
    uint8_t page = 0;
};

struct DocumentType {
    std::string_view label;              // names the compiler in the debug log
    std::string_view root;               // root element
    uint32_t publicId;                   // WBXML public identifier
    std::string_view xmlContentType;     // what the caller may give for the XML form
    std::string_view xmlContentTypeAlt;  // a second accepted XML form, or ""
    std::string_view wbxmlContentType;   // the compiled form's content type
    std::span<const ElementToken> elements;
    std::span<const AttributeStart> attributes;
    std::span<const ValueToken> values;
};

// The document types, in the order a submission looks for their root elements.
const DocumentType& ServiceIndication();
const DocumentType& ServiceLoading();
const DocumentType& CacheOperation();
const DocumentType& OmaProvisioning();
const DocumentType& EmailNotification();
const DocumentType& DrmRights();
const DocumentType& SyncMl();
const DocumentType& OtaBrowserSettings();

}  // namespace msgrelay::wappush
