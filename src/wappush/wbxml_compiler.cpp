/*
 * Compiles one XML push document into WBXML in a single forward pass. CompileDocument first
 * settles the source's code page and converts the text to UTF-8. A Compiler then scans from the
 * first root tag and routes text, CDATA, comments, declarations, processing instructions and tags
 * to its handlers. OpenTag and CloseTag keep a stack of open known elements, while WbxmlOutput
 * collects the body and the string table. Each element's attribute plans are built before its
 * token is written, so the attribute bit is right. Run stops when the root closes, ends any
 * elements still open with warnings, and assembles the header.
 */
#include "wappush/wbxml_compiler.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <optional>

#include "textcodec/text_codec.h"
#include "wappush/wbxml_output.h"

namespace msgrelay::wappush {
namespace {

// The longest text run or character data written as one string.
constexpr size_t kMaxRun = 8190;
// The code page of a document that declares none.
constexpr int kDefaultCodePage = 1252;
// The target of WriteString's conversion when the header declares ISO-8859-1 rather than UTF-8.
constexpr int kLatin1CodePage = 28591;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// '=' ends a name, so name=value written without spaces still splits into a name and a value.
bool IsNameEnd(char c) {
    return IsSpace(c) || c == '>' || c == '/' || c == '=';
}

// strncasecmp compares only prefix.size() bytes, and the size check keeps that inside text, so
// neither view needs a terminating NUL.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// Writes one code point in one to four bytes. ReadReference caps codes at 0x10FFFF, so the
// four-byte branch is the widest needed. Example: 160 (&nbsp;) gives 0xC0|2 = C2, then 0x80|0x20 =
// A0.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A character reference at the start of `text` ("&amp;", "&#36;", "&#x24;", ...): its code and
// its length, or nullopt when `text` does not start with one the compiler knows.
struct Reference {
    uint32_t code;
    size_t length;
};
// Named entities are matched case-insensitively, so "&AMP;" is read as 38. A numeric reference
// needs "&#", then decimal digits or x/X and hex digits, then ';'.
std::optional<Reference> ReadReference(std::string_view text) {
    static constexpr struct {
        std::string_view name;
        uint32_t code;
    } kNamed[] = {{"&amp;", 38}, {"&quot;", 34}, {"&lt;", 60},
                  {"&gt;", 62},  {"&apos;", 39}, {"&nbsp;", 160}};
    for (const auto& named : kNamed) {
        if (StartsWithNoCase(text, named.name)) {
            return Reference{named.code, named.name.size()};
        }
    }
    if (!text.starts_with("&#")) {
        return std::nullopt;
    }
    const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
    size_t at = hex ? 3 : 2;
    uint32_t code = 0;
    const size_t first = at;
    // At most eight digits are read, which keeps code within 32 bits. A ninth digit leaves at on a
    // digit rather than ';', so the reference is rejected below.
    while (at < text.size() && at - first < 8) {
        const int digit = hex ? textcodec::HexDigitValue(text[at])
                              : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
        if (digit < 0) {
            break;
        }
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        ++at;
    }
    // Rejects a reference with no digits, no ';' (including one cut off by the text's end), code 0
    // or a code above 0x10FFFF. Example: "&#x24;" reads the digits 2 and 4, giving 0x24 = 36, and
    // at = 5 holds ';', so the result is {36, 6}.
    if (at == first || at >= text.size() || text[at] != ';' || code == 0 || code > 0x10FFFF) {
        return std::nullopt;
    }
    return Reference{code, at + 1};
}

// An attribute value with its character references replaced by the characters.
std::string DecodeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        if (value[i] == '&') {
            if (const std::optional<Reference> ref = ReadReference(value.substr(i))) {
                AppendUtf8(out, ref->code);
                i += ref->length;
                continue;
            }
        }
        out.push_back(value[i]);
        ++i;
    }
    return out;
}

struct Attribute {
    std::string name;
    std::string value;
};

// An opening or closing tag read from just after its "<" (and "/").
struct Tag {
    std::string name;
    std::vector<Attribute> attributes;
    bool selfClosing = false;
    size_t end = 0;  // just past its ">", or the text's end
};

