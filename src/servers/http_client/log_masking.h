// What the client writes to the debug log about a request never carries a credential.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::http_client {

// `text` (request or response header lines) with the value of every Authorization and
// Proxy-Authorization header replaced by "****".
std::string MaskAuthorizationHeaders(std::string_view text);

}  // namespace msgrelay::http_client
