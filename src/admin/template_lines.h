// The line rules every administration template follows: each line gets "@@PostURL@@" replaced
// by the page's own path and "@@QuitURL@@" by "/", and is followed by CR LF, except inside a run
// that a line holding "@@BeginNoCrlf@@" starts and a line holding "@@EndNoCrlf@@" ends (both
// marker lines are dropped), whose lines are sent without line ends. Pure text in, text out.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::admin {

std::string RenderTemplateLines(std::string_view text, std::string_view postUrl);

}  // namespace msgrelay::admin
