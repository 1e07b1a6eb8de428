// Multipart form posts ("multipart/form-data") read like URL-encoded forms: the body is
// rewritten as name=value& pairs so that handlers find the fields with GetRequestParameter, and
// every uploaded file is handed back for storing, its field's value being the stored file name.
//
// ParseMultipart is pure over the request text; storing the files is StoreMultipartFiles'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servers/http/request.h"

namespace msgrelay::http {

struct MultipartFile {
    std::string baseName;  // the text after the last "/" or "\" of the part's filename
    std::string content;
};

struct MultipartForm {
    std::string body;  // name=value&name=value&...
    std::vector<MultipartFile> files;
};

// True when the request says it is a multipart form (anywhere in its header, without regard
// to case; "multipart\form-data" too).
bool IsMultipartForm(const HttpRequest& request);

// The form, or nullopt when the request has no boundary. Field values are written with space
// as "+", and "+", "&", "?" and "%" escaped, trailing white space removed.
std::optional<MultipartForm> ParseMultipart(const HttpRequest& request);

// Writes each file into the upload directory ("TEMP/" in the private data directory), replacing
// a file of the same name. False when one could not be written.
bool StoreMultipartFiles(const std::vector<MultipartFile>& files);

// Replaces the body of `request` with `form.body`.
void RewriteAsForm(HttpRequest& request, const MultipartForm& form);

}  // namespace msgrelay::http
