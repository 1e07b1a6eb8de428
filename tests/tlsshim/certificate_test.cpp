// The installed server certificate: what counts as installed and signed, and what
// sslGenerateCertificate produces.
#include <filesystem>
#include <string>
#include <vector>

#include "tlsshim/tls_fixture.h"

namespace msgrelay::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using CertificateTest = TlsTest;

// Lists only the entry names directly inside the directory, in the order the iterator yields them,
// so callers compare them as an unordered set; std::filesystem::directory_iterator throws if the
// directory cannot be opened.
std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Generating a certificate writes exactly two files, with fixed modes. The certificate names
// itself as issuer, so it counts as installed but not as signed.
TEST_F(CertificateTest, GeneratesSelfSignedPairAndKeepsTheKeyPrivate) {
    // Seeding the buffer with "unchanged" shows that success writes an empty string rather than
    // leaving the buffer alone.
    char errorText[256] = "unchanged";
    ASSERT_EQ(sslGenerateCertificate("gateway.example", 365, errorText, sizeof errorText), 1)
        << errorText;
    EXPECT_STREQ(errorText, "");
    EXPECT_EQ(sslServerCertExists(), 1);
    EXPECT_EQ(sslSignedCertExists(), 0);
    EXPECT_EQ(FileMode(dir_ / "SSLSERVER.KEY"), 0600);
    EXPECT_EQ(FileMode(dir_ / "SSLSERVER.CRT"), 0640);
    EXPECT_THAT(FileNames(dir_.Path()), UnorderedElementsAre("SSLSERVER.CRT", "SSLSERVER.KEY"))
        << "no temporary file is left behind";

    // value_or("") turns a missing file into empty text, so the run reaches the parsed check below
    // instead of throwing std::bad_optional_access.
    const CertificateFacts facts = ReadCertificate(ReadFile(dir_ / "SSLSERVER.CRT").value_or(""));
    ASSERT_TRUE(facts.parsed);
    EXPECT_EQ(facts.subjectCommonName, "gateway.example");
    EXPECT_EQ(facts.issuerCommonName, "gateway.example");
    EXPECT_EQ(facts.subjectAltName, "DNS:gateway.example");
    EXPECT_EQ(facts.validDays, 365);
    // The key size is the same whatever is requested, and the certificate is a leaf, not a CA.
    EXPECT_EQ(facts.rsaBits, 2048);
    EXPECT_FALSE(facts.isCa);
}

// An address literal in the common name gives an IP alternative name, written as hex bytes: four
// for IPv4, sixteen for IPv6. Any other name, a wildcard included, gives a DNS alternative name.
TEST_F(CertificateTest, AltNameFollowsTheKindOfCommonName) {
    const struct {
        const char* commonName;
        const char* altName;
    } cases[] = {
        {"192.0.2.7", "IP:C0:00:02:07"},
        {"::1", "IP:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:01"},
        {"*.example.net", "DNS:*.example.net"},
    };
    // Every round writes the same SSLSERVER.CRT, so each round after the first also shows that
    // generating again replaces the earlier certificate.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commonName);
        char errorText[256] = "";
        ASSERT_EQ(sslGenerateCertificate(c.commonName, 1, errorText, sizeof errorText), 1)
            << errorText;
        const CertificateFacts facts =
            ReadCertificate(ReadFile(dir_ / "SSLSERVER.CRT").value_or(""));
        EXPECT_EQ(facts.subjectCommonName, c.commonName);
        EXPECT_EQ(facts.subjectAltName, c.altName);
        EXPECT_EQ(facts.validDays, 1);
    }
}

