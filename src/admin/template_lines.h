// The rules every administration template follows.
//
// Lines: each line gets "@@PostURL@@" replaced by the page's own path and "@@QuitURL@@" by "/",
// and is followed by CR LF, except inside a run that a line holding "@@BeginNoCrlf@@" starts and
// a line holding "@@EndNoCrlf@@" ends (both marker lines are dropped), whose lines are sent
// without line ends.
//
// Placeholders: after the line rules, "@@NAME@@" is replaced by the page's value of NAME (names
// of letters, digits, "_" and "."); a name the page has no value for is left as it stands. A
// block "<!@@StartNAME@@>" ... "<!@@EndNAME@@>" is repeated once for each row the page gives
// NAME (so not at all without rows), its placeholders filled from the row first, then from the
// page. The template is read once from start to end: a value is never itself searched for
// placeholders, so text from outside cannot become one. Values are escaped when they are set
// (`Text`); `Markup` is for parts the page built from escaped pieces. Pure text in, text out.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

class TemplateValues {
public:
    // NAME's value is `text`, shown as text (escaped here).
    TemplateValues& Text(const std::string& name, std::string_view text);
    // NAME's value is `html`, markup the page built of escaped pieces.
    TemplateValues& Markup(const std::string& name, std::string html);
    // A new row of the block NAME, to be filled by the caller.
    TemplateValues& AddRow(const std::string& block);

    const std::string* Find(std::string_view name) const;
    const std::vector<TemplateValues>* Rows(std::string_view block) const;

private:
    std::map<std::string, std::string, std::less<>> html_;
    std::map<std::string, std::vector<TemplateValues>, std::less<>> blocks_;
};

std::string RenderTemplateLines(std::string_view text, std::string_view postUrl);

// `text` (a template after its line rules) with its placeholders and blocks filled.
std::string FillTemplate(std::string_view text, const TemplateValues& values);

// Both: the line rules, then the placeholders.
std::string RenderTemplate(std::string_view text, std::string_view postUrl,
                           const TemplateValues& values);

}  // namespace msgrelay::admin