// Reads the name up to the first name-ending character, then attributes until '>' or the text's
// end. A '>' inside a quoted value belongs to the value, because quoted values jump straight to
// their closing quote.
Tag ReadTag(std::string_view text, size_t at) {
    Tag tag;
    size_t i = at;
    while (i < text.size() && !IsNameEnd(text[i])) {
        ++i;
    }
    tag.name = std::string(text.substr(at, i - at));
    while (i < text.size() && text[i] != '>') {
        const char c = text[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (c == '/') {
            tag.selfClosing = true;
            ++i;
            continue;
        }
        // Any attribute after a '/' clears the flag again, so the tag is self-closing only when
        // '/' is the last thing before '>'.
        tag.selfClosing = false;
        const size_t nameStart = i;
        while (i < text.size() && !IsNameEnd(text[i])) {
            ++i;
        }
        Attribute attribute{std::string(text.substr(nameStart, i - nameStart)), {}};
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        // An attribute without '=' keeps an empty value. An unquoted value runs to whitespace or
        // '>'.
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && IsSpace(text[i])) {
                ++i;
            }
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const size_t close = text.find(quote, i);
                const size_t valueEnd = close == std::string_view::npos ? text.size() : close;
                attribute.value = DecodeValue(text.substr(i, valueEnd - i));
                // With no closing quote, the value runs to the text's end and i lands there, so
                // both loops end and tag.end becomes the text's size.
                i = close == std::string_view::npos ? text.size() : close + 1;
            } else {
                const size_t valueStart = i;
                while (i < text.size() && !IsSpace(text[i]) && text[i] != '>') {
                    ++i;
                }
                attribute.value = DecodeValue(text.substr(valueStart, i - valueStart));
            }
        }
        // The name is empty only when the scan stopped on '='. Such an attribute is dropped.
        if (attribute.name.empty()) {
            ++i;  // a stray character: never loop on it
        } else {
            tag.attributes.push_back(std::move(attribute));
        }
    }
    tag.end = i < text.size() ? i + 1 : text.size();
    return tag;
}

// What one attribute compiles to, decided before the element's token is written (its 0x80 bit
// says whether any attribute follows).
struct AttributePlan {
    const AttributeStart* start = nullptr;
    std::string rest;  // the value after the start's prefix
    std::string date;  // packed, for kDate
};

// Holds the state for one document: the output, the stack of open known elements, the warnings and
// the counts of strings written. A Compiler is built for one Run.
class Compiler {
public:
    Compiler(const DocumentType& type, const CompileOptions& options)
        : type_(type), options_(options) {}

    CompileResult Run(std::string_view xml);

private:
    const ElementToken* Element(std::string_view name) const;
    std::optional<AttributePlan> Plan(const Attribute& attribute) const;
    void OpenTag(const Tag& tag);
    bool CloseTag(std::string_view name);  // true when the root was closed
    void Text(std::string_view text);
    void CharacterData(std::string_view text);
    void WriteString(std::string_view utf8);
    void WriteAttributeValue(const AttributePlan& plan);

    const DocumentType& type_;
    // Held by reference. In CompileDocument the Compiler is a temporary, so the caller's options
    // outlive it.
    const CompileOptions& options_;
    WbxmlOutput out_;
    // Only the names of known, non-self-closing elements are pushed, so CloseTag ignores closing
    // tags for anything else.
    std::vector<std::string> open_;  // known elements, innermost last
    std::vector<std::string> warnings_;
    // Keyed by the text as written after any Latin-1 conversion, so equal source strings count
    // together.
    std::map<std::string, unsigned> seen_;  // strings written, for repeatedStrings
};

// Returns the first table entry with exactly this name (case-sensitive). Entries off page 0 are
// skipped when page switching is off, so the search may reach a later page-0 entry of the same
// name or return null.
const ElementToken* Compiler::Element(std::string_view name) const {
    for (const ElementToken& element : type_.elements) {
        if (element.name == name && (element.page == 0 || options_.codePageSwitch)) {
            return &element;
        }
    }
    return nullptr;
}

