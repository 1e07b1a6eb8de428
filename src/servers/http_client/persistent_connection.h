// The caller-held persistent connection slot. A thread that calls the same service again and
// again (the two-way command threads, the accounting client) keeps one of these and passes it
// to every RetrieveURL: the connection the last response left open is used for the next
// request, and one the server has closed meanwhile is replaced without the caller noticing.
//
// Ownership: the slot belongs to one thread at a time and is not locked; the connection it
// holds is closed by Close() or when the slot is destroyed. Behind it is one libcurl handle
// that caches at most one connection.
#pragma once

#include "servers/http_client/curl_util.h"

namespace msgrelay::http_client {

class PersistentConnection {
public:
    PersistentConnection() = default;
    PersistentConnection(const PersistentConnection&) = delete;
    PersistentConnection& operator=(const PersistentConnection&) = delete;
    PersistentConnection(PersistentConnection&&) = default;
    PersistentConnection& operator=(PersistentConnection&&) = default;

    // Closes the held connection, if any.
    void Close();
    // True while the last response left its connection open in the slot.
    bool Holding() const { return holding_; }

    // For the transfer: the handle (made on first use; null when libcurl cannot make one),
    // and whether the last request left a connection behind.
    CURL* Handle();
    void SetHolding(bool holding) { holding_ = holding; }

private:
    CurlEasy handle_;
    bool holding_ = false;
};

}  // namespace msgrelay::http_client
