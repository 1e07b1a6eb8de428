// Data transfer on an established session, and its end.
#include <openssl/err.h>
#include <poll.h>

#include <cstddef>

#include "tlsshim/session.h"
#include "tlsshim/socket_bio.h"
#include "tlsshim/socket_wait.h"

namespace msgrelay::tlsshim {
namespace {

short EventsFor(int sslError) {
    switch (sslError) {
        case SSL_ERROR_WANT_READ:
            return POLLIN;
        case SSL_ERROR_WANT_WRITE:
            return POLLOUT;
        default:
            return 0;
    }
}

int Send(SslSession& session, const unsigned char* data, int length) {
    size_t sent = 0;
    const auto total = static_cast<size_t>(length);
    while (sent < total) {
        ERR_clear_error();
        size_t written = 0;
        // A retry after WANT_WRITE repeats the same buffer and length, as OpenSSL requires.
        if (SSL_write_ex(session.ssl.get(), data + sent, total - sent, &written) == 1) {
            sent += written;
            continue;
        }
        const short events = EventsFor(SSL_get_error(session.ssl.get(), 0));
        if (events == 0 || !WaitForSocket(session.fd, events, kStalledSendTimeoutMs)) {
            // A write left half done cannot be resumed with other data: the session is over.
            session.failed = true;
            ERR_clear_error();
            return -1;
        }
    }
    return length;
}

int Receive(SslSession& session, void* buffer, int length) {
    for (;;) {
        ERR_clear_error();
        size_t received = 0;
        if (SSL_read_ex(session.ssl.get(), buffer, static_cast<size_t>(length), &received) == 1) {
            return static_cast<int>(received);
        }
        const int sslError = SSL_get_error(session.ssl.get(), 0);
        ERR_clear_error();
        switch (sslError) {
            case SSL_ERROR_ZERO_RETURN:
                return 0;
            case SSL_ERROR_WANT_READ:
                // On a blocking socket this only happens when its receive time-out expired,
                // which the caller sees as a failed read, as with recv.
                return IsNonBlocking(session.fd) ? SSL_RECV_WOULD_BLOCK : -1;
            case SSL_ERROR_WANT_WRITE:
                // The peer asked for a key update whose answer does not fit the send buffer.
                if (WaitForSocket(session.fd, POLLOUT, kStalledSendTimeoutMs)) {
                    continue;
                }
                [[fallthrough]];
            default:
                session.failed = true;
                return -1;
        }
    }
}

}  // namespace
}  // namespace msgrelay::tlsshim

extern "C" int sslSend(SslSession* session, const void* buffer, int length) {
    if (session == nullptr || length < 0 || (buffer == nullptr && length > 0) || session->failed) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    return msgrelay::tlsshim::Send(*session, static_cast<const unsigned char*>(buffer), length);
}

extern "C" int sslRecv(SslSession* session, void* buffer, int length) {
    if (session == nullptr || buffer == nullptr || length <= 0 || session->failed) {
        return -1;
    }
    return msgrelay::tlsshim::Receive(*session, buffer, length);
}

extern "C" int sslDataPending(SslSession* session) {
    if (session == nullptr) {
        return -1;
    }
    return SSL_pending(session->ssl.get());
}

extern "C" void sslFreeSession(SslSession* session) {
    if (session == nullptr) {
        return;
    }
    SSL* ssl = session->ssl.get();
    if (!session->failed && SSL_is_init_finished(ssl)) {
        // One close notify, sent without waiting: neither a full send buffer nor the peer's
        // own close notify is worth holding the caller's thread for.
        msgrelay::tlsshim::SetSocketBioNoWait(SSL_get_wbio(ssl), true);
        ERR_clear_error();
        SSL_shutdown(ssl);
        ERR_clear_error();
    }
    delete session;
}
