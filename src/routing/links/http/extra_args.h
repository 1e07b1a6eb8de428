// The submission's extra arguments ([SMSGW] ExtraHttpArgList) that a queue file carries in its
// [SMS] section, for the "@@<name>@@" placeholders of an HTTP SMSC route. Pure.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::routing::http_link {

// The names of the list: separated by "," or ";", blanks around them dropped, empty ones left
// out.
std::vector<std::string> ExtraArgNames(std::string_view list);

// For each of `names` that the [SMS] section of `fileText` holds (key without regard to case,
// the first line of it), its value as the submission gave it (stored CR and LF escapes undone).
std::map<std::string, std::string> ExtraArgValues(std::string_view fileText,
                                                  const std::vector<std::string>& names);

}  // namespace msgrelay::routing::http_link