std::optional<AttributePlan> Compiler::Plan(const Attribute& attribute) const {
    const AttributeStart* best = nullptr;
    const AttributeStart* fallback = nullptr;
    for (const AttributeStart& start : type_.attributes) {
        if (!EqualNoCase(start.name, attribute.name) ||
            (start.page != 0 && !options_.codePageSwitch)) {
            continue;
        }
        if (start.fallback) {
            fallback = fallback != nullptr ? fallback : &start;
            continue;
        }
        const bool fits = start.whole ? EqualNoCase(attribute.value, start.prefix)
                                      : StartsWithNoCase(attribute.value, start.prefix);
        if (!fits) {
            continue;
        }
        // The longest prefix wins; between equals, the attribute code page in use saves a
        // page switch.
        if (best == nullptr || start.prefix.size() > best->prefix.size() ||
            (start.prefix.size() == best->prefix.size() && best->page != start.page &&
             start.page == 0)) {
            best = &start;
        }
    }
    if (best == nullptr) {
        best = fallback;
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    AttributePlan plan;
    plan.start = best;
    if (best->form == ValueForm::kDate) {
        plan.date = PackDate(attribute.value);
        if (plan.date.empty()) {
            // The attribute is then dropped entirely, rather than written with an empty opaque
            // value.
            return std::nullopt;  // a date with no digit set says nothing
        }
    } else if (best->form == ValueForm::kString) {
        // A fallback entry was never checked against the value, so its prefix may be longer than
        // the value. The min keeps substr in range, and rest is then empty.
        plan.rest = attribute.value.substr(std::min(best->prefix.size(), attribute.value.size()));
    }
    return plan;
}

// Empty text writes nothing, so rest values and runs that come out empty leave no STR_I behind. If
// Latin-1 conversion fails, the UTF-8 bytes are written as they are.
void Compiler::WriteString(std::string_view utf8) {
    if (utf8.empty()) {
        return;
    }
    std::string text(utf8);
    if (!options_.utf8Output) {
        text = textcodec::Utf8ToCodePage(utf8, kLatin1CodePage).value_or(std::string(utf8));
    }
    // A text is added to the table on its second sighting, so its first occurrence stays inline
    // and String turns the second and later ones into table references. Texts of one or two bytes
    // never enter the table.
    if (options_.repeatedStrings && text.size() > 2 && ++seen_[text] == 2) {
        out_.AddToTable(text);
    }
    out_.String(text);
}

// kNone writes no value and kDate writes the packed digits as opaque data. For kString, a rest
// equal to a value token's text (case-sensitive) becomes that token on its attribute page. Any
// other rest becomes a string.
void Compiler::WriteAttributeValue(const AttributePlan& plan) {
    switch (plan.start->form) {
        case ValueForm::kNone:
            return;
        case ValueForm::kDate:
            out_.Opaque(plan.date);
            return;
        case ValueForm::kString:
            break;
    }
    for (const ValueToken& value : type_.values) {
        if (plan.rest == value.text && (value.page == 0 || options_.codePageSwitch)) {
            out_.AttributePage(value.page);
            out_.Byte(value.token);
            return;
        }
    }
    WriteString(plan.rest);
}

// An unknown element writes nothing, but its content is still scanned, so known children and text
// inside it are compiled. Example: with a plan and content, a token of 0x05 is written as
// 0x05|0x80|0x40 = 0xC5.
void Compiler::OpenTag(const Tag& tag) {
    const ElementToken* element = Element(tag.name);
    if (element == nullptr) {
        return;  // an unknown element: its tag goes, its content stays
    }
    std::vector<AttributePlan> plans;
    for (const Attribute& attribute : tag.attributes) {
        if (std::optional<AttributePlan> plan = Plan(attribute)) {
            plans.push_back(std::move(*plan));
        }
    }
    uint8_t token = element->token;
    if (!plans.empty()) {
        token |= wbxml::kHasAttributes;
    }
    if (!tag.selfClosing) {
        token |= wbxml::kHasContent;
    }
    out_.TagPage(element->page);
    out_.Byte(token);
    for (const AttributePlan& plan : plans) {
        out_.AttributePage(plan.start->page);
        out_.Byte(plan.start->token);
        WriteAttributeValue(plan);
    }
    // An END closes the attribute list only when attributes were written, matching the 0x80 bit
    // set above.
    if (!plans.empty()) {
        out_.Byte(wbxml::kEnd);
    }
    // A self-closing element carries no content bit, so it needs no END and is not pushed.
    if (!tag.selfClosing) {
        open_.push_back(tag.name);
    }
}

// A closing tag for an element that is open but not innermost ends every inner element first, each
// with a warning and an END. Returns true only when the name is the root, which stops Run's loop.
bool Compiler::CloseTag(std::string_view name) {
    if (Element(name) == nullptr || std::find(open_.begin(), open_.end(), name) == open_.end()) {
        return false;  // closes nothing this document has open
    }
    while (open_.back() != name) {
        warnings_.push_back("Closing incomplete tag -- " + open_.back() + " (did not expect " +
                            std::string(name) + ")");
        out_.Byte(wbxml::kEnd);
        open_.pop_back();
    }
    out_.Byte(wbxml::kEnd);
    open_.pop_back();
    return name == type_.root;
}

// Text outside any open known element is dropped, as is text made only of whitespace. Each
// character reference becomes an ENTITY token with its code, splitting the surrounding run.
// Example: "a&amp;b" gives STR_I "a", ENTITY 38, STR_I "b".
void Compiler::Text(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), IsSpace) || open_.empty()) {
        return;
    }
    std::string run;
    const auto flush = [&] {
        // Only the first kMaxRun bytes of a run are written. The rest of that run is dropped.
        WriteString(run.substr(0, kMaxRun));
        run.clear();
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (const std::optional<Reference> ref = ReadReference(text.substr(i))) {
                flush();
                out_.Byte(wbxml::kEntity);
                out_.MultiByte(ref->code);
                i += ref->length;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // Tabs and newlines inside non-blank text become spaces here too, along with the other
        // control characters.
        run.push_back(c < 0x20 || c == 0x7F ? ' ' : text[i]);
        ++i;
    }
    flush();
}

