#include "admin/template_lines.h"

namespace msgrelay::admin {
namespace {

void ReplaceAll(std::string& line, std::string_view what, std::string_view with) {
    for (size_t at = line.find(what); at != std::string::npos;
         at = line.find(what, at + with.size())) {
        line.replace(at, what.size(), with);
    }
}

}  // namespace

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
        ReplaceAll(line, "@@PostURL@@", postUrl);
        ReplaceAll(line, "@@QuitURL@@", "/");
        out += line;
        if (!noCrlf) {
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace msgrelay::admin
