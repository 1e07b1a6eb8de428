// The one-shot CGI run: one php-cgi process for one request, for when no FastCGI worker can
// take it. The body is its standard input, its standard output (and error) the CGI output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "php/fastcgi_record.h"

namespace msgrelay::php {

inline constexpr size_t kOneShotOutputMax = 0x40000;

// Runs `phpCgi` with the CGI environment `params` in `documentRoot`, `body` on its standard
// input. The first kOneShotOutputMax bytes of what it writes; a process that writes more or
// runs past `wait` is ended. Nothing when it could not be started.
std::optional<std::string> RunOneShot(const std::string& phpCgi, const CgiParams& params,
                                      std::string_view body, const std::string& documentRoot,
                                      std::chrono::milliseconds wait = std::chrono::seconds(60));

}  // namespace msgrelay::php
