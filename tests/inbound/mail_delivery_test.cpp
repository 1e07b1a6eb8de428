// The e-mail command end to end through libcurl to a small SMTP server on loopback
// (tests/peers/smtp_sink.mjs): plain, STARTTLS with the certificate checked, and a certificate
// nobody trusts refused.
#include "inbound/inbound_test_support.h"
#include "servers/http_client/curl_util.h"
#include "support/node_peer.h"
#include "tlsshim/test_pki.h"

namespace msgrelay::inbound {
namespace {

using namespace testing;
using msgrelay::testing::NodePeer;
using msgrelay::testing::ParseFlatJson;

class MailDeliveryTest : public InboundThreadFixture {
protected:
    void SetUp() override {
        http_client::EnsureCurlInitialised();
        InboundThreadFixture::SetUp();
    }
    std::unique_ptr<NodePeer> StartSink(const std::vector<std::string>& flags) {
        auto sink = std::make_unique<NodePeer>(MSGRELAY_SMTP_PEER, flags);
        EXPECT_NE(sink->Port(), 0);
        return sink;
    }
    std::string MailSettings(const NodePeer& sink, const std::string& more = "") {
        return "AlertEMailSMTPServer=127.0.0.1\r\nAlertEMailSMTPPort=" +
               std::to_string(sink.Port()) + "\r\n2WayEMailSender=gateway@example.com\r\n" + more;
    }
    std::vector<std::map<std::string, std::string>> Mails(const NodePeer& sink) {
        std::vector<std::map<std::string, std::string>> mails;
        for (const std::string& line : sink.Lines()) {
            const auto fields = ParseFlatJson(line);
            if (fields && fields->count("event") && fields->at("event") == "mail") {
                mails.push_back(*fields);
            }
        }
        return mails;
    }
    // Mails once at least `count` reached the test: the sink's lines come through a reader
    // thread, so a mail the command finished sending can still be on its way for a moment.
    std::vector<std::map<std::string, std::string>> MailsSeen(const NodePeer& sink, size_t count) {
        msgrelay::testing::WaitFor([&] { return Mails(sink).size() >= count; },
                                   std::chrono::seconds(10));
        return Mails(sink);
    }
    // PEM files of the test PKI in the home.
    std::string WritePem(const std::string& name, const std::string& pem) {
        WriteFile(home_ / name, pem);
        return home_ / name;
    }
};

TEST_F(MailDeliveryTest, TheFirstWordIsTheAddressAndTheRestTheMail) {
    auto sink = StartSink({});
    Configure(MailSettings(*sink) + "ReceiveSMSCommand1=*@*\tmailto:@@SMSPREFIX@@\r\n");
    Drop("GW00000061.in", Message("ops@example.com Please call me\r\nBcc: evil@example.com",
                                  "+4477\r\nBcc: evil@example.com"));
    EXPECT_EQ(Pass(), 1u);
    const auto mails = MailsSeen(*sink, 1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].at("from"), "<gateway@example.com>");
    EXPECT_EQ(mails[0].at("to"), "<ops@example.com>");
    EXPECT_EQ(mails[0].at("tls"), "false");
    const std::string& data = mails[0].at("data");
    const std::string headers = data.substr(0, data.find("\r\n\r\n") + 2);
    // The sender's line break stays text inside the subject (the inbound file stored it as the
    // two characters "\r", "\n"); the text's line break is only ever body.
    EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Subject: SMS from +4477\\r\\nBcc: evil@example.com\r\n"),
              std::string::npos)
        << headers;
    EXPECT_EQ(data.substr(data.find("\r\n\r\n") + 4),
              "Please call me\r\nBcc: evil@example.com\r\n");
    EXPECT_EQ(Archived("*").size(), 0u);  // handled, not archived
}

TEST_F(MailDeliveryTest, AnInvalidAddressIsAnsweredAndNothingIsSent) {
    auto sink = StartSink({});
    Configure(MailSettings(*sink) + "ReceiveSMSCommand1=*\tmailto:@@SMSPREFIX@@\r\n");
    Drop("GW00000062.in", Message("not-an-address hello"));
    EXPECT_EQ(Pass(), 1u);
    EXPECT_TRUE(Mails(*sink).empty());
    const auto replies = Queued();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data,
              "Invalid e-mail recipient:  not-an-address.  Please specify a valid e-mail address "
              "to start the text of your message.");
}

TEST_F(MailDeliveryTest, StartTlsWithAVerifiedCertificate) {
    const auto& pki = msgrelay::testing::Pki();
    auto sink = StartSink({"--tls", WritePem("server.pem", pki.serverCertificate),
                           WritePem("server.key", pki.serverKey), "--require-tls"});
    Configure(MailSettings(*sink, "AlertEMailSMTPUseSSL=Yes\r\nTLSCAFile=" +
                                      WritePem("ca.pem", pki.caCertificate) + "\r\n") +
              "ReceiveSMSCommand1=*\tmailto:ops@example.com?subject=From%20@@SENDER@@\r\n");
    Drop("GW00000063.in", Message("over TLS"));
    EXPECT_EQ(Pass(), 1u);
    const auto mails = MailsSeen(*sink, 1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].at("tls"), "true");
    EXPECT_NE(mails[0].at("data").find("Subject: From +447700900009\r\n"), std::string::npos);
    EXPECT_NE(mails[0].at("data").find("\r\n\r\nover TLS\r\n"), std::string::npos);
}

TEST_F(MailDeliveryTest, ACertificateNobodyTrustsIsRefusedAndTheMessageRetried) {
    const auto& pki = msgrelay::testing::Pki();
    auto sink = StartSink({"--tls", WritePem("self.pem", pki.selfSignedCertificate),
                           WritePem("self.key", pki.selfSignedKey), "--require-tls"});
    Configure(MailSettings(*sink, "AlertEMailSMTPUseSSL=Yes\r\nTLSCAFile=" +
                                      WritePem("ca.pem", pki.caCertificate) + "\r\n") +
              "ReceiveSMSCommand1=*\tmailto:ops@example.com\r\n");
    const std::string path = Drop("GW00000064.in", Message("not to a stranger"));
    EXPECT_EQ(Pass(), 1u);
    EXPECT_TRUE(Mails(*sink).empty());
    EXPECT_EQ(LoadText(ReadFile(path).value_or("")).retryCount, 1u);
}

}  // namespace
}  // namespace msgrelay::inbound
