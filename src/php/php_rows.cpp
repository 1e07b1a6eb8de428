#include "php/php_rows.h"

#include "php/php_bridge.h"

namespace msgrelay::php {
namespace {

bool PhpEnabled(const http::RequestContext& context) {
    return context.settings.phpEnable;
}

using enum http::DispatchStage;
using enum http::KeepAliveAfter;

constexpr http::HandlerRow kPhpRows[] = {
    {kBeforeLogin, "/PHP/", PhpEnabled, kUnchanged, false, HandlePhpRequest, "PHP bridge"},
};

}  // namespace

std::span<const http::HandlerRow> PhpHandlerRows() {
    return kPhpRows;
}

void HandlePhpRequest(http::RequestContext& context) {
    CgiRequest request;
    request.text = context.request.text;
    request.headerLength = context.request.headerLength;
    request.peer = context.connection.Peer();
    const PhpAnswer answer =
        ProcessPhpRequest(request, {context.reply.http11, context.reply.keepAlive});
    // Head and body in one send: two small writes on a kept connection would wait out the
    // peer's delayed acknowledgement between them.
    context.connection.SendData(context.reply.headOnly ? answer.head : answer.head + answer.body);
}

}  // namespace msgrelay::php
