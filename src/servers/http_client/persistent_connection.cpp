#include "servers/http_client/persistent_connection.h"

namespace msgrelay::http_client {

void PersistentConnection::Close() {
    // The handle owns its connection cache: cleaning it up closes the connection (and ends a
    // TLS session on it first).
    handle_.reset();
    holding_ = false;
}

CURL* PersistentConnection::Handle() {
    if (!handle_) {
        handle_ = NewCurlEasy();
    }
    return handle_.get();
}

}  // namespace msgrelay::http_client
