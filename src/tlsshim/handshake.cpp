// Session set-up: the client and server handshakes.
//
// The handshake runs with the socket switched to non-blocking mode whatever the caller gave
// us, so that a peer that stops answering costs at most kHandshakeTimeoutMs per step instead
// of a thread for ever; the caller's mode is restored before the session is handed out.
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "tlsshim/contexts.h"
#include "tlsshim/session.h"
#include "tlsshim/socket_bio.h"
#include "tlsshim/socket_wait.h"

namespace msgrelay::tlsshim {
namespace {

// Builds a session whose SSL object reads and writes `fd` through a socket BIO. It returns null,
// with the reason in `error`, when the SSL object, the BIO or the session cannot be made. The BIO
// is only made once SSL_new succeeded, so one null check covers both failures.
SslSession* NewSession(const SharedSslCtx& context, int fd, std::string& error) {
    SslPtr ssl(SSL_new(context.get()));
    BIO* bio = ssl ? NewSocketBio(fd) : nullptr;
    if (bio == nullptr) {
        error = WithErrorQueue("cannot create a TLS session");
        return nullptr;
    }
    // The one BIO serves both directions, and SSL_set_bio passes it to the SSL object, so freeing
    // the SSL object also frees the BIO.
    SSL_set_bio(ssl.get(), bio, bio);
    auto* session = new (std::nothrow) SslSession;
    // On this path `ssl` still owns the SSL object and frees it, and the BIO with it, when the
    // function returns.
    if (session == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    session->ssl = std::move(ssl);
    session->fd = fd;
    return session;
}

// Picks the most specific reason first. A failed certificate check is reported whatever
// SSL_get_error said. SSL_ERROR_SYSCALL with an errno of 0 means the stream ended without a socket
// error, so it reads as the peer closing. Every reason gets the drained error queue appended.
std::string DescribeFailure(SSL* ssl, int sslError, int savedErrno, bool verifying) {
    std::string reason;
    if (verifying && SSL_get_verify_result(ssl) != X509_V_OK) {
        reason = "certificate verification failed: ";
        reason += X509_verify_cert_error_string(SSL_get_verify_result(ssl));
    } else if (sslError == SSL_ERROR_ZERO_RETURN ||
               (sslError == SSL_ERROR_SYSCALL && savedErrno == 0)) {
        reason = "the peer closed the connection during the TLS handshake";
    } else if (sslError == SSL_ERROR_SYSCALL) {
        reason = std::string("socket error during the TLS handshake: ") + strerror(savedErrno);
    } else {
        reason = "TLS handshake failed";
    }
    return WithErrorQueue(reason);
}

// Drives SSL_connect or SSL_accept to completion. False with the reason in `error`.
bool Handshake(SslSession& session, bool client, bool verifying, std::string& error) {
    const NonBlockingScope nonBlocking(session.fd);
    SSL* ssl = session.ssl.get();
    for (;;) {
        // Clearing the queue and errno before each step makes SSL_get_error and savedErrno
        // describe this step only; errno is captured at once, before later calls can overwrite it.
        ERR_clear_error();
        errno = 0;
        const int result = client ? SSL_connect(ssl) : SSL_accept(ssl);
        const int savedErrno = errno;
        if (result == 1) {
            return true;
        }
        const int sslError = SSL_get_error(ssl, result);
        // WANT_READ waits for POLLIN and WANT_WRITE for POLLOUT; any other error gives 0 and ends
        // the handshake.
        const short events = sslError == SSL_ERROR_WANT_READ    ? POLLIN
                             : sslError == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                                : 0;
        if (events == 0) {
            error = DescribeFailure(ssl, sslError, savedErrno, verifying);
            session.failed = true;
            return false;
        }
        // Each wait gets a fresh kHandshakeTimeoutMs, so the bound applies to each step and not to
        // the whole handshake.
        if (!WaitForSocket(session.fd, events, kHandshakeTimeoutMs)) {
            error = "the TLS handshake timed out";
            session.failed = true;
            return false;
        }
    }
}

// What a successful client handshake produced, for the caller's log.
std::string DescribeSession(SSL* ssl, bool verifying) {
    std::string text = SSL_get_version(ssl);
    text += ' ';
    text += SSL_get_cipher_name(ssl);
    if (!verifying) {
        text += ", server certificate not verified";
    }
    return text;
}

// The client set-up runs in order: normalise the host, get the context, check the host, create the
// session, configure SNI and name checks, then handshake. `text` carries the reason on failure and
// the session description on success.
SslSession* StartClient(int fd, const char* hostName, unsigned flags, std::string& text) {
    std::string host = hostName != nullptr ? hostName : "";
    // For example, "[::1]" becomes "::1", so that IsIpLiteral and the IP check accept it; "[]" has
    // size 2 and is left as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);  // a bracketed IPv6 literal
    }
    // Verification needs both the per-session flag to be clear and the setting to be on.
    const bool verifying = (flags & SSL_SESSION_NO_VERIFY) == 0 && VerifyPeerSetting();
    SharedSslCtx context = ClientContext(verifying, text);
    if (!context) {
        return nullptr;
    }
    // This check comes after the context is fetched, so a context failure is reported in
    // preference to a missing host.
    if (verifying && host.empty()) {
        text = "no host name to verify the server certificate against";
        return nullptr;
    }
    // 253 characters is the longest a DNS name can be in text form.
    if (host.size() > 253) {
        text = "host name too long";
        return nullptr;
    }
    SslSession* session = NewSession(context, fd, text);
    if (session == nullptr) {
        return nullptr;
    }
    SSL* ssl = session->ssl.get();
    const bool ipLiteral = IsIpLiteral(host.c_str());
    bool configured = true;
    // Server name indication carries host names only, never addresses.
    if (!host.empty() && !ipLiteral) {
        configured = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    }
    if (!verifying) {
        // This overrides whatever verify mode the client context set.
        SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    } else if (ipLiteral) {
        configured =
            configured && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        // X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS rejects a wildcard that is only part of a label,
        // such as "w*.example.com".
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        configured = configured && SSL_set1_host(ssl, host.c_str()) == 1;
    }
    // A failed SNI or name set-up ends here, before any byte is sent. Deleting the session frees
    // the SSL object and its BIO.
    if (!configured) {
        text = WithErrorQueue("cannot use host name " + host);
        delete session;
        return nullptr;
    }
    if (!Handshake(*session, true, verifying, text)) {
        delete session;
        return nullptr;
    }
    // On success `text` holds, for example, "TLSv1.3 TLS_AES_256_GCM_SHA384", with ", server
    // certificate not verified" added when verification was off.
    text = DescribeSession(ssl, verifying);
    return session;
}

SslSession* StartServer(int fd, std::string& error) {
    SharedSslCtx context = ServerContext(error);
    if (!context) {
        return nullptr;
    }
    SslSession* session = NewSession(context, fd, error);
    if (session == nullptr) {
        return nullptr;
    }
    // The server side never asks for a client certificate, so it passes verifying as false and
    // DescribeFailure skips the verify result.
    if (!Handshake(*session, false, false, error)) {
        delete session;
        return nullptr;
    }
    return session;
}

}  // namespace
}  // namespace msgrelay::tlsshim

// The error queue is cleared before and after the client set-up, so errors from earlier calls on
// this thread stay out of the diagnostic and none are left behind. The diagnostic is copied out on
// success too, where it describes the session.
extern "C" SslSession* sslInitSession(int socket, const char* hostName, unsigned flags,
                                      char* diagnostic, unsigned diagnosticSize) {
    std::string text;
    SslSession* session = nullptr;
    if (socket < 0) {
        text = "no socket";
    } else {
        ERR_clear_error();
        session = msgrelay::tlsshim::StartClient(socket, hostName, flags, text);
        ERR_clear_error();
    }
    msgrelay::tlsshim::CopyOut(text, diagnostic, diagnosticSize);
    return session;
}

extern "C" SslSession* sslAcceptSession(int socket, char* errorText, unsigned errorSize) {
    std::string text;
    SslSession* session = nullptr;
    if (socket < 0) {
        text = "no socket";
    } else {
        ERR_clear_error();
        session = msgrelay::tlsshim::StartServer(socket, text);
        ERR_clear_error();
    }
    // Unlike sslInitSession, a successful accept leaves an empty string in the caller's buffer.
    msgrelay::tlsshim::CopyOut(session != nullptr ? std::string() : text, errorText, errorSize);
    return session;
}