// Character data is written as it stands, with no reference decoding, and cut to kMaxRun like
// text.
void Compiler::CharacterData(std::string_view text) {
    if (!open_.empty()) {
        WriteString(text.substr(0, kMaxRun));
    }
}

// The scan starts at the first "<root" whose next character ends a name, so a longer element name
// that begins with the root's name is skipped. With no such tag, the result keeps an empty wbxml.
CompileResult Compiler::Run(std::string_view xml) {
    CompileResult result;
    // The root element: "<" and its name, then the end of the name.
    const std::string rootTag = "<" + std::string(type_.root);
    size_t at = 0;
    for (;;) {
        at = xml.find(rootTag, at);
        if (at == std::string_view::npos) {
            return result;
        }
        const size_t after = at + rootTag.size();
        if (after == xml.size() || IsNameEnd(xml[after])) {
            break;
        }
        at = after;
    }
    bool rootClosed = false;
    // Once the root closes, anything after it is ignored.
    while (at < xml.size() && !rootClosed) {
        if (xml[at] != '<') {
            const size_t next = std::min(xml.find('<', at), xml.size());
            Text(xml.substr(at, next - at));
            at = next;
            continue;
        }
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("<![CDATA[")) {
            // Up to the "]" that closes the data's own "[", brackets inside counted.
            size_t i = at + 9;
            int depth = 1;
            for (; i < xml.size(); ++i) {
                // Example: "<![CDATA[a[b]c]]>" takes depth 1, 2, 1 and then 0 at the second ']',
                // giving "a[b]c". The '>' after the last ']' is then found.
                depth += xml[i] == '[' ? 1 : xml[i] == ']' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            CharacterData(xml.substr(at + 9, i - (at + 9)));
            const size_t close = xml.find('>', i);
            at = close == std::string_view::npos ? xml.size() : close + 1;
        } else if (rest.starts_with("<!--")) {
            const size_t close = xml.find("-->", at + 4);
            at = close == std::string_view::npos ? xml.size() : close + 3;
        } else if (rest.starts_with("<!")) {
            // A declaration, with nested "<" ... ">" counted.
            size_t i = at + 1;
            // Depth starts at 1 for the opening '<', so "<!DOCTYPE x [<!ENTITY y>]>" ends just
            // past its final '>', not at the inner one.
            for (int depth = 1; i < xml.size() && depth > 0; ++i) {
                depth += xml[i] == '<' ? 1 : xml[i] == '>' ? -1 : 0;
            }
            at = i;
        } else if (rest.starts_with("<?")) {
            const size_t close = xml.find("?>", at + 2);
            at = close == std::string_view::npos ? xml.size() : close + 2;
        } else if (rest.starts_with("</")) {
            // A closing tag that closes nothing open still moves the scan past its '>'.
            const Tag tag = ReadTag(xml, at + 2);
            rootClosed = CloseTag(tag.name);
            at = tag.end;
        } else {
            const Tag tag = ReadTag(xml, at + 1);
            OpenTag(tag);
            at = tag.end;
        }
    }
    // Elements still open at the end of the text, or left open when the root closed, are ended
    // innermost first.
    while (!open_.empty()) {
        warnings_.push_back("Closing incomplete tag -- " + open_.back());
        out_.Byte(wbxml::kEnd);
        open_.pop_back();
    }
    // The header charset follows the same choice that WriteString used for conversion.
    result.wbxml = out_.Document(options_.version, type_.publicId,
                                 options_.utf8Output ? wbxml::kUtf8 : wbxml::kLatin1);
    result.warnings = std::move(warnings_);
    return result;
}

}  // namespace

