// Text that goes into a page the server writes: everything that came from outside is escaped,
// so it can only ever be text, never markup.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::http {

// "&", "<", ">", '"' and "'" as character references.
std::string HtmlEscape(std::string_view text);

}  // namespace msgrelay::http
