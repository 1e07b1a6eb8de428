// What the client writes to the debug log about a request never carries a credential.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::http_client {

// `text` (request or response header lines) with the value of every Authorization and
// Proxy-Authorization header replaced by "****".
std::string MaskAuthorizationHeaders(std::string_view text);

// `text` with every occurrence of each non-empty item of `secrets` (may be null) replaced by
// "****".
std::string MaskSecrets(std::string text, const std::vector<std::string>* secrets);

}  // namespace msgrelay::http_client