// Only the first "<?xml" declaration, up to its first '>', is inspected.
int SourceCodePage(std::string_view xml, bool inputUtf8) {
    if (inputUtf8) {
        return -1;
    }
    const size_t declaration = xml.find("<?xml");
    if (declaration == std::string_view::npos) {
        return kDefaultCodePage;
    }
    const size_t end = std::min(xml.find('>', declaration), xml.size());
    const std::string_view text = xml.substr(declaration, end - declaration);
    // Any "utf-8" in the declaration, in any letter case and in any attribute, makes the source
    // UTF-8.
    for (size_t i = 0; i + 5 <= text.size(); ++i) {
        if (StartsWithNoCase(text.substr(i), "utf-8")) {
            return -1;
        }
    }
    size_t at = text.find("encoding");
    if (at == std::string_view::npos) {
        return kDefaultCodePage;
    }
    at += 8;
    while (at < text.size() && (IsSpace(text[at]) || text[at] == '=')) {
        ++at;
    }
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        ++at;
    }
    // The charset name ends at whitespace, a quote or '?', and is at most 98 characters long.
    size_t valueEnd = at;
    while (valueEnd < text.size() && valueEnd - at < 98 && !IsSpace(text[valueEnd]) &&
           text[valueEnd] != '"' && text[valueEnd] != '\'' && text[valueEnd] != '?') {
        ++valueEnd;
    }
    bool known = false;
    const std::optional<int> codePage =
        textcodec::CharsetCodePage(text.substr(at, valueEnd - at), &known);
    // An unknown name gives 1252. A known name with no code page gives -1, so CompileDocument
    // leaves the text unconverted.
    return codePage.value_or(known ? -1 : kDefaultCodePage);
}

// Non-digits are ignored, and an odd last digit takes 0 as its low nibble: "123" packs to 12 30.
// Only bytes that are wholly zero are dropped from the end, so "1200" packs to just 12.
std::string PackDate(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    std::string packed;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = digits[i] - '0';
        const int low = i + 1 < digits.size() ? digits[i + 1] - '0' : 0;
        packed.push_back(static_cast<char>(high << 4 | low));
    }
    while (!packed.empty() && packed.back() == '\0') {
        packed.pop_back();
    }
    return packed;
}

CompileResult CompileDocument(const DocumentType& type, std::string_view xml,
                              const CompileOptions& options) {
    const int codePage = SourceCodePage(xml, options.inputUtf8);
    // Declared in this scope so that the view xml can point into it for the rest of the call. If
    // conversion fails, the original bytes are compiled.
    std::string converted;
    if (codePage != -1) {
        converted = textcodec::CodePageToUtf8(xml, codePage).value_or(std::string(xml));
        xml = converted;
    }
    CompileResult result = Compiler(type, options).Run(xml);
    result.codePage = codePage;
    return result;
}

}  // namespace msgrelay::wappush
