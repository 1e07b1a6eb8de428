/*
 * Pure decisions for bulk expansion: parsing a recipient line, building each output file name with
 * counter substitution, composing an output file from a template, and the pacing threshold.
 * Parsing fills a BulkListLine whose name is later passed to BulkOutputName once per template, and
 * whose phone and route go through BulkOutputFile.
 */
#include "store/bulk_rules.h"

#include "core/directories.h"
#include "core/text_case.h"
#include "store/ini_form_writer.h"

namespace msgrelay {
namespace {

constexpr std::string_view kCounter = "@@CTR@@";

// A plain case-insensitive scan from `from`; it returns npos when nothing matches or `what` no
// longer fits.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
    for (size_t at = from; at + what.size() <= text.size(); ++at) {
        if (EqualNoCaseAscii(text.substr(at, what.size()), what)) {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace

BulkLineParse ParseBulkListLine(std::string_view line) {
    BulkLineParse parse;
    const size_t equals = line.find('=');
    // Without "=" the default kind, kSkipped, is returned.
    if (equals == std::string_view::npos) {
        return parse;
    }
    // From here on, every early return is a refusal carrying a reason.
    parse.kind = BulkLineParse::kRefused;
    if (line.size() > kMaxBulkLineBytes) {
        parse.reason = "line too long";
        return parse;
    }
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    // For "a.req= 0612;R2" the name is "a.req", the phone "0612" and the route "R2". Only leading
    // blanks are skipped, and a second ";" stays inside the route.
    const size_t semicolon = value.find(';');
    parse.line.name = std::string(line.substr(0, equals));
    parse.line.phone = std::string(value.substr(0, semicolon));
    if (semicolon != std::string_view::npos) {
        parse.line.route = std::string(value.substr(semicolon + 1));
    }
    if (!IsSafePathComponent(parse.line.name)) {
        parse.reason = "the file name is not a single path component";
        return parse;
    }
    if (parse.line.phone.empty()) {
        parse.reason = "no phone number";
        return parse;
    }
    parse.kind = BulkLineParse::kRecipient;
    return parse;
}

std::optional<std::string> BulkOutputName(std::string_view lineName, unsigned number,
                                          unsigned templates) {
    const std::string counter = std::to_string(number);
    std::string name;
    size_t at = 0;
    bool placeholder = false;
    // Every occurrence is replaced: for "x@@ctr@@.req" with number 3 the name becomes "x3.req".
    for (size_t found = FindNoCase(lineName, kCounter, 0); found != std::string_view::npos;
         found = FindNoCase(lineName, kCounter, at)) {
        name.append(lineName.substr(at, found - at)).append(counter);
        at = found + kCounter.size();
        placeholder = true;
    }
    name.append(lineName.substr(at));
    // Without the placeholder, template 2 of 3 turns "x.req" into "x-2.req". A name with no dot
    // gets the suffix at its end and then fails the extension check.
    if (!placeholder && templates > 1) {
        const size_t dot = name.rfind('.');
        name.insert(dot == std::string::npos ? name.size() : dot, "-" + counter);
    }
    constexpr std::string_view kExtension = ".req";
    // A name of just ".req" is refused, since it must be longer than the extension.
    if (!IsSafePathComponent(name) || name.size() <= kExtension.size() ||
        !EqualNoCaseAscii(std::string_view(name).substr(name.size() - kExtension.size()), kExtension)) {
        return std::nullopt;
    }
    return name;
}

std::string BulkOutputFile(std::string_view templateText, const BulkListLine& line) {
    std::string text(templateText);
    // A template lacking a final newline gets CRLF so "PhoneNumber=" starts its own line. An empty
    // template stays empty.
    if (!text.empty() && text.back() != '\n') {
        text += "\r\n";
    }
    IniFormWriter writer;
    writer.Add("PhoneNumber", line.phone);
    if (!line.route.empty()) {
        writer.Add("SMSCRoute", line.route);
    }
    return text + writer.Take();
}

size_t BulkPacingThreshold(long maxQDirEntries) {
    const long half = maxQDirEntries / 2;
    // For 10000 the threshold is 5000; for 3, or for zero or negative settings, it is 2.
    return half < 2 ? 2 : static_cast<size_t>(half);
}

}  // namespace msgrelay