// Each refused request returns 0 and puts a reason into errorText. None of them may create a file.
TEST_F(CertificateTest, RefusesBadRequestsAndInstallsNothing) {
    // 61 letters plus the four characters of ".net" make 65, one more than the 64 allowed.
    const std::string longName = std::string(61, 'a') + ".net";  // 65 characters
    const struct {
        const char* commonName;
        unsigned validDays;
        const char* reason;
    } cases[] = {
        {nullptr, 365, "common name is required"},
        {"", 365, "common name is required"},
        {"a.example,DNS:evil.example", 365, "host name or an IP address"},
        {"bad name.example", 365, "host name or an IP address"},
        {longName.c_str(), 365, "longer than 64"},
        {"a.example", 0, "validity"},
        {"a.example", 36501, "validity"},
    };
    // A comma or a space makes a name neither a host name nor an address. A validity of 0 or 36501
    // days is refused, while 1, 30 and 365 pass elsewhere in this file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commonName != nullptr ? c.commonName : "(null)");
        char errorText[256] = "";
        EXPECT_EQ(sslGenerateCertificate(c.commonName, c.validDays, errorText, sizeof errorText),
                  0);
        EXPECT_THAT(errorText, HasSubstr(c.reason));
    }
    // Six bytes hold five characters and the terminator, so "common name is required" is cut to "a
    // com".
    char shortText[6] = "xxxxx";
    EXPECT_EQ(sslGenerateCertificate("", 1, shortText, sizeof shortText), 0);
    EXPECT_EQ(std::string(shortText), "a com") << "cut to the buffer and terminated";
    // A null buffer with size 0 must still give the plain 0 result without writing anything.
    EXPECT_EQ(sslGenerateCertificate("", 1, nullptr, 0), 0);
    // This runs after every refused call above, so none of them may have left a file behind.
    EXPECT_THAT(FileNames(dir_.Path()), IsEmpty());
    EXPECT_EQ(sslServerCertExists(), 0);
}

// One arrangement of the installed files. exists and isSigned are the values that
// sslServerCertExists and sslSignedCertExists are expected to return for it.
struct InstalledPair {
    const char* name;
    std::string certificate;  // empty: file absent
    std::string key;
    int exists;
    int isSigned;
};

// A pair counts as installed only when both files parse as PEM and the key belongs to the
// certificate. It counts as signed only when the certificate also chains to a CA, directly or
// through an intermediate carried after it in the same file.
TEST_F(CertificateTest, InstalledPairCountsOnlyWhenBothLoadAndBelongTogether) {
    const TestPki& pki = Pki();
    const InstalledPair cases[] = {
        {"CaSigned", pki.serverCertificate, pki.serverKey, 1, 1},
        {"WithIntermediate", pki.chainedServerCertificate + pki.intermediateCertificate,
         pki.chainedServerKey, 1, 1},
        {"SelfSigned", pki.selfSignedCertificate, pki.selfSignedKey, 1, 0},
        {"ForeignKey", pki.serverCertificate, pki.strayKey, 0, 0},
        {"KeyMissing", pki.serverCertificate, "", 0, 0},
        {"CertificateMissing", "", pki.serverKey, 0, 0},
        {"CertificateNotPem", "not a certificate", pki.serverKey, 0, 0},
        {"KeyNotPem", pki.serverCertificate, "not a key", 0, 0},
    };
    for (const InstalledPair& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are cleared before every row so the previous row's files cannot satisfy this
        // one; std::filesystem::remove just returns false when a file is absent.
        std::filesystem::remove(dir_ / "SSLSERVER.CRT");
        std::filesystem::remove(dir_ / "SSLSERVER.KEY");
        if (!c.certificate.empty()) {
            WriteFile(dir_ / "SSLSERVER.CRT", c.certificate);
        }
        if (!c.key.empty()) {
            WriteFile(dir_ / "SSLSERVER.KEY", c.key);
        }
        EXPECT_EQ(sslServerCertExists(), c.exists);
        EXPECT_EQ(sslSignedCertExists(), c.isSigned);
    }
}

