/*
 * Turns a raw HTTP request into what a PHP script run needs. MayRunScripts decides whether the
 * caller may run scripts at all, and ReadScriptTarget pulls the method, path and query out of the
 * request line. ResolveScriptFile maps that path onto a real regular file inside the script
 * directory, and BuildCgiEnvironment assembles the CGI variables. The resolved file name becomes
 * SCRIPT_FILENAME and the variables beside it. The gateway's inherited variables are appended
 * last, minus any that share a name with one the request sets.
 */
#include "php/php_request.h"

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <algorithm>

#include <cstdlib>

#include "servers/http/local_host.h"
#include "servers/http/request_parameters.h"

namespace msgrelay::php {
namespace {

// The length check comes first so strncasecmp never reads past the end of text, which need not be
// NUL-terminated.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::optional<std::string> RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

// The names the request sets; the gateway's own environment never passes one of these on
// (SERVER_NAME and SERVER_PORT excepted, as before).
constexpr std::string_view kRequestVariables[] = {
    "GATEWAY_INTERFACE", "REDIRECT_STATUS", "REQUEST_METHOD",      "CONTENT_TYPE",
    "CONTENT_LENGTH",    "SERVER_PROTOCOL", "SERVER_SOFTWARE",     "REMOTE_ADDR",
    "SCRIPT_FILENAME",   "SCRIPT_NAME",     "PATH_TRANSLATED",     "REQUEST_FILENAME",
    "QUERY_STRING",      "HTTP_ACCEPT",     "HTTP_ACCEPT_CHARSET", "HTTP_ACCEPT_LANGUAGE",
    "HTTP_COOKIE",       "HTTP_USER_AGENT", "DOCUMENT_ROOT",
};

// Requires "=" right after the name, so "HTTP_COOKIES=x" is not taken for HTTP_COOKIE, while
// "Http_Cookie=x" is.
bool IsRequestVariable(std::string_view entry) {
    for (std::string_view name : kRequestVariables) {
        if (entry.size() > name.size() && entry[name.size()] == '=' &&
            StartsWithNoCase(entry, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool MayRunScripts(std::string_view peer, bool allowRemote) {
    return allowRemote || http::IsLocalAddress(peer);
}

// Trace of "post /PHP/dir/a.php?x=1 HTTP/1.1": the token "post" matches POST case-insensitively
// and "/PHP/" is dropped. The path stops at the space, and the "?" splits it into path "dir/a.php"
// and query "x=1". Without the "/PHP/" prefix the path keeps its leading slash, which
// ResolveScriptFile refuses.
ScriptTarget ReadScriptTarget(std::string_view requestText) {
    ScriptTarget target;
    size_t at = 0;
    while (at < requestText.size() && requestText[at] > ' ') {
        ++at;
    }
    const std::string_view method = requestText.substr(0, std::min<size_t>(at, 49));
    target.method = "GET";
    for (std::string_view known : {"GET", "HEAD", "POST"}) {
        if (method.size() == known.size() && StartsWithNoCase(method, known)) {
            target.method = known;
        }
    }
    while (at < requestText.size() && (requestText[at] == ' ' || requestText[at] == '\t')) {
        ++at;
    }
    std::string_view rest = requestText.substr(at);
    if (StartsWithNoCase(rest, "/PHP/") || StartsWithNoCase(rest, "/PHP\\")) {
        rest.remove_prefix(5);
    }
    size_t end = 0;
    // Any byte at or below space ends the path; the unsigned cast lets bytes above 0x7F count as
    // path characters.
    while (end < rest.size() && static_cast<unsigned char>(rest[end]) >= '!') {
        ++end;
    }
    std::string_view path = rest.substr(0, end);
    if (const size_t question = path.find('?'); question != std::string_view::npos) {
        target.query = std::string(path.substr(question + 1));
        path = path.substr(0, question);
    }
    // "a/..\..\page.php" names "page.php": everything through the last "..\" goes.
    if (const size_t back = path.rfind("..\\"); back != std::string_view::npos) {
        path.remove_prefix(back + 3);
    }
    target.path = std::string(path);
    return target;
}

std::optional<std::string> ResolveScriptFile(const std::string& scriptDirectory,
                                             std::string_view path) {
    // A NUL inside the view would cut the path short once it is handed to realpath as a C string,
    // so it is refused outright.
    if (path.empty() || path.front() == '/' || path.front() == '\\' ||
        path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string relative(path);
    // Backslashes count as separators, so "a\..\b" is caught by the ".." check below just like
    // "a/../b".
    for (char& c : relative) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Checks every segment, the last one included (hence from <= size). "x/../y" is refused at its
    // second segment, while "..." and "..x" pass because they are longer than two characters.
    for (size_t from = 0; from <= relative.size();) {
        const size_t slash = std::min(relative.find('/', from), relative.size());
        if (relative.compare(from, slash - from, "..") == 0 && slash - from == 2) {
            return std::nullopt;
        }
        from = slash + 1;
    }
    const std::optional<std::string> root = RealPath(scriptDirectory);
    if (!root) {
        return std::nullopt;
    }
    std::optional<std::string> file = RealPath(*root + "/" + relative);
    struct stat info {};
    // Comparing against root plus "/" keeps out a sibling such as /srv/php2/a.php when the root is
    // /srv/php, and also refuses the root itself. Because realpath already resolved every link, a
    // link leading outside fails here too. stat then refuses directories.
    if (!file || !file->starts_with(*root + "/") || stat(file->c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return file;
}

CgiParams BuildCgiEnvironment(const CgiRequest& request, const ScriptTarget& target,
                              const std::string& serverSoftware, const std::string& scriptFile,
                              const std::string& scriptName, const std::string& documentRoot,
                              char* const* inherited) {
    const std::string_view header = request.text.substr(0, request.headerLength);
    const auto headerValue = [header](std::string_view name, size_t max) {
        return http::GetHeaderValue(header, name, max);
    };
    // Host "example:8080" gives SERVER_NAME "example" and SERVER_PORT "8080". With no colon the
    // whole value is the name and the port is "80"; a missing Host gives an empty name.
    const std::string host = headerValue("Host:", 499);
    const size_t colon = host.find(':');

    CgiParams params;
    const auto add = [&params](std::string name, std::string value) {
        params.emplace_back(std::move(name), std::move(value));
    };
    add("GATEWAY_INTERFACE", "CGI/1.1");
    add("REDIRECT_STATUS", "200");
    add("REQUEST_METHOD", target.method);
    if (target.method == "POST") {
        add("CONTENT_TYPE", headerValue("Content-Type:", 249));
        // The body length is whatever follows the header in request.text: 120 bytes of text with a
        // 100-byte header gives "20".
        add("CONTENT_LENGTH", std::to_string(request.text.size() - request.headerLength));
    }
    add("SERVER_PROTOCOL", "HTTP/1.1");
    add("SERVER_SOFTWARE", serverSoftware);
    add("REMOTE_ADDR", request.peer);
    add("SCRIPT_FILENAME", scriptFile);
    add("SCRIPT_NAME", scriptName);
    add("PATH_TRANSLATED", scriptFile);
    add("REQUEST_FILENAME", scriptFile);
    if (target.query) {
        add("QUERY_STRING", *target.query);
    }
    add("SERVER_NAME", host.substr(0, colon));
    add("SERVER_PORT", colon == std::string::npos ? "80" : host.substr(colon + 1));
    const std::pair<const char*, std::pair<std::string_view, size_t>> optional[] = {
        {"HTTP_ACCEPT", {"Accept:", 249}},
        {"HTTP_ACCEPT_CHARSET", {"Accept-Charset:", 249}},
        {"HTTP_ACCEPT_LANGUAGE", {"Accept-Language:", 249}},
        {"HTTP_COOKIE", {"Cookie:", 1023}},
        {"HTTP_USER_AGENT", {"User-Agent:", 249}},
    };
    for (const auto& [name, header] : optional) {
        // Headers the request did not send, or sent empty, are left out rather than set to an
        // empty value.
        if (std::string value = headerValue(header.first, header.second); !value.empty()) {
            add(name, std::move(value));
        }
    }
    add("DOCUMENT_ROOT", documentRoot);
    for (char* const* entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        // Entries without "=" or with an empty name are skipped, as are entries IsRequestVariable
        // matches. The rest keep their original order after the request's variables.
        if (equals == std::string_view::npos || equals == 0 || IsRequestVariable(text)) {
            continue;
        }
        add(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return params;
}

}  // namespace msgrelay::php
