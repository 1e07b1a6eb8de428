/*
 * Applies the template rules in two passes. RenderTemplateLines first applies the line rules, then
 * FillTemplate reads the result once, replacing placeholders and repeating blocks. TemplateValues
 * holds each name's finished HTML, and for each block name a list of nested TemplateValues rows.
 * Fill resolves a name through a chain of Scopes, from the current row out to the page. The maps
 * use transparent comparators, so lookups by string_view need no copy.
 */
#include "admin/template_lines.h"

#include "servers/http/html_text.h"

namespace msgrelay::admin {
namespace {

constexpr std::string_view kMark = "@@";
// A block opening is found from its "@@", which sits two characters in, so Fill checks behind each
// mark it finds.
constexpr std::string_view kBlockOpen = "<!@@Start";
constexpr std::string_view kBlockEndOpen = "<!@@End";
constexpr std::string_view kBlockClose = "@@>";

void ReplaceAll(std::string& line, std::string_view what, std::string_view with) {
    // Searching resumes after the inserted text, so a replacement that itself contains `what` is
    // not replaced again and the loop cannot run forever.
    for (size_t at = line.find(what); at != std::string::npos;
         at = line.find(what, at + with.size())) {
        line.replace(at, what.size(), with);
    }
}

bool IsNameCharacter(char c) {
    // Any character outside these ends a name. For example, "@@A B@@" holds no placeholder because
    // of the space.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// The name that starts at `at` and ends just before `close`, when `close` follows a name of at
// least one character; empty otherwise.
std::string_view NameBefore(std::string_view text, size_t at, std::string_view close) {
    size_t end = at;
    while (end < text.size() && IsNameCharacter(text[end])) {
        ++end;
    }
    if (end == at || text.substr(end, close.size()) != close) {
        return {};
    }
    return text.substr(at, end - at);
}

// The scopes a placeholder is looked up in, innermost first.
struct Scope {
    const TemplateValues& values;
    const Scope* outer;

    const std::string* Find(std::string_view name) const {
        // Scopes are searched innermost first, so a row's value hides a page value of the same
        // name.
        for (const Scope* scope = this; scope; scope = scope->outer) {
            if (const std::string* found = scope->values.Find(name)) {
                return found;
            }
        }
        return nullptr;
    }
};

void Fill(std::string_view text, const Scope& scope, std::string& out) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t mark = text.find(kMark, at);
        if (mark == std::string_view::npos) {
            break;
        }
        // A block: "<!@@StartNAME@@>" up to its own "<!@@EndNAME@@>".
        if (mark >= 2 && text.substr(mark - 2, kBlockOpen.size()) == kBlockOpen) {
            const size_t start = mark - 2;
            const std::string_view name = NameBefore(text, start + kBlockOpen.size(), kBlockClose);
            // A nameless opening, or one with no matching end (below), falls through and is
            // treated as ordinary "@@" text.
            if (!name.empty()) {
                const std::string endMarker =
                    std::string(kBlockEndOpen) + std::string(name) + std::string(kBlockClose);
                const size_t innerStart =
                    start + kBlockOpen.size() + name.size() + kBlockClose.size();
                // The first matching end marker closes the block, so a block nested inside another
                // of the same name would end too early. Blocks of other names inside are handled
                // by the recursive Fill.
                const size_t end = text.find(endMarker, innerStart);
                if (end != std::string_view::npos) {
                    out.append(text.substr(at, start - at));
                    const std::string_view inner = text.substr(innerStart, end - innerStart);
                    // A block without rows is dropped entirely, along with its markers. Each row
                    // is filled with the current scope as its outer one.
                    if (const auto* rows = scope.values.Rows(name)) {
                        for (const TemplateValues& row : *rows) {
                            Fill(inner, Scope{row, &scope}, out);
                        }
                    }
                    at = end + endMarker.size();
                    continue;
                }
            }
        }
        const std::string_view name = NameBefore(text, mark + kMark.size(), kMark);
        if (name.empty()) {  // "@@" not opening a placeholder: its second "@" may open one
            // For example, "@@@NAME@@" copies the first "@" and retries at the second.
            out.append(text.substr(at, mark + 1 - at));
            at = mark + 1;
            continue;
        }
        const size_t after = mark + kMark.size() + name.size() + kMark.size();
        out.append(text.substr(at, mark - at));
        if (const std::string* value = scope.Find(name)) {
            out += *value;
        } else {
            // An unknown name is copied as written. `at` still moves past its closing "@@", so
            // that mark is never read as an opening.
            out.append(text.substr(mark, after - mark));
        }
        at = after;
    }
    // This copies whatever follows the last mark handled.
    out.append(text.substr(std::min(at, text.size())));
}

}  // namespace

TemplateValues& TemplateValues::Text(const std::string& name, std::string_view text) {
    // The value is escaped once, here. Setting the same name again replaces it.
    html_[name] = http::HtmlEscape(text);
    return *this;
}

TemplateValues& TemplateValues::Markup(const std::string& name, std::string html) {
    html_[name] = std::move(html);
    return *this;
}

TemplateValues& TemplateValues::AddRow(const std::string& block) {
    // The reference points into a vector, so a later AddRow on the same block may invalidate it.
    // Fill each row before adding the next.
    return blocks_[block].emplace_back();
}

const std::string* TemplateValues::Find(std::string_view name) const {
    const auto found = html_.find(name);
    return found == html_.end() ? nullptr : &found->second;
}

const std::vector<TemplateValues>* TemplateValues::Rows(std::string_view block) const {
    const auto found = blocks_.find(block);
    return found == blocks_.end() ? nullptr : &found->second;
}

// The text is split on LF and one trailing CR is dropped, so LF and CR LF input both come out with
// CR LF. A final LF adds no extra line. A marker line is dropped whole, along with any other text
// on it.
std::string RenderTemplateLines(std::string_view text, std::string_view postUrl) {
    std::string out;
    bool noCrlf = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find("@@BeginNoCrlf@@") != std::string::npos) {
            noCrlf = true;
            continue;
        }
        if (line.find("@@EndNoCrlf@@") != std::string::npos) {
            noCrlf = false;
            continue;
        }
        // These URLs are inserted unescaped, before the fill pass, so any "@@NAME@@" they contain
        // would be filled later.
        ReplaceAll(line, "@@PostURL@@", postUrl);
        ReplaceAll(line, "@@QuitURL@@", "/");
        out += line;
        if (!noCrlf) {
            out += "\r\n";
        }
    }
    return out;
}

std::string FillTemplate(std::string_view text, const TemplateValues& values) {
    std::string out;
    Fill(text, Scope{values, nullptr}, out);
    return out;
}

std::string RenderTemplate(std::string_view text, std::string_view postUrl,
                           const TemplateValues& values) {
    // The line rules must come first, because they drop marker lines and add the line ends that
    // the fill pass then copies.
    return FillTemplate(RenderTemplateLines(text, postUrl), values);
}

}  // namespace msgrelay::admin
