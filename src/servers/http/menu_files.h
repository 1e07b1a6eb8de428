// The web menu: static pages, images and their conditional blocks, served from the menu
// directory ([SMSGW] WebMenuDir, default "html/" beside the program) or first from the logged-in
// account's own "html/" directory.
//
// A path names a file below its base directory and nothing else: after its "%XX" escapes are
// decoded, a path with a "." or ".." component, an empty component, a backslash, a control
// character, a "%" (an escape encoded twice) or a component starting with "." is refused with 404,
// never cleaned up and served; and every component is opened without following symbolic links, so a
// link inside the directory cannot lead out of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servers/http/request_context.h"

namespace msgrelay::http {

// The components of the file a request-target names (cut at "?", decoded), or nullopt when it
// must be refused. "/" gives no components: the directory's default.htm.
std::optional<std::vector<std::string>> MenuPathComponents(std::string_view target);

// Opens `components` below `baseDirectory` without following links: the descriptor of a
// regular file, or -errno (-ENOENT when the name does not exist there; anything else when it
// exists as something that is not to be served).
int OpenBeneath(const std::string& baseDirectory, const std::vector<std::string>& components);

// The menu directory, ending in "/".
std::string MenuDirectory();

// Dispatch row: answers with the file; a missing file with the directory's default.htm; a
// refused path, or no default.htm either, with 404.
void ServeMenuFile(RequestContext& context);

}  // namespace msgrelay::http
