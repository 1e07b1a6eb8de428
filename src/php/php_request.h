// What the PHP bridge reads from a request before anything runs: whether the caller may run
// scripts at all, the method and script path of the request line, the script file under the
// script directory (refused when the path leads anywhere else), and the CGI environment the
// script is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "php/fastcgi_record.h"

namespace msgrelay::php {

// True when a caller at `peer` may run scripts: an address of this host, or any address when
// PHPAllowRemote is on.
bool MayRunScripts(std::string_view peer, bool allowRemote);

struct ScriptTarget {
    std::string method;                // "GET", "HEAD" or "POST"; any other method is run as "GET"
    std::string path;                  // after "/PHP/", up to the "?"
    std::optional<std::string> query;  // undecoded, when the path had a "?"
};

// The method and the script path of the request line of `requestText`.
ScriptTarget ReadScriptTarget(std::string_view requestText);

// The script file for `path` under `scriptDirectory`: the real path (links resolved) of an
// existing regular file inside that directory. Nothing for an empty or absolute path, a ".."
// step, or a path that leads (through a link or otherwise) out of the directory.
std::optional<std::string> ResolveScriptFile(const std::string& scriptDirectory,
                                             std::string_view path);

struct CgiRequest {
    std::string_view text;  // request line and headers, then the body
    size_t headerLength = 0;
    std::string peer;  // the caller's address as dotted text
    std::string serverSoftware;
};

// The CGI environment of one script run, in order: the request's own variables, then the
// gateway's environment `inherited` ("NAME=value" strings, null-terminated) without those that
// would pose as one of the request's variables.
CgiParams BuildCgiEnvironment(const CgiRequest& request, const ScriptTarget& target,
                              const std::string& serverSoftware, const std::string& scriptFile,
                              const std::string& scriptName, const std::string& documentRoot,
                              char* const* inherited);

}  // namespace msgrelay::php
