// Certificates for the tlsshim tests, made with OpenSSL once per test run: a small test CA,
// a "localhost" server certificate it signed (subject alternative names DNS:localhost and
// IP:127.0.0.1), another one signed by an intermediate CA under it, a self-signed "localhost"
// certificate nobody trusts, and a stray key.
// EC P-256 keys keep the set-up quick.
#pragma once

#include <string>

namespace msgrelay::testing {

struct TestPki {
    std::string caCertificate;  // PEM
    std::string serverCertificate;
    std::string serverKey;
    std::string intermediateCertificate;   // CA:TRUE, signed by the test CA
    std::string chainedServerCertificate;  // "localhost", signed by the intermediate
    std::string chainedServerKey;
    std::string selfSignedCertificate;
    std::string selfSignedKey;
    std::string strayKey;  // belongs to none of the certificates
};

const TestPki& Pki();

// Facts read back from a PEM certificate, for checking what the library generated.
struct CertificateFacts {
    bool parsed = false;
    std::string subjectCommonName;
    std::string issuerCommonName;
    std::string subjectAltName;  // "DNS:name" or "IP:address" for each entry, joined by ", "
    int validDays = -1;          // notAfter - notBefore, in whole days
    int rsaBits = 0;             // 0 when the key is not RSA
    bool isCa = true;
};

CertificateFacts ReadCertificate(const std::string& pem);

// The common name in the certificate a TLS server on `fd` presents, read with a plain OpenSSL
// client that does not verify it. Empty when the handshake fails.
std::string PresentedCommonName(int fd);

}  // namespace msgrelay::testing
