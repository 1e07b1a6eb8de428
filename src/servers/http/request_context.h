// What a handler is handed for one request: the connection it answers on, the request, how the
// response starts (version, keep-alive, browser), the account that logged in, and the settings
// read for this request.
#pragma once

#include <optional>
#include <vector>

#include "servers/http/connection.h"
#include "servers/http/multipart.h"
#include "servers/http/request.h"
#include "servers/http/responses.h"
#include "servers/http/web_login.h"

namespace msgrelay::http {

struct RequestSettings {
    bool webAuth = false;    // WebAuth
    bool webMenu = true;     // WebMenu
    bool phpEnable = false;  // PHPEnable
};

struct RequestContext {
    Connection& connection;
    HttpRequest& request;
    ReplyContext reply;
    RequestSettings settings;
    std::optional<WebAccount> account;   // with WebAuth: who logged in
    std::vector<MultipartFile> uploads;  // files of a multipart form, stored for the handler
                                         // that takes them
};

}  // namespace msgrelay::http
