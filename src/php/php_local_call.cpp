#include "php/php_local_call.h"

#include "php/php_bridge.h"

namespace msgrelay::php {

bool RunLocalPhpPage(const std::string& requestText, http_client::HttpResponse& response) {
    CgiRequest request;
    request.text = requestText;
    // The whole text counts as header, so no POST body is passed.
    request.headerLength = requestText.size();
    request.peer = "127.0.0.1";
    const PhpAnswer answer = ProcessPhpRequest(request, {true, false});
    response.Clear();
    response.text = answer.head + answer.body;
    response.headerLength = answer.head.size();
    response.bodyLength = answer.body.size();
    response.status = answer.status;
    response.contentType = answer.contentType.substr(0, http_client::kContentTypeMax);
    // Error pages count as answers too, so this always reports success.
    return true;
}

}  // namespace msgrelay::php
