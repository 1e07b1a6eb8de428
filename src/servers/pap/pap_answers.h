// The two answers of the push proxy gateway: the push-response that accepts a push for
// processing (HTTP 202, code 1001) and the badmessage-response that refuses it (HTTP 200, code
// 2000, with what was wrong). Every value from the request is XML-escaped.
#pragma once

#include <string>
#include <string_view>

#include "servers/http/connection.h"
#include "servers/http/responses.h"

namespace msgrelay::pap {

std::string PushResponseDocument(std::string_view pushId);
std::string BadMessageDocument(std::string_view description);

// Send the answer and log it (headers and document) under "ParsePushRequest".
void SendPushAccepted(http::Connection& connection, const http::ReplyContext& reply,
                      std::string_view pushId);
void SendBadMessage(http::Connection& connection, const http::ReplyContext& reply,
                    std::string_view description);

}  // namespace msgrelay::pap
