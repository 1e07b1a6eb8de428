/*
 * Sends accounting GETs, reusing idle keep-alive connections from one process-wide pool when the
 * setting asks for it. A request takes a pooled connection or a new one and passes its pointer to
 * RetrieveURL. Afterwards the connection is given back whether the request succeeded or not. The
 * pool keeps it only while it is still holding a connection and there is room. The mutex covers
 * only the vector's pop, push and swap, never a request.
 */
#include "accounts/accounting_transport.h"

#include <memory>
#include <mutex>
#include <vector>

#include "core/settings.h"
#include "servers/http_client/retrieve_url.h"

namespace msgrelay::accounts {
namespace {

using http_client::PersistentConnection;

// The idle keep-alive connections to the accounting service.
class ConnectionPool {
public:
    std::unique_ptr<PersistentConnection> Take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<PersistentConnection> connection = std::move(idle_.back());
                idle_.pop_back();
                return connection;
            }
        }
        // Created outside the lock, so making a new connection does not hold up other callers.
        return std::make_unique<PersistentConnection>();
    }
    // Keeps the connection while it is open and there is room; otherwise it is closed here.
    void Give(std::unique_ptr<PersistentConnection> connection) {
        if (!connection->Holding()) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (idle_.size() < kAccountingPoolMax) {
            idle_.push_back(std::move(connection));
        }
    }
    void CloseAll() {
        std::vector<std::unique_ptr<PersistentConnection>> closing;
        {
            std::lock_guard lock(mutex_);
            // The swapped-out connections are destroyed when closing leaves scope, after the lock
            // is released, so Take and Give do not wait for them to close.
            closing.swap(idle_);
        }
    }

private:
    std::mutex mutex_;  // guards idle_
    std::vector<std::unique_ptr<PersistentConnection>> idle_;
};

ConnectionPool& Pool() {
    static ConnectionPool pool;
    return pool;
}

}  // namespace

bool SendAccountingRequest(const std::string& url, std::string& body, std::string& errorText) {
    http_client::RetrieveOptions options;
    options.timeoutSeconds = kAccountingTimeoutSeconds;
    http_client::HttpResponse response;
    std::unique_ptr<PersistentConnection> connection;
    if (Settings()->accountingKeepAlive) {
        connection = Pool().Take();
        options.connection = connection.get();
    }
    const bool ok = http_client::RetrieveURL(url, options, &response, &errorText) == 1;
    if (connection) {
        Pool().Give(std::move(connection));
    }
    if (ok) {
        body.assign(response.Body());
    }
    return ok;
}

void CloseAccountingConnections() {
    Pool().CloseAll();
}

}  // namespace msgrelay::accounts
