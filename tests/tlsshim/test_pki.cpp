/*
 * Generates EC P-256 keys and version 3 X.509 certificates in memory with OpenSSL, signs them into
 * a small CA hierarchy and returns them as PEM strings. It also offers two ways to inspect
 * certificates from the outside. MakePki builds everything in one pass, creating each issuer and
 * its subject key identifier before any certificate that names it. Pki caches the result in a
 * function-local static, so every test in the process shares the same keys. ReadCertificate parses
 * a PEM string back into CertificateFacts, and PresentedCommonName runs a client handshake on a
 * connected socket to read the server's subject common name.
 */
#include "tlsshim/test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>
#include <vector>

namespace msgrelay::testing {
namespace {

// Stateless deleter parameterised by the OpenSSL free function itself, so one template serves
// keys, certificates, BIOs and the SSL objects without storing a function pointer in each
// unique_ptr.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

KeyPtr NewKey() {
    // Returns an empty pointer if OpenSSL cannot generate the key.
    return KeyPtr(EVP_EC_gen("P-256"));
}

// The issuer and subject in the context let "keyid" copy the issuer's subject key identifier and
// "hash" derive one from the certificate's public key. So the public key must already be set, and
// the issuer must already carry its own subject key identifier. X509_add_ext appends a copy, which
// is why the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Validity runs from now to 24 * 3600 seconds later, which ReadCertificate reports as validDays 1;
// the issuer name is left for Sign.
CertPtr NewCertificate(const char* commonName, EVP_PKEY* key, long serial) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

// Must be the last change to a certificate, since the signature covers the issuer name and every
// extension added before it.
void Sign(X509* cert, X509* issuer, EVP_PKEY* issuerKey) {
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    X509_sign(cert, issuerKey, EVP_sha256());
}

template <typename Writer>
std::string Pem(Writer write) {
    // The pointer from BIO_get_mem_data refers to the BIO's own buffer, so the bytes are copied
    // into the string before bio is freed.
    BioPtr bio(BIO_new(BIO_s_mem()));
    write(bio.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string CertificatePem(X509* cert) {
    return Pem([&](BIO* bio) { PEM_write_bio_X509(bio, cert); });
}

std::string KeyPem(EVP_PKEY* key) {
    return Pem([&](BIO* bio) {
        // No cipher and no passphrase, so the key is written unencrypted.
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

// Serials differ across the set (CA 1, server 2, self-signed 3, intermediate 4, chained 5), and
// each certificate is signed only after all its extensions are added.
TestPki MakePki() {
    TestPki pki;
    const KeyPtr caKey = NewKey();
    const CertPtr ca = NewCertificate("msgrelay test CA", caKey.get(), 1);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Sign(ca.get(), ca.get(), caKey.get());
    pki.caCertificate = CertificatePem(ca.get());

    const KeyPtr serverKey = NewKey();
    const CertPtr server = NewCertificate("localhost", serverKey.get(), 2);
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    Sign(server.get(), ca.get(), caKey.get());
    pki.serverCertificate = CertificatePem(server.get());
    pki.serverKey = KeyPem(serverKey.get());

    const KeyPtr intermediateKey = NewKey();
    const CertPtr intermediate =
        NewCertificate("msgrelay test intermediate", intermediateKey.get(), 4);
    AddExtension(intermediate.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(intermediate.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(intermediate.get(), ca.get(), NID_subject_key_identifier, "hash");
    AddExtension(intermediate.get(), ca.get(), NID_authority_key_identifier, "keyid");
    Sign(intermediate.get(), ca.get(), caKey.get());
    pki.intermediateCertificate = CertificatePem(intermediate.get());

    const KeyPtr chainedKey = NewKey();
    const CertPtr chained = NewCertificate("localhost", chainedKey.get(), 5);
    // Its authority key identifier and issuer name come from the intermediate, so its chain to the
    // test CA runs through the intermediate certificate.
    AddExtension(chained.get(), intermediate.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(chained.get(), intermediate.get(), NID_subject_alt_name,
                 "DNS:localhost,IP:127.0.0.1");
    AddExtension(chained.get(), intermediate.get(), NID_authority_key_identifier, "keyid");
    Sign(chained.get(), intermediate.get(), intermediateKey.get());
    pki.chainedServerCertificate = CertificatePem(chained.get());
    pki.chainedServerKey = KeyPem(chainedKey.get());

    const KeyPtr selfKey = NewKey();
    const CertPtr self = NewCertificate("localhost", selfKey.get(), 3);
    // It has no basic constraints or key identifiers, and it is its own issuer, signed with its
    // own key.
    AddExtension(self.get(), self.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    Sign(self.get(), self.get(), selfKey.get());
    pki.selfSignedCertificate = CertificatePem(self.get());
    pki.selfSignedKey = KeyPem(selfKey.get());

    // The temporary key is freed at the end of this statement, after its PEM has been written; it
    // is in no certificate.
    pki.strayKey = KeyPem(NewKey().get());
    return pki;
}

std::string CommonName(const X509_NAME* name) {
    // Stays empty when the name has no common name, because the lookup then writes nothing; longer
    // names are cut to 255 characters.
    char text[256] = "";
    X509_NAME_get_text_by_NID(name, NID_commonName, text, sizeof text);
    return text;
}

std::string AltNames(X509* cert) {
    // Null when the certificate has no subject alternative name extension; the loop then does not
    // run and the result is empty.
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    std::string text;
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (!text.empty()) {
            text += ", ";
        }
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = name->d.dNSName;
            text += "DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                         static_cast<size_t>(ASN1_STRING_length(dns)));
        } else if (name->type == GEN_IPADD) {
            char* address = OPENSSL_buf2hexstr(name->d.iPAddress->data, name->d.iPAddress->length);
            text += std::string("IP:") + address;
            OPENSSL_free(address);
        } else {
            text += "other";
        }
    }
    GENERAL_NAMES_free(names);
    return text;
}

}  // namespace

const TestPki& Pki() {
    // Built on the first call; C++ initialises a function-local static once, even when tests call
    // this concurrently.
    static const TestPki pki = MakePki();
    return pki;
}

CertificateFacts ReadCertificate(const std::string& pem) {
    CertificateFacts facts;
    // The BIO reads pem in place, so pem must stay alive while the BIO is used, which holds within
    // this call.
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    // Input that is not a PEM certificate yields the defaults, with parsed false.
    if (!cert) {
        return facts;
    }
    facts.parsed = true;
    facts.subjectCommonName = CommonName(X509_get_subject_name(cert.get()));
    facts.issuerCommonName = CommonName(X509_get_issuer_name(cert.get()));
    facts.subjectAltName = AltNames(cert.get());
    int days = 0;
    int seconds = 0;
    // Only whole days are kept and the leftover seconds are dropped, so the 24-hour validity from
    // NewCertificate gives 1.
    if (ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()),
                       X509_get0_notAfter(cert.get())) == 1) {
        facts.validDays = days;
    }
    const EVP_PKEY* key = X509_get0_pubkey(cert.get());
    // The test keys are EC, so their certificates report rsaBits 0.
    if (key != nullptr && EVP_PKEY_is_a(key, "RSA")) {
        facts.rsaBits = EVP_PKEY_get_bits(key);
    }
    facts.isCa = X509_check_ca(cert.get()) != 0;
    return facts;
}

std::string PresentedCommonName(int fd) {
    // No verification mode is set on this context, so the handshake completes even for a
    // certificate nobody trusts, such as the self-signed one.
    std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>> context(SSL_CTX_new(TLS_client_method()));
    std::unique_ptr<SSL, Deleter<SSL_free>> ssl(SSL_new(context.get()));
    // SSL_set_fd does not take ownership, so freeing ssl leaves fd open for the caller.
    SSL_set_fd(ssl.get(), fd);
    if (SSL_connect(ssl.get()) != 1) {
        return {};
    }
    const X509* peer = SSL_get0_peer_certificate(ssl.get());
    return peer != nullptr ? CommonName(X509_get_subject_name(peer)) : "";
}

}  // namespace msgrelay::testing
