/*
 * Loads the installed server certificate, its intermediates and its private key from PEM files in
 * the private data directory, and answers the two C queries about them. Each file's text is held
 * in ScrubbedText, which wipes it on return, and is parsed through a memory BIO with password
 * prompts refused. LoadServerCredentials fills a local ServerCredentials and moves it into the
 * caller's only when both files parse and the key matches the certificate. On any failure the
 * caller's credentials are left untouched. Nothing is cached, so every query reads the files
 * again.
 */
#include "tlsshim/server_certificate.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <optional>

#include "acctstore/acctstore.h"
#include "platform/files.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::tlsshim {
namespace {

// A key file that is encrypted cannot be used unattended; refusing the password prompt keeps
// OpenSSL from ever reading the terminal.
int NoPassword(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*userdata*/) {
    return -1;
}

// Zeroes a file's content on every way out: the key file is a secret.
class ScrubbedText {
public:
    explicit ScrubbedText(std::optional<std::string> text) : text_(std::move(text)) {}
    ~ScrubbedText() {
        // An absent or empty text has nothing to wipe.
        if (text_ && !text_->empty()) {
            OPENSSL_cleanse(text_->data(), text_->size());
        }
    }
    ScrubbedText(const ScrubbedText&) = delete;
    ScrubbedText& operator=(const ScrubbedText&) = delete;

    bool Valid() const { return text_.has_value(); }
    BioPtr NewBio() const {
        // BIO_new_mem_buf reads the string in place without copying it, so the BIO must not
        // outlive this object. In both loaders `bio` is declared after `text` and is therefore
        // destroyed first.
        return BioPtr(BIO_new_mem_buf(text_->data(), static_cast<int>(text_->size())));
    }

private:
    std::optional<std::string> text_;
};

bool LoadCertificates(const std::string& path, ServerCredentials& credentials, std::string& error) {
    const ScrubbedText text(platform::ReadWholeFile(path));
    if (!text.Valid()) {
        error = "no server certificate installed (" + path + " cannot be read)";
        return false;
    }
    const BioPtr bio = text.NewBio();
    if (!bio) {
        error = WithErrorQueue("out of memory");
        return false;
    }
    // The first PEM block must be a certificate; it replaces any certificate the credentials held
    // before.
    credentials.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr));
    if (!credentials.certificate) {
        error = WithErrorQueue(path + " holds no PEM certificate");
        return false;
    }
    // Each further certificate block is an intermediate. They are kept in file order, and each
    // vector entry takes ownership of its certificate.
    while (X509* next = PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr)) {
        credentials.chain.emplace_back(next);
    }
    // The loop ends on "no start line": the end of the file, not an error.
    ERR_clear_error();
    return true;
}

bool LoadKey(const std::string& path, ServerCredentials& credentials, std::string& error) {
    const ScrubbedText text(platform::ReadWholeFile(path));
    if (!text.Valid()) {
        error = "no server key installed (" + path + " cannot be read)";
        return false;
    }
    const BioPtr bio = text.NewBio();
    if (!bio) {
        error = WithErrorQueue("out of memory");
        return false;
    }
    credentials.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
    if (!credentials.key) {
        error = WithErrorQueue(path + " holds no usable unencrypted PEM private key");
        return false;
    }
    return true;
}

}  // namespace

std::string PrivateFilePath(std::string_view canonicalName) {
    char directory[4096];
    // A result of 0 means there is no directory; the empty path tells the caller. The directory is
    // joined to the file name with nothing between them.
    if (GetPrivateDataDirectory(directory, sizeof directory) == 0) {
        return {};
    }
    const std::string dir(directory);
    // For example, an existing "sslserver.crt" is used when asked for "SSLSERVER.CRT"; otherwise
    // the canonical spelling is used.
    const auto existing = platform::FindNameNoCase(dir, canonicalName);
    return dir + (existing ? *existing : std::string(canonicalName));
}

bool LoadServerCredentials(ServerCredentials& credentials, std::string& error) {
    const std::string certificatePath = PrivateFilePath(kServerCertificateFile);
    const std::string keyPath = PrivateFilePath(kServerKeyFile);
    if (certificatePath.empty() || keyPath.empty()) {
        error = "the private data directory is not available";
        return false;
    }
    ServerCredentials loaded;
    // The key file is not read when the certificate file fails. `error` holds the first failure.
    if (!LoadCertificates(certificatePath, loaded, error) || !LoadKey(keyPath, loaded, error)) {
        return false;
    }
    if (X509_check_private_key(loaded.certificate.get(), loaded.key.get()) != 1) {
        // The queue entries from the check are dropped, because the message names both files
        // instead.
        ERR_clear_error();
        error = keyPath + " does not belong to the certificate in " + certificatePath;
        return false;
    }
    credentials = std::move(loaded);
    return true;
}

}  // namespace msgrelay::tlsshim

using msgrelay::tlsshim::LoadServerCredentials;
using msgrelay::tlsshim::ServerCredentials;

extern "C" int sslServerCertExists(void) {
    // Each call loads and checks both files, then frees everything on return.
    ServerCredentials credentials;
    std::string error;
    return LoadServerCredentials(credentials, error) ? 1 : 0;
}

extern "C" int sslSignedCertExists(void) {
    ServerCredentials credentials;
    std::string error;
    // With no usable installed pair the answer is 0, the same as for a self-signed certificate.
    if (!LoadServerCredentials(credentials, error)) {
        return 0;
    }
    // A certificate that passes as its own issuer is self-signed.
    X509* certificate = credentials.certificate.get();
    const bool selfIssued = X509_check_issued(certificate, certificate) == X509_V_OK;
    return selfIssued ? 0 : 1;
}
