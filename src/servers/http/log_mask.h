// What of a request may reach a log. Request text is logged when it is incomplete, refused or
// rewritten; before that every secret in it is masked: the values of Authorization headers,
// of parameters whose name says they hold a password or PIN ("Password", "NewPassword", "pwd",
// "PIN", ...), and the user information of URLs ("http://user:pass@host").
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::http {

inline constexpr std::string_view kMaskedSecret = "*****";

std::string MaskSecretsForLog(std::string_view text);

}  // namespace msgrelay::http
