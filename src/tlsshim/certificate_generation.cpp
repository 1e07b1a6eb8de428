// sslGenerateCertificate: a fresh RSA key and a self-signed certificate for the gateway's own
// HTTPS and SMPP listeners, installed and put in service at once.
//
// Both files are replaced atomically (hidden temporary, then rename), the key first. Sessions
// running on the old certificate carry on; sessions accepted afterwards get the new one.
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "tlsshim/contexts.h"
#include "tlsshim/server_certificate.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::tlsshim {
namespace {

constexpr int kKeyBits = 2048;
constexpr unsigned kMaxValidDays = 36500;
constexpr size_t kMaxCommonNameLength = 64;  // the upper bound X.509 sets for a common name
constexpr int kSerialBits = 159;             // positive and below 20 octets

using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSslFree<GENERAL_NAMES_free>>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, OpenSslFree<GENERAL_NAME_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;

// Host names and wildcards only: the name becomes the certificate's DNS subject alternative
// name, where anything else could not be matched by a client anyway.
bool IsHostName(std::string_view name) {
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '*';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool AddSubjectAltName(X509* certificate, const char* commonName, bool ipLiteral) {
    GeneralNamesPtr names(sk_GENERAL_NAME_new_null());
    GeneralNamePtr name(GENERAL_NAME_new());
    if (!names || !name) {
        return false;
    }
    if (ipLiteral) {
        ASN1_OCTET_STRING* address = a2i_IPADDRESS(commonName);
        if (address == nullptr) {
            return false;
        }
        GENERAL_NAME_set0_value(name.get(), GEN_IPADD, address);
    } else {
        ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
        if (dns == nullptr || ASN1_STRING_set(dns, commonName, -1) != 1) {
            ASN1_IA5STRING_free(dns);
            return false;
        }
        GENERAL_NAME_set0_value(name.get(), GEN_DNS, dns);
    }
    if (sk_GENERAL_NAME_push(names.get(), name.get()) <= 0) {
        return false;
    }
    name.release();  // now owned by `names`
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0,
                             X509V3_ADD_DEFAULT) == 1;
}

bool AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool SetRandomSerial(X509* certificate) {
    const BignumPtr serial(BN_new());
    return serial && BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
           BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// A self-signed certificate for `commonName` over `key`. Null with `error`.
X509Ptr MakeCertificate(EVP_PKEY* key, const char* commonName, unsigned validDays,
                        std::string& error) {
    X509Ptr certificate(X509_new());
    if (!certificate) {
        error = WithErrorQueue("cannot create a certificate");
        return nullptr;
    }
    X509* cert = certificate.get();
    X509_NAME* subject = X509_get_subject_name(cert);
    // Without keyUsage (which would need keyCertSign) the certificate still counts as its own
    // issuer, so sslSignedCertExists tells it from one a CA signed.
    const bool built =
        X509_set_version(cert, X509_VERSION_3) == 1 && SetRandomSerial(cert) &&
        X509_gmtime_adj(X509_getm_notBefore(cert), 0) != nullptr &&
        X509_time_adj_ex(X509_getm_notAfter(cert), static_cast<int>(validDays), 0, nullptr) !=
            nullptr &&
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(cert, subject) == 1 && X509_set_pubkey(cert, key) == 1 &&
        AddExtension(cert, NID_basic_constraints, "critical,CA:FALSE") &&
        AddExtension(cert, NID_subject_key_identifier, "hash") &&
        AddExtension(cert, NID_ext_key_usage, "serverAuth") &&
        AddSubjectAltName(cert, commonName, IsIpLiteral(commonName)) &&
        X509_sign(cert, key, EVP_sha256()) > 0;
    if (!built) {
        error = WithErrorQueue("cannot build the certificate");
        return nullptr;
    }
    return certificate;
}

// The PEM text `write` produces, or empty on failure.
template <typename Writer>
std::string ToPem(Writer write) {
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        return {};
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

bool Install(const std::string& path, std::string_view text, mode_t mode, std::string& error) {
    const int result = platform::ReplaceFileAtomically(path, text, mode);
    if (result != 0) {
        error = "cannot write " + path + ": " + strerror(result);
        return false;
    }
    return true;
}

bool Generate(const char* commonName, unsigned validDays, std::string& error) {
    if (commonName == nullptr || commonName[0] == '\0') {
        error = "a common name is required";
        return false;
    }
    if (std::strlen(commonName) > kMaxCommonNameLength) {
        error = "the common name is longer than 64 characters";
        return false;
    }
    if (!IsIpLiteral(commonName) && !IsHostName(commonName)) {
        error = "the common name must be a host name or an IP address";
        return false;
    }
    if (validDays == 0 || validDays > kMaxValidDays) {
        error = "the validity must be between 1 and 36500 days";
        return false;
    }
    EvpPkeyPtr key(EVP_RSA_gen(kKeyBits));
    if (!key) {
        error = WithErrorQueue("cannot generate an RSA key");
        return false;
    }
    X509Ptr certificate = MakeCertificate(key.get(), commonName, validDays, error);
    if (!certificate) {
        return false;
    }
    std::string keyPem = ToPem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const struct Scrub {
        std::string& text;
        ~Scrub() { OPENSSL_cleanse(text.data(), text.size()); }
    } scrubKey{keyPem};
    std::string certificatePem =
        ToPem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    if (keyPem.empty() || certificatePem.empty()) {
        error = WithErrorQueue("cannot encode the key and certificate");
        return false;
    }
    const std::string keyPath = PrivateFilePath(kServerKeyFile);
    const std::string certificatePath = PrivateFilePath(kServerCertificateFile);
    if (keyPath.empty() || certificatePath.empty()) {
        error = "the private data directory is not available";
        return false;
    }
    if (!Install(keyPath, keyPem, platform::kPrivateFileMode, error) ||
        !Install(certificatePath, certificatePem, platform::kFileMode, error)) {
        return false;
    }
    ServerCredentials credentials;
    credentials.certificate = std::move(certificate);
    credentials.key = std::move(key);
    SslCtxPtr context = NewServerContext(credentials, error);
    if (!context) {
        return false;
    }
    InstallServerContext(Share(std::move(context)));
    return true;
}

}  // namespace
}  // namespace msgrelay::tlsshim

extern "C" int sslGenerateCertificate(const char* commonName, unsigned validDays, char* errorText,
                                      unsigned errorSize) {
    // One generation at a time, so the key and certificate on disk always come from the same run.
    static std::mutex generating;
    const std::lock_guard lock(generating);
    std::string error;
    ERR_clear_error();
    const bool generated = msgrelay::tlsshim::Generate(commonName, validDays, error);
    ERR_clear_error();
    msgrelay::tlsshim::CopyOut(generated ? std::string() : error, errorText, errorSize);
    return generated ? 1 : 0;
}
