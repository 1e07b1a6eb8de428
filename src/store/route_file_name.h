// The file-name stem of a route's own files (status file, counter files): the route name with
// every ':', '/' and '\' written as '-', and "MMSCROUTE--" in front for an MMS route.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay {

std::string RouteFileStem(std::string_view route, bool mmsRoute);

}  // namespace msgrelay
