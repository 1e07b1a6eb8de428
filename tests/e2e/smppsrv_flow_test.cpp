// Messages through the SMPP server: a client's submit_sm becomes a queue file named by its
// message_id and reaches a node-smpp SMSC over an SMPP route (SMPP in, SMPP out), the SMSC's
// receipt comes back to the client as deliver_sm; messages queued for an account reach its
// bound receiver, one at a time or windowed; windowed submits; the same over TLS.
#include "e2e/smppsrv_fixture.h"
#include "tlsshim/test_pki.h"

namespace msgrelay::testing {
namespace {

class SmppFlowTest : public SmppServerTest {
protected:
    // A file in the account's queue, as inbound processing writes one for the account.
    std::string QueueInbound(const std::string& account, const std::string& name,
                             const std::string& text) {
        return QueueForAccount(account, name,
                               "[SMS]\r\nModemName=SMPP - 127.0.0.1:1\r\nSender=+447700900009\r\n"
                               "PhoneNumber=12345\r\nData=" + text + "\r\nRouteToLocalUser=" +
                                   account + "\r\n");
    }
};

// The whole way of a receipt, with inbound processing on as a gateway that takes receipts runs:
// the SMSC sends it to the route's receiver, which resolves the SMSC's id to the gateway's and,
// as the submitting account receives messages, writes it into that account's queue; the SMPP
// server delivers it from there to the client that is still bound.
TEST_F(SmppFlowTest, ASubmissionReachesTheSmscAndItsReceiptComesBackToTheClient) {
    NodePeer smsc(MSGRELAY_SMSC_PEER, {"--receipt"});
    ASSERT_NE(smsc.Port(), 0);
    const std::string route = SmppRouteId(smsc);
    AddAccount("alice");
    EditAccount("alice", [](SmsUserRecord& record) { record.receiveMessages = 1; });
    WriteServerIni("ReceiveSMS=Yes\r\n", {route}, SmppRouteSection(route));
    StartServer();

    auto client = Esme({"--system-id", "alice", "--submit", "1"});
    const auto response = WaitPdu(*client, "submit_sm_resp", 20s);
    ASSERT_TRUE(response) << Diagnostics();
    ASSERT_EQ(response->at("status"), "0");
    const std::string id = response->at("message_id");
    ASSERT_FALSE(id.empty());

    const auto submitted = smsc.WaitForLine(
        [](const std::string& l) { return IsPdu(l, "submit_sm"); }, 30s);
    ASSERT_TRUE(submitted) << Diagnostics();
    const auto fields = ParseFlatJson(*submitted);
    EXPECT_EQ(fields->at("short_message"), "message 1");
    EXPECT_EQ(fields->at("destination_addr"), "447700900002");

    const auto deliver = WaitPdu(*client, "deliver_sm", 60s);
    ASSERT_TRUE(deliver) << Diagnostics();
    EXPECT_EQ(deliver->at("esm_class"), "4");
    EXPECT_EQ(deliver->at("receipted_message_id"), id);
    EXPECT_EQ(deliver->at("message_state"), "2");  // delivered
    EXPECT_EQ(deliver->at("short_message").rfind("id:" + id + " ", 0), 0u)
        << deliver->at("short_message");
    // It went to alice, and nothing is left behind in her queue or the inbound directory.
    EXPECT_TRUE(WaitFor([&] { return OutLog().find("OK -- LocalUser:alice") != std::string::npos; }))
        << OutLog();
    EXPECT_TRUE(WaitFor([&] {
        return platform::ListDirectory(AccountQueue("alice"), "*.req").empty() &&
               platform::ListDirectory(home_ / "SMS-IN/", "*.rec").empty() &&
               platform::ListDirectory(home_ / "SMS-IN/", "*.rct").empty();
    })) << Diagnostics();
}

// The set-up an operator follows: the account is made with the command line and marked as
// receiving with it, on a gateway already running (no hand-made marker, which start-up would
// remove again). A message the SMSC refuses for good brings the gateway's own failure receipt,
// and it reaches the bound client.
TEST_F(SmppFlowTest, AnAccountMarkedReceivingOnTheCommandLineGetsItsFailureReceipts) {
    NodePeer smsc(MSGRELAY_SMSC_PEER, {"--status-for", "447700900002=0x0B"});
    ASSERT_NE(smsc.Port(), 0);
    const std::string route = SmppRouteId(smsc);
    AddAccount("alice");
    WriteServerIni("ReceiveSMS=Yes\r\n", {route}, SmppRouteSection(route));
    StartServer();

    const CliResult set = RunMsgrelay(home_.Path(), {"user", "set", "ALICE", "--receive"});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out, "changed account alice\n");
    const CliResult listed = RunMsgrelay(home_.Path(), {"user", "list"});
    // NAME SMPP WEB ADMIN RECEIVES
    EXPECT_NE(listed.out.find("\nalice" + std::string(25, ' ') + " yes   no    no     yes\n"),
              std::string::npos)
        << listed.out;

