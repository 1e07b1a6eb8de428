// The HTTP answers of the PHP bridge: a script's CGI output (an optional "Status:" line, its
// header lines, an empty line, the body) turned into a head and a body, and the bridge's own
// error pages.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::php {

struct PhpAnswer {
    std::string head;  // status line through the empty line
    std::string body;
    std::string contentType;  // the head's Content-Type value, at most 99 characters
    int status = 200;         // the status code the head carries
};

// How the answer's first lines are written: "HTTP/1.1" or "HTTP/1.0", and the connection header.
struct AnswerForm {
    bool http11 = true;
    bool keepAlive = true;
};

// The answer for the CGI output `output`: the status from a leading "Status:" line (else
// "200 OK"), the connection header, "Content-Length" of the body, then the script's header
// block unchanged (or just the empty line when it wrote none).
PhpAnswer BuildCgiAnswer(std::string_view output, AnswerForm form);

enum class PhpFailure {
    kRemoteRefused,  // 403: a remote caller and PHPAllowRemote off
    kFileNotFound,   // 404: no such script under the script directory
    kPhpNotFound,    // 404: php-cgi is not installed
    kNotRun,         // 500: neither a worker nor a one-shot run answered
};

// The bridge's error page for `failure`. `scriptPath` is shown for kFileNotFound.
PhpAnswer FailureAnswer(PhpFailure failure, AnswerForm form, std::string_view scriptPath = {});

}  // namespace msgrelay::php