// Files are found whatever the case of their names. Generating overwrites them under those same
// names, keeps the key at 0600, and, being self-issued, turns the signed result from 1 to 0.
TEST_F(CertificateTest, FindsAndReplacesFilesWhateverTheirCase) {
    InstallServerFiles(Pki().serverCertificate, Pki().serverKey, "sslserver.crt", "SslServer.Key");
    EXPECT_EQ(sslServerCertExists(), 1);
    EXPECT_EQ(sslSignedCertExists(), 1);

    char errorText[256] = "";
    ASSERT_EQ(sslGenerateCertificate("renewed.example", 30, errorText, sizeof errorText), 1)
        << errorText;
    EXPECT_THAT(FileNames(dir_.Path()), UnorderedElementsAre("sslserver.crt", "SslServer.Key"));
    EXPECT_EQ(ReadCertificate(ReadFile(dir_ / "sslserver.crt").value_or("")).subjectCommonName,
              "renewed.example");
    EXPECT_EQ(FileMode(dir_ / "SslServer.Key"), 0600);
    EXPECT_EQ(sslServerCertExists(), 1);
    EXPECT_EQ(sslSignedCertExists(), 0);
}

// A generated certificate, trusted as its own anchor through a TLSCAFile relative to the data
// directory, verifies for its common name and for nothing else.
TEST_F(CertificateTest, GeneratedCertificateVerifiesForItsName) {
    char errorText[256] = "";
    ASSERT_EQ(sslGenerateCertificate("gateway.test", 30, errorText, sizeof errorText), 1)
        << errorText;
    // The setting is written before sslInitLib, and the bare file name resolves against the data
    // directory.
    WriteSettings("TLSCAFile=SSLSERVER.CRT\r\n");
    ASSERT_EQ(sslInitLib(), 1);
    const struct {
        const char* hostName;
        bool connects;
    } cases[] = {{"gateway.test", true}, {"other.test", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostName);
        AcceptResult accepted;
        // Each host name gets a fresh server; only the client's result is checked.
        LoopbackServer server(AcceptTls(accepted));
        ClientSession client(server.Port(), c.hostName);
        EXPECT_EQ(client.Get() != nullptr, c.connects) << client.Diagnostic();
        if (!c.connects) {
            EXPECT_THAT(client.Diagnostic(), HasSubstr("hostname mismatch"));
        }
    }
}

// Generating a certificate at run time serves it to the next sessions at once, while a
// session accepted with the previous one carries on.
TEST_F(CertificateTest, NewCertificateServesNewSessionsWhileOldOnesContinue) {
    InstallServerFiles(Pki().serverCertificate, Pki().serverKey);
    TrustTestCa();
    ASSERT_EQ(sslInitLib(), 1);

    AcceptResult firstAccepted;
    std::string firstReceived;
    // The first session reads "hi" and answers "ok" only after the new certificate has been
    // generated below, so the exchange runs over the session accepted with the old pair.
    LoopbackServer first(AcceptTls(firstAccepted, [&](SslSession* session) {
        firstReceived = ReceiveExactly(session, 2);
        EXPECT_EQ(sslSend(session, "ok", 2), 2);
    }));
    ClientSession client(first.Port(), "localhost");
    ASSERT_NE(client.Get(), nullptr) << client.Diagnostic();

    char errorText[256] = "";
    ASSERT_EQ(sslGenerateCertificate("renewed.example", 30, errorText, sizeof errorText), 1)
        << errorText;

    EXPECT_EQ(sslSend(client.Get(), "hi", 2), 2);
    EXPECT_EQ(ReceiveExactly(client.Get(), 2), "ok");

    AcceptResult secondAccepted;
    LoopbackServer second(AcceptTls(secondAccepted));
    // A plain TCP connection is enough to see which certificate the second server presents. No
    // sslInitLib call comes between generating and serving.
    const platform::UniqueFd fd = ConnectLoopback(second.Port());
    EXPECT_EQ(PresentedCommonName(fd.Get()), "renewed.example");

    // firstReceived is written on the server's thread, so it is read only after Join.
    client.Close();
    first.Join();
    EXPECT_EQ(firstReceived, "hi");
}

}  // namespace
}  // namespace msgrelay::testing
