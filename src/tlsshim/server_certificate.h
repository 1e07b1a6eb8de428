// The installed server certificate: SSLSERVER.CRT (the certificate, optionally followed by the
// intermediates that lead to its issuer) and SSLSERVER.KEY, both PEM files in the private data
// directory. They are read afresh whenever asked about, so a pair copied in by the operator
// counts from then on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tlsshim/openssl_util.h"

namespace msgrelay::tlsshim {

inline constexpr std::string_view kServerCertificateFile = "SSLSERVER.CRT";
inline constexpr std::string_view kServerKeyFile = "SSLSERVER.KEY";

struct ServerCredentials {
    X509Ptr certificate;
    std::vector<X509Ptr> chain;  // intermediates after the certificate in SSLSERVER.CRT
    EvpPkeyPtr key;
};

// Path of `canonicalName` in the private data directory, in the spelling already on disk when
// one exists (names match without regard to case), else as given. Empty when the directory
// cannot be determined.
std::string PrivateFilePath(std::string_view canonicalName);

// Loads the installed pair. False, with the reason in `error`, when either file is missing or
// unreadable or the key does not belong to the certificate.
bool LoadServerCredentials(ServerCredentials& credentials, std::string& error);

}  // namespace msgrelay::tlsshim
