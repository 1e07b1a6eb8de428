// Small helpers shared by the tlsshim files: owning pointers for OpenSSL objects, the error
// queue as text, telling addresses from host names, and copying text into a caller's
// fixed-size buffer.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace msgrelay::tlsshim {

template <auto FreeFunction>
struct OpenSslFree {
    template <typename T>
    void operator()(T* object) const noexcept {
        FreeFunction(object);
    }
};

using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;

// A context shared between the library state and the sessions being set up from it.
using SharedSslCtx = std::shared_ptr<SSL_CTX>;
inline SharedSslCtx Share(SslCtxPtr context) {
    return SharedSslCtx(context.release(), OpenSslFree<SSL_CTX_free>{});
}

// Drains this thread's OpenSSL error queue into one line, entries separated by "; ".
// Empty when the queue held nothing.
std::string TakeErrorText();

// `prefix`, then ": " and the drained error queue when it holds anything.
std::string WithErrorQueue(std::string_view prefix);

// True when `text` is an IPv4 or IPv6 address rather than a host name.
bool IsIpLiteral(const char* text);

// Copies `text` into a caller's buffer, cut to fit and always terminated. A null buffer or a
// size of 0 receives nothing.
void CopyOut(std::string_view text, char* buffer, unsigned size);

}  // namespace msgrelay::tlsshim