    auto client = Esme({"--system-id", "alice", "--submit", "1"});
    const auto response = WaitPdu(*client, "submit_sm_resp", 20s);
    ASSERT_TRUE(response) << Diagnostics();
    ASSERT_EQ(response->at("status"), "0");
    const std::string id = response->at("message_id");
    const auto deliver = WaitPdu(*client, "deliver_sm", 60s);
    ASSERT_TRUE(deliver) << Diagnostics();
    EXPECT_EQ(deliver->at("esm_class"), "4");
    EXPECT_EQ(deliver->at("receipted_message_id"), id);
    EXPECT_NE(deliver->at("short_message").find(" stat:REJECTD err:00B"), std::string::npos)
        << deliver->at("short_message");
    EXPECT_EQ(DebugLog().find("No account takes the receipt"), std::string::npos);
}

TEST_F(SmppFlowTest, AMessageForTheAccountReachesItsReceiverAndAThrottledOneStaysQueued) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();
    const std::string file = QueueInbound("alice", "IN000001.req", "hello alice");

    {
        auto throttled = Esme({"--system-id", "alice", "--bind", "receiver",
                               "--deliver-status", "0x58"});
        const auto deliver = WaitPdu(*throttled, "deliver_sm", 20s);
        ASSERT_TRUE(deliver) << Diagnostics();
        EXPECT_EQ(deliver->at("short_message"), "hello alice");
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(file).value_or("").find("RetryCount=1\r\n") != std::string::npos;
        })) << ReadFile(file).value_or("(gone)");
        EXPECT_NE(ReadFile(file)->find("Data=hello alice\r\n"), std::string::npos);
    }

    auto receiver = Esme({"--system-id", "alice", "--bind", "receiver"});
    ASSERT_TRUE(WaitPdu(*receiver, "deliver_sm", 60s)) << Diagnostics();
    EXPECT_TRUE(WaitFor([&] { return !Exists(file); }));
}

// A deliver_sm body over the 254 octets of sm_length goes as message_payload.
TEST_F(SmppFlowTest, ALongMessageGoesAsMessagePayload) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();
    std::string text;
    for (int i = 0; text.size() < 300; ++i) {
        text += "part " + std::to_string(i) + " ";
    }
    QueueInbound("alice", "LONG0001.req", text);

    auto receiver = Esme({"--system-id", "alice", "--bind", "receiver"});
    const auto deliver = WaitPdu(*receiver, "deliver_sm", 20s);
    ASSERT_TRUE(deliver) << Diagnostics();
    EXPECT_EQ(deliver->at("short_message"), "");
    ASSERT_TRUE(deliver->count("message_payload"));
    EXPECT_EQ(deliver->at("message_payload"), text);
}

TEST_F(SmppFlowTest, WindowedSubmitsAreAllAcknowledgedAndNoneIsLost) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();

    auto client = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "1000",
                        "--window", "100", "--summary"});
    const auto summary = WaitEvent(*client, "submitted", 120s);
    ASSERT_TRUE(summary) << Diagnostics();
    EXPECT_EQ(summary->at("answered"), "1000");
    EXPECT_EQ(summary->at("ok"), "1000");
    EXPECT_EQ(summary->at("ids"), "1000");
    EXPECT_EQ(platform::ListDirectory(SubmitQueue("alice"), "*.req").size(), 1000u);
}

