// The link kind of a route, in words, for the status and the start-up report.
#pragma once

#include <string_view>

namespace msgrelay::cli {

// "SMPP link", "HTTP link", "GSM modem", ... by the route id's prefix.
const char* LinkKindName(std::string_view routeId);

}  // namespace msgrelay::cli
