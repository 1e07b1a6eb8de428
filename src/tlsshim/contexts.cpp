#include "tlsshim/contexts.h"

#include <openssl/err.h>

#include <cctype>
#include <mutex>
#include <string_view>

#include "acctstore/acctstore.h"
#include "tlsshim/setting_keys.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::tlsshim {
namespace {

struct LibraryState {
    std::mutex mutex;
    bool initialised = false;
    SharedSslCtx client;
    std::string trustError;  // why sessions that verify their peer cannot be made
    SharedSslCtx server;
};

// Never destroyed: OpenSSL's own clean-up at exit may already have run when static
// destructors would free the contexts. sslTermLib is the orderly way out.
LibraryState& State() {
    static LibraryState* const state = new LibraryState;
    return *state;
}

std::string Setting(const char* key) {
    char value[4096];
    SMSIniGetProfileString("SMSGW", key, "", value, sizeof value);
    return value;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The gateway's reading of a yes/no setting.
bool IsTrueValue(std::string_view value) {
    if (!value.empty() && (value[0] == 'Y' || value[0] == 'y' || value[0] == '1')) {
        return true;
    }
    return EqualsNoCase(value, "TRUE") || EqualsNoCase(value, "On");
}

// A relative TLSCAFile is taken from the program-data directory, beside SMSGW.INI.
std::string ResolveCaFile(const std::string& setting) {
    if (setting.empty() || setting[0] == '/') {
        return setting;
    }
    char directory[4096];
    if (GetProgramDataDirectory(directory, sizeof directory) == 0) {
        return setting;
    }
    return std::string(directory) + setting;
}

void ApplyCommonOptions(SSL_CTX* context) {
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Many HTTP and SMPP peers close the connection without a close notify. The gateway treats
    // that as an ordinary end of the connection, as it does on a plain socket; message
    // framing, not the TLS close, tells it whether everything arrived.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
}

// The client context, or null when it cannot be created at all. A trust store that cannot be
// loaded leaves the context usable for sessions that skip verification, with the reason in
// `trustError`.
SslCtxPtr NewClientContext(std::string& trustError) {
    SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        return nullptr;
    }
    ApplyCommonOptions(context.get());
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    const std::string caFile = ResolveCaFile(Setting(TlsKey("TLSCAFile").name.data()));
    if (caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
            trustError = WithErrorQueue("cannot load the system's trusted certificates");
        }
    } else if (SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
        trustError = WithErrorQueue("cannot load the trusted certificates of TLSCAFile " + caFile);
    }
    return context;
}

}  // namespace

SslCtxPtr NewServerContext(const ServerCredentials& credentials, std::string& error) {
    SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        error = WithErrorQueue("cannot create the TLS server context");
        return nullptr;
    }
    ApplyCommonOptions(context.get());
    bool loaded = SSL_CTX_use_certificate(context.get(), credentials.certificate.get()) == 1 &&
                  SSL_CTX_use_PrivateKey(context.get(), credentials.key.get()) == 1 &&
                  SSL_CTX_check_private_key(context.get()) == 1;
    for (const X509Ptr& intermediate : credentials.chain) {
        loaded = loaded && SSL_CTX_add1_chain_cert(context.get(), intermediate.get()) == 1;
    }
    if (!loaded) {
        error = WithErrorQueue("cannot use the installed server certificate");
        return nullptr;
    }
    return context;
}

SharedSslCtx ClientContext(bool verifying, std::string& error) {
    LibraryState& state = State();
    const std::lock_guard lock(state.mutex);
    if (!state.initialised) {
        error = "the TLS library is not initialised";
        return nullptr;
    }
    if (verifying && !state.trustError.empty()) {
        error = state.trustError;
        return nullptr;
    }
    return state.client;
}

SharedSslCtx ServerContext(std::string& error) {
    LibraryState& state = State();
    const std::lock_guard lock(state.mutex);
    if (!state.initialised) {
        error = "the TLS library is not initialised";
        return nullptr;
    }
    if (!state.server) {
        ServerCredentials credentials;
        if (!LoadServerCredentials(credentials, error)) {
            return nullptr;
        }
        state.server = Share(NewServerContext(credentials, error));
    }
    return state.server;
}

void InstallServerContext(SharedSslCtx context) {
    LibraryState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.initialised) {
        state.server = std::move(context);
    }
}

bool VerifyPeerSetting() {
    const std::string value = Setting(TlsKey("TLSVerifyPeer").name.data());
    return value.empty() || IsTrueValue(value);
}

int InitLibrary() {
    LibraryState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.initialised) {
        return 1;
    }
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr) != 1) {
        ERR_clear_error();
        return 0;
    }
    // A trust store that cannot be loaded fails each verifying client session with its reason
    // (the callers log it); everything else stays usable.
    state.trustError.clear();
    state.client = Share(NewClientContext(state.trustError));
    if (!state.client) {
        ERR_clear_error();
        return 0;
    }
    ServerCredentials credentials;
    std::string ignored;  // no installed certificate is normal: only clients are offered then
    if (LoadServerCredentials(credentials, ignored)) {
        state.server = Share(NewServerContext(credentials, ignored));
    }
    ERR_clear_error();
    state.initialised = true;
    return 1;
}

void TermLibrary() {
    LibraryState& state = State();
    const std::lock_guard lock(state.mutex);
    state.client.reset();
    state.server.reset();
    state.trustError.clear();
    state.initialised = false;
}

}  // namespace msgrelay::tlsshim

extern "C" int sslInitLib(void) {
    return msgrelay::tlsshim::InitLibrary();
}

extern "C" void sslTermLib(void) {
    msgrelay::tlsshim::TermLibrary();
}
