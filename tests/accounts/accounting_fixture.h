// Fixtures of the accounting tests: a scripted accounting service on loopback and a gateway
// home whose SMSGW.INI points at it, with one configured route (id "SMPP - smsc1:2775",
// RouteName "Route One") and two accounts, "bob" who receives messages and "carol" who does
// not.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/accounting_transport.h"
#include "core/gateway_home.h"
#include "servers/http_client/http_test_server.h"

namespace msgrelay::testing {

// The service: answers every request with the body the test set (or a reply a function
// makes from the request), and records the requests.
class AccountingService {
public:
    AccountingService()
        : server_([this](const HttpExchange& request) {
              std::lock_guard lock(mutex_);
              return reply_ ? reply_(request) : Respond(200, body_);
          }) {}

    void Answer(std::string body) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        reply_ = nullptr;
    }
    void Answer(std::function<HttpReply(const HttpExchange&)> reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    uint16_t Port() const { return server_.Port(); }
    std::vector<HttpExchange> Requests() const { return server_.Requests(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/acct.php"; }

private:
    std::mutex mutex_;  // guards body_ and reply_
    std::string body_;
    std::function<HttpReply(const HttpExchange&)> reply_;
    HttpTestServer server_;  // last: stopped before the members its handler reads
};

// A loopback port nothing listens on.
inline uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The "name=value" items of the request's query, in order, as sent (still escaped).
inline std::vector<std::string> QueryItems(const HttpExchange& request) {
    const std::string line = request.RequestLine();
    const size_t start = line.find('?');
    const size_t end = line.rfind(' ');
    std::vector<std::string> items;
    if (start == std::string::npos || end <= start) {
        return items;
    }
    const std::string query = line.substr(start + 1, end - start - 1);
    size_t from = 0;
    while (from <= query.size()) {
        const size_t amp = query.find('&', from);
        items.push_back(query.substr(from, amp - from));
        if (amp == std::string::npos) {
            break;
        }
        from = amp + 1;
    }
    return items;
}

class AccountingTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(home_ / "USERS/bob/RECV.FLG", "");
        WriteFile(home_ / "USERS/carol/notes.txt", "");
        Settings("");
    }
    void TearDown() override { accounts::CloseAccountingConnections(); }

    // SMSGW.INI pointing at the service, plus `lines` for [SMSGW].
    void Settings(const std::string& lines, const std::string& url = "") {
        home_.SetIni("[SMSGW]\r\nSMSAccountingURL=" + (url.empty() ? service_.Url() : url) +
                     "\r\nModem1=SMPP - smsc1:2775\r\n" + lines +
                     "[SMPP - smsc1:2775]\r\nRouteName=Route One\r\n");
    }

    AccountingService service_;
    GatewayHome home_;
};

}  // namespace msgrelay::testing
