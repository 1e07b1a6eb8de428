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
    if (context.connection.SendData(answer.head) && !context.reply.headOnly) {
        context.connection.SendData(answer.body);
    }
}

}  // namespace msgrelay::php
