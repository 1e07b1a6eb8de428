// Shared pieces of the HTTP SMSC route end-to-end tests: a gateway with one "HTTP - " route to a
// scripted HTTP SMSC (tests/servers/http_client/http_test_server.h) on loopback, messages queued
// for it, and a small forward proxy that can stand in front of the SMSC.
#pragma once

#include <chrono>
#include <string>

#include "e2e/http_fixture.h"
#include "e2e/route_fixture.h"
#include "servers/http_client/http_test_server.h"

namespace msgrelay::testing {

// The request line the default TemplateText makes of the fixture's message.
inline constexpr const char* kExpectedLine =
    "GET /?PhoneNumber=%2B4477&Sender=%2B1555&Text=Hi%20there%20%26%20bye HTTP/1.1";

class RouteHttpTest : public RouteFixture {
protected:
    // A route to `smsc` with `keys` (CR LF lines) in its section.
    // `globalKeys` join [SMSGW].
    void Start(const HttpTestServer& smsc, const std::string& keys,
               const std::string& host = "127.0.0.1", const std::string& globalKeys = "") {
        route_ = "HTTP - " + host + ":" + std::to_string(smsc.Port());
        WriteIni({route_}, "[" + route_ + "]\r\n" + keys, globalKeys);
        StartGateway();
    }
    // Queues "Hi there & bye" from +1555 to +4477 over the route; the gateway's message id.
    std::string Send() {
        const CliResult sent =
            RunMsgrelay(home_.Path(), {"send", "--to", "+4477", "--from", "+1555", "--text",
                                       "Hi there & bye", "--route", route_});
        EXPECT_EQ(sent.exitStatus, 0) << sent.out << sent.err;
        std::string id = sent.out.substr(0, sent.out.find_first_of("\r\n"));
        const size_t blank = id.rfind(' ');
        return blank == std::string::npos ? id : id.substr(blank + 1);
    }
    // Queues the same message as a file of its own, `n` making its name.
    void QueueFile(int n) {
        Queue("H000000" + std::to_string(n) + ".req",
              "[SMS]\r\nPhoneNumber=+4477\r\nSender=+1555\r\nData=Hi there & bye\r\n");
    }
    // The gateway's debug lines; a `msgrelay send` run adds its own to the same file.
    std::string GatewayDebugLog() const { return DebugLog(); }
    std::string route_;
};

// A forward proxy in front of the SMSC on loopback port `smscPort`, as the handler of an
// HttpTestServer (which records each request line it reads). CONNECT is answered 200 and the
// connection relayed to the SMSC, or refused with 403 when `refuseConnect`; a request in absolute
// form ("GET http://host:port/path") is passed on to the SMSC in origin form and its answer
// returned, and the connection closed after it.
inline HttpTestServer::Handler ForwardProxy(uint16_t smscPort, bool refuseConnect = false) {
    return [smscPort, refuseConnect](const HttpExchange& request) {
        const std::string line = request.RequestLine();
        if (line.starts_with("CONNECT ")) {
            if (refuseConnect) {
                return Respond(403, "no tunnels here");
            }
            HttpReply reply;
            reply.bytes = "HTTP/1.1 200 Connection established\r\n\r\n";
            reply.then = HttpReply::Then::kTunnel;
            reply.tunnelTo = smscPort;
            return reply;
        }
        // "GET http://host[:port]/path HTTP/1.1": the path after the authority.
        const size_t scheme = line.find("://");
        if (scheme == std::string::npos) {
            return Respond(400, "not a proxy request");
        }
        const size_t path = line.find('/', scheme + 3);
        const size_t version = line.rfind(' ');
        RawClient smsc(smscPort);
        smsc.Send("GET " + line.substr(path, version - path) +
                  " HTTP/1.1\r\nHost: " + request.Header("Host").value_or("") + "\r\n\r\n");
        HttpReply reply;
        reply.bytes = smsc.ReadResponses(1);
        reply.then = HttpReply::Then::kClose;
        return reply;
    };
}

}  // namespace msgrelay::testing
