// The credentials a request presents: an "Authorization: Basic" header (its Base64 text, at
// most 250 characters, split at the first ":"), or else the parameters "User" and "Password".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "servers/http/request.h"

namespace msgrelay::http {

struct Credentials {
    std::string user;
    std::string password;
};

Credentials PresentedCredentials(const HttpRequest& request);

// Standard Base64 (padding optional, stops at the first character outside the alphabet), or
// nullopt when a group is cut short.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace msgrelay::http
