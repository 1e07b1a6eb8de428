/*
 * Turns a script's raw CGI output into an HTTP head and body, and builds the bridge's own error
 * pages. BuildCgiAnswer reads an optional leading Status line, treats what follows as a header
 * block only when it starts with a header name directly followed by a colon, finds the block's end
 * with HeaderBlockEnd, then writes the status line and connection header through HeadStart, a
 * Content-Length of the rest, and the script's block unchanged. ContentTypeOf rereads the finished
 * head, so the reported content type is the one actually sent.
 */
#include "php/php_answer.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "servers/http/html_text.h"

namespace msgrelay::php {
namespace {

// A longer status text is cut to this many characters before its code is parsed.
constexpr size_t kStatusTextMax = 249;
constexpr size_t kContentTypeMax = 99;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool IsHeaderNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// Where the header block starting at `from` ends: just past the first line feed that is followed,
// after blanks and carriage returns, by another line feed (or by a lone carriage return at the
// end); the end of the output when there is none.
size_t HeaderBlockEnd(std::string_view output, size_t from) {
    // Example: for "Content-Type: text/html\r\n\r\nbody" the first line feed is at 24, index 25 is
    // a carriage return and is skipped, index 26 is a line feed, so the block ends at 27 and the
    // body is "body".
    for (size_t lf = output.find('\n', from); lf != std::string_view::npos;
         lf = output.find('\n', lf + 1)) {
        size_t at = lf + 1;
        while (at < output.size() && (output[at] == ' ' || output[at] == '\r')) {
            // Output that ends in a line feed and then a single carriage return ends the block
            // there, leaving an empty body.
            if (output[at] == '\r' && at + 1 == output.size()) {
                return at + 1;
            }
            ++at;
        }
        if (at < output.size() && output[at] == '\n') {
            return at + 1;
        }
    }
    // Without an empty line the whole output counts as headers and the body is empty.
    return output.size();
}

std::string HeadStart(AnswerForm form, std::string_view status) {
    std::string head = form.http11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    head += status;
    head += "\r\n";
    head += form.keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: close\r\n";
    return head;
}

// The Content-Type value of `head`, at most kContentTypeMax characters.
std::string ContentTypeOf(std::string_view head) {
    for (size_t line = 0; line < head.size();) {
        const size_t end = std::min(head.find('\n', line), head.size());
        std::string_view text = head.substr(line, end - line);
        if (StartsWithNoCase(text, "Content-Type:")) {
            // Skips the 13 characters of "Content-Type:".
            text.remove_prefix(13);
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
                text.remove_prefix(1);
            }
            while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
                text.remove_suffix(1);
            }
            return std::string(text.substr(0, kContentTypeMax));
        }
        // When no line feed is left, end equals the size and this step ends the loop.
        line = end + 1;
    }
    return {};
}

}  // namespace

PhpAnswer BuildCgiAnswer(std::string_view output, AnswerForm form) {
    std::string status = "200 OK";
    size_t at = 0;
    // Example: "Status: 404 Not Found\r\n" gives the status "404 Not Found", and at moves past the
    // line feed so header parsing starts on the next line.
    if (StartsWithNoCase(output, "Status:")) {
        size_t from = 7;
        while (from < output.size() && (output[from] == ' ' || output[from] == '\t')) {
            ++from;
        }
        size_t end = from;
        while (end < output.size() && output[end] != '\r' && output[end] != '\n') {
            ++end;
        }
        status = std::string(output.substr(from, std::min(end - from, kStatusTextMax)));
        at = end;
        if (at < output.size() && output[at] == '\r') {
            ++at;
        }
        if (at < output.size() && output[at] == '\n') {
            ++at;
        }
    }
    size_t nameEnd = at;
    while (nameEnd < output.size() && IsHeaderNameChar(output[nameEnd])) {
        ++nameEnd;
    }
    // Output such as "<html>..." has no name-and-colon at its start, so all of it becomes the body
    // and the head gets just the empty line.
    const bool hasHeaders = nameEnd > at && nameEnd < output.size() && output[nameEnd] == ':';
    const size_t blockEnd = hasHeaders ? HeaderBlockEnd(output, at) : at;

    PhpAnswer answer;
    // atoi takes the leading number: "200 OK" gives 200; a status text that does not begin with
    // digits gives 0.
    answer.status = std::atoi(status.c_str());
    answer.body = std::string(output.substr(blockEnd));
    answer.head = HeadStart(form, status);
    answer.head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (hasHeaders) {
        // The copied block includes its own ending empty line, so no extra one is added here.
        answer.head.append(output.substr(at, blockEnd - at));
    } else {
        answer.head += "\r\n";
    }
    answer.contentType = ContentTypeOf(answer.head);
    return answer;
}

PhpAnswer FailureAnswer(PhpFailure failure, AnswerForm form, std::string_view scriptPath) {
    std::string status;
    std::string title;
    std::string message;
    switch (failure) {
        case PhpFailure::kRemoteRefused:
            status = "403 Forbidden";
            title = "Connection not allowed\r\n";
            message = "ERROR:  PHP not enabled for remote requests\r\n";
            break;
        case PhpFailure::kFileNotFound:
            status = "404 Not Found";
            title = "File Not Found\r\n";
            // The path is HTML-escaped because it comes from the request and lands inside the
            // page.
            message = "ERROR:  File not found\r\n" + http::HtmlEscape(scriptPath) + "\r\n";
            break;
        case PhpFailure::kPhpNotFound:
            status = "404 Not Found";
            title = "PHP Not Found\r\n";
            message =
                "ERROR:  php-cgi could not be located in PATH.  Please install PHP with generic "
                "CGI support.\r\n";
            break;
        case PhpFailure::kNotRun:
            status = "500 Internal Error";
            title = "Internal Error\r\n";
            message = "ERROR spawning PHP process\r\n";
            break;
    }
    PhpAnswer answer;
    answer.status = std::atoi(status.c_str());
    answer.body = "<HTML><HEAD><TITLE>\r\n" + title + "</TITLE></HEAD><BODY>\r\n" + message +
                  "</BODY></HTML>\r\n";
    answer.head = HeadStart(form, status) + "Content-Type: text/html\r\nContent-Length: " +
                  std::to_string(answer.body.size()) + "\r\n\r\n";
    answer.contentType = "text/html";
    return answer;
}

}  // namespace msgrelay::php
