/*
 * Builds the two PAP XML answers as strings and sends them, logging the status line, headers and
 * document first; the send helpers only pair each document with its HTTP status.
 */
#include "servers/pap/pap_answers.h"

#include "core/debug_log.h"
#include "servers/submission/wap_push_content.h"

namespace msgrelay::pap {
namespace {

constexpr const char* kSource = "ParsePushRequest";
constexpr std::string_view kXmlHeaders = "Content-Type: application/xml\r\n";

}  // namespace

std::string PushResponseDocument(std::string_view pushId) {
    return "<?xml version=\"1.0\"?>\r\n"
           "<!DOCTYPE pap PUBLIC \"-//WAPFORUM//DTD PAP 1.0//EN\" "
           "\"http://www.wapforum.org/DTD/pap_1.0.dtd\">\r\n"
           "<pap>\r\n<push-response push-id=\"" +
           submission::XmlEscaped(pushId) +
           "\">\r\n<response-result code=\"1001\"/>\r\n</push-response>\r\n</pap>\r\n";
}

std::string BadMessageDocument(std::string_view description) {
    return "<pap>\r\n<badmessage-response code=\"2000\" desc=\"" +
           submission::XmlEscaped(description) + "\"/>\r\n</pap>\r\n";
}

void SendPushAccepted(http::Connection& connection, const http::ReplyContext& reply,
                      std::string_view pushId) {
    const std::string document = PushResponseDocument(pushId);
    // kXmlHeaders is a string_view with no terminating NUL, so it is printed through "%.*s" with
    // its length rather than "%s".
    DebugLogF(kSource, "202 Accepted\r\n%.*s%s", static_cast<int>(kXmlHeaders.size()),
              kXmlHeaders.data(), document.c_str());
    // The log line is written before the send, so the answer is logged whatever the send then
    // does.
    http::SendResponse(connection, reply, "202 Accepted", kXmlHeaders, document);
}

void SendBadMessage(http::Connection& connection, const http::ReplyContext& reply,
                    std::string_view description) {
    const std::string document = BadMessageDocument(description);
    DebugLogF(kSource, "200 OK\r\n%.*s%s", static_cast<int>(kXmlHeaders.size()), kXmlHeaders.data(),
              document.c_str());
    http::SendResponse(connection, reply, "200 OK", kXmlHeaders, document);
}

}  // namespace msgrelay::pap
