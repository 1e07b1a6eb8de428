// The administration's own directory (templates and static files, WEBADMIN/) and the files
// served from it.
//
// A name from the request ("/ADMIN/images/logo.gif") is split at "/"; every part must be a
// safe path component (no "..", no leading ".", no "\\") and is looked up without regard to
// case; the file found must resolve (symbolic links followed) to a regular file inside the
// directory's own resolved path. Anything else is not found: a link or a name cannot reach a
// file outside the directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::admin {

// WebAdminDir as configured (absolute as written, relative under the program-data directory),
// else "WEBADMIN/" in the program's own directory; always ending in "/".
std::string AdminDirectory();

// The resolved path of the file `name` names under `directory`, or nullopt.
std::optional<std::string> ResolveAdminFile(const std::string& directory, std::string_view name);

// The content type of a file by its extension; "application/octet-stream" without one.
std::string_view AdminContentType(std::string_view name);

// The content of a static file as it is served: "<!@@StartBlockHeavy@@>" and
// "<!@@EndBlockHeavy@@>" removed, what they enclose kept.
std::string StripHeavyBlockMarkers(std::string text);

}  // namespace msgrelay::admin