// With an accounting service, each submission is first put to it for the account: a refusal
// gets the status the service names and queues nothing; an accepted message is asked about for
// all its segments, and each of its files is reported with its name, the last one being the
// message_id the client got.
TEST_F(SmppFlowTest, TheAccountingServiceDecidesEachSubmissionAndHearsOfEachFile) {
    const std::string peers = std::filesystem::path(MSGRELAY_ESME_PEER).parent_path().string();
    NodePeer accounting(peers + "/accounting_service.mjs",
                        {"--reply-if",
                         "447700900901=SMPPErrorCode=0x45\\r\\nRejectMessage=No funds left",
                         "--reply", "PreAuth=Allow"});
    ASSERT_NE(accounting.Port(), 0);
    AddAccount("alice");
    WriteServerIni("SMSAccountingURL=http://127.0.0.1:" + std::to_string(accounting.Port()) +
                   "/acct\r\n");
    StartServer();

    RawClient client(port_);
    ASSERT_TRUE(client.Send(BindPdu(0x00000002, 1, "alice", "secret")));
    ASSERT_TRUE(client.Send(SubmitPdu(2, "447700900901", "no")));
    auto pdus = ReadPdus(client, 2);
    ASSERT_EQ(pdus.size(), 2u) << Diagnostics();
    EXPECT_EQ(pdus[1].status, 0x45u);
    EXPECT_TRUE(platform::ListDirectory(SubmitQueue("alice"), "*.req").empty());

    // Two segments.
    ASSERT_TRUE(client.Send(SubmitPdu(3, "447700900902", std::string(200, 'y'))));
    pdus = ReadPdus(client, 3);
    ASSERT_EQ(pdus.size(), 3u) << Diagnostics();
    ASSERT_EQ(pdus[2].status, 0u);
    const std::string id = pdus[2].body.c_str();
    ASSERT_TRUE(WaitFor([&] { return accounting.Lines().size() >= 4; })) << Diagnostics();
    const std::vector<std::string> asked = accounting.Lines();
    ASSERT_EQ(asked.size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(asked[i].find("PreAuth=Yes&Type=SMSSend&From=alice"), std::string::npos)
            << asked[i];
    }
    EXPECT_NE(asked[0].find("To=%2B447700900901&MsgCount=1&"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("To=%2B447700900902&MsgCount=2&"), std::string::npos) << asked[1];
    const std::vector<std::string> files = platform::ListDirectory(SubmitQueue("alice"), "*.req");
    ASSERT_EQ(files.size(), 2u);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(asked[i].find("PreAuth"), std::string::npos) << asked[i];
        EXPECT_NE(asked[i].find("Type=SMSSend&From=alice&To=%2B447700900902&"), std::string::npos)
            << asked[i];
    }
    // A segment file's name holds the recipient, "+" included; the query escapes it.
    const auto idItem = [](std::string name) {
        for (size_t at = name.find('+'); at != std::string::npos; at = name.find('+', at)) {
            name.replace(at, 1, "%2B");
        }
        return "MessageID=" + name + "&";
    };
    for (const std::string& file : files) {
        const std::string item = idItem(file.substr(0, file.rfind('.')));
        EXPECT_TRUE(asked[2].find(item) != std::string::npos ||
                    asked[3].find(item) != std::string::npos)
            << item;
    }
    EXPECT_NE(asked[3].find(idItem(id)), std::string::npos) << id << "\n" << asked[3];
}

TEST_F(SmppFlowTest, AWindowedReceiverGetsEveryQueuedMessageAnsweredOutOfOrder) {
    AddAccount("alice");
    WriteServerIni("SMPPServerAsyncWindowSize=10\r\n");
    StartServer();
    for (int i = 0; i < 50; ++i) {
        char name[32];
        snprintf(name, sizeof name, "WIN%05d.req", i);
        QueueInbound("alice", name, "windowed " + std::to_string(i));
    }
    auto receiver = Esme({"--system-id", "alice", "--bind", "receiver", "--hold", "10"});
    ASSERT_TRUE(WaitFor([&] { return platform::ListDirectory(AccountQueue("alice"), "*.req").empty(); },
                        60s))
        << Diagnostics();
    // The client's lines reach the test through a reader thread: the last ones can come a
    // moment after their files are gone.
    const auto delivers = [&] {
        size_t count = 0;
        for (const std::string& line : receiver->Lines()) {
            count += IsPdu(line, "deliver_sm");
        }
        return count;
    };
    EXPECT_TRUE(WaitFor([&] { return delivers() >= 50u; }, 10s));
    EXPECT_EQ(delivers(), 50u);
    EXPECT_NE(DebugLog().find("Depth 10"), std::string::npos);  // the window was used
}

TEST_F(SmppFlowTest, TheSameOverTls) {
    WriteFile(home_ / "SSLSERVER.CRT", Pki().serverCertificate);
    WriteFile(home_ / "SSLSERVER.KEY", Pki().serverKey);
    chmod((home_ / "SSLSERVER.KEY").c_str(), 0600);
    const unsigned tlsPort = FreeLoopbackPort();
    AddAccount("alice");
    WriteServerIni("SMPPPortSSL=" + std::to_string(tlsPort) + "\r\n");
    StartServer();
    ASSERT_TRUE(gateway_->WaitForOutput("listening for SMPP over TLS on port " +
                                        std::to_string(tlsPort), 20s))
        << Diagnostics();
    QueueInbound("alice", "TLS00001.req", "over tls");

    auto client = Esme({"--tls", "--system-id", "alice", "--submit", "20", "--window", "5",
                        "--summary"},
                       tlsPort);
    const auto bound = WaitPdu(*client, "bind_transceiver_resp", 20s);
    ASSERT_TRUE(bound) << Diagnostics();
    EXPECT_EQ(bound->at("status"), "0");
    const auto summary = WaitEvent(*client, "submitted", 60s);
    ASSERT_TRUE(summary) << Diagnostics();
    EXPECT_EQ(summary->at("ok"), "20");
    const auto deliver = WaitPdu(*client, "deliver_sm", 20s);
    ASSERT_TRUE(deliver);
    EXPECT_EQ(deliver->at("short_message"), "over tls");
    EXPECT_EQ(platform::ListDirectory(SubmitQueue("alice"), "*.req").size(), 20u);
}

}  // namespace
}  // namespace msgrelay::testing
