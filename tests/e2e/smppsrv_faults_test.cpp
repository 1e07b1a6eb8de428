// The SMPP server's safety: charging only what was queued and answering only what is on disk,
// silent clients, a client that never reads, throughput settings, the marker files.
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <ctime>

#include "e2e/smppsrv_fixture.h"

namespace msgrelay::testing {
namespace {

constexpr uint32_t kBindReceiver = 0x00000001;
constexpr uint32_t kBindTransmitter = 0x00000002;
constexpr uint32_t kBindTransceiver = 0x00000009;

long RssKb(pid_t pid) {
    return ProcStatusNumber(pid, "VmRSS:");
}

class SmppFaultsTest : public SmppServerTest {
protected:
    uint32_t QuotaToday(const std::string& account) const {
        return msgrelay::testing::QuotaToday(home_.Path(), account);
    }
    size_t Count(const std::string& text) const {
        const std::string log = DebugLog();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }
};

// The quota is counted for messages that were queued, never for one whose files could not be
// written; and such a submission is refused, not acknowledged.
TEST_F(SmppFaultsTest, OnlyQueuedMessagesAreCharged) {
    AddAccount("alice");
    WriteServerIni("DefaultMsgLimitPerDay=1000\r\nDefaultMsgLimitPerMonth=100000\r\n");
    StartServer();

    RawClient client(port_);
    ASSERT_TRUE(client.Send(BindPdu(kBindTransmitter, 1, "alice", "secret")));
    ASSERT_TRUE(client.Send(SubmitPdu(2, "447700900002", "first")));
    auto pdus = ReadPdus(client, 2);
    ASSERT_EQ(pdus.size(), 2u);
    ASSERT_EQ(pdus[1].status, 0u);
    ASSERT_TRUE(WaitFor([&] { return QuotaToday("alice") == 1; })) << QuotaToday("alice");

    // The account's queue directory cannot be made: a file stands in its place. The message
    // would take two segments, so a charge made before writing would show as two more.
    std::filesystem::rename(SubmitQueue("alice"), home_ / "Q/.alice.aside");
    WriteFile(home_ / "Q/alice", "in the way");
    ASSERT_TRUE(client.Send(SubmitPdu(3, "447700900002", std::string(200, 'x'))));
    pdus = ReadPdus(client, 3, 20s);
    ASSERT_EQ(pdus.size(), 3u);
    EXPECT_NE(pdus[2].status, 0u);
    std::filesystem::remove(home_ / "Q/alice");

    ASSERT_TRUE(client.Send(SubmitPdu(4, "447700900002", "second")));
    pdus = ReadPdus(client, 4);
    ASSERT_EQ(pdus.size(), 4u);
    EXPECT_EQ(pdus[3].status, 0u);
    ASSERT_TRUE(WaitFor([&] { return QuotaToday("alice") >= 2; })) << Diagnostics();
    EXPECT_EQ(QuotaToday("alice"), 2u);
}

// Every submission the client saw acknowledged is on disk, even when the gateway is killed in
// the middle of a stream of them.
TEST_F(SmppFaultsTest, AKillAfterTheResponseNeverLosesTheMessage) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();
    auto client = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "5000",
                        "--window", "100"});
    ASSERT_TRUE(WaitFor([&] { return client->LineCount() > 500; }, 60s)) << Diagnostics();
    gateway_->Signal(SIGKILL);
    ASSERT_TRUE(gateway_->WaitExit());
    gateway_.reset();

    size_t acknowledged = 0;
    for (const std::string& line : client->Lines()) {
        const auto fields = ParseFlatJson(line);
        if (!IsPdu(line, "submit_sm_resp") || fields->at("status") != "0") {
            continue;
        }
        ++acknowledged;
        EXPECT_TRUE(Exists(SubmitQueue("alice") + fields->at("message_id") + ".req"))
            << fields->at("message_id");
    }
    EXPECT_GT(acknowledged, 400u);
}

// A client that goes silent (an idle one, or a host that vanished and left the connection
// half open) is closed after SMPPServerEnquireLink seconds, whatever it was bound as.
TEST_F(SmppFaultsTest, SilentClientsAreClosed) {
    AddAccount("alice");
    WriteServerIni("SMPPServerEnquireLink=2\r\n");
    StartServer();
    for (const uint32_t bind : {kBindTransmitter, kBindReceiver, kBindTransceiver}) {
        RawClient client(port_);
        ASSERT_TRUE(client.Send(BindPdu(bind, 1, "alice", "secret")));
        ASSERT_EQ(ReadPdus(client, 1).at(0).status, 0u);
        client.ReadToClose(20s);
        EXPECT_TRUE(client.Closed()) << std::hex << bind;
    }
    EXPECT_EQ(Count("Closing inactive connection"), 3u);
}

// A quiet client is asked with an enquire_link after SMPPServerKeepAlive seconds. One that never
// answers is closed after [SMPP] CommandTimeout, by that and not by the silence limit, and its
// connection slot is free again; one that answers stays bound past the SMPPServerEnquireLink
// silence that would otherwise close it.
TEST_F(SmppFaultsTest, QuietClientsAreAskedWithEnquireLink) {
    constexpr uint32_t kEnquireLink = 0x00000015;
    constexpr uint32_t kEnquireLinkResp = 0x80000015;
    AddAccount("alice");
    WriteServerIni(
        "SMPPServerKeepAlive=1\r\nSMPPServerEnquireLink=5\r\n"
        "SMPPServerMaxConnectionsPerUser=1\r\n",
        {}, "[SMPP]\r\nCommandTimeout=2\r\n");
    StartServer();

    {
        RawClient silent(port_);
        ASSERT_TRUE(silent.Send(BindPdu(kBindReceiver, 1, "alice", "secret")));
        const auto pdus = ReadPdus(silent, 2);
        ASSERT_EQ(pdus.size(), 2u);
        ASSERT_EQ(pdus[0].status, 0u);
        EXPECT_EQ(pdus[1].commandId, kEnquireLink);
        silent.ReadToClose(20s);
        EXPECT_TRUE(silent.Closed());
    }
    EXPECT_EQ(Count("Closing connection, no answer to enquire_link"), 1u) << Diagnostics();
    EXPECT_EQ(Count("Closing inactive connection"), 0u);

    // The one connection alice may have is free again.
    RawClient answering(port_);
    ASSERT_TRUE(answering.Send(BindPdu(kBindTransceiver, 1, "alice", "secret")));
    ASSERT_EQ(ReadPdus(answering, 1).at(0).status, 0u);
    size_t handled = 1;
    unsigned answered = 0;
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until && !answering.Closed()) {
        const auto pdus = SplitPdus(answering.ReadUntil(
            [&](const std::string& bytes) { return SplitPdus(bytes).size() > handled; }, 1s));
        for (; handled < pdus.size(); ++handled) {
            if (pdus[handled].commandId == kEnquireLink) {
                ASSERT_TRUE(answering.Send(Pdu(kEnquireLinkResp, pdus[handled].sequence, "")));
                ++answered;
            }
        }
    }
    ASSERT_FALSE(answering.Closed()) << Diagnostics();
    EXPECT_GE(answered, 2u);
    ASSERT_TRUE(answering.Send(SubmitPdu(2, "447700900002", "still here")));
    const auto submitResp = [](const RawPdu& pdu) { return pdu.commandId == 0x80000004u; };
    const auto pdus = SplitPdus(answering.ReadUntil([&](const std::string& bytes) {
        const auto all = SplitPdus(bytes);
        return std::any_of(all.begin(), all.end(), submitResp);
    }));
    const auto response = std::find_if(pdus.begin(), pdus.end(), submitResp);
    ASSERT_NE(response, pdus.end()) << Diagnostics();
    EXPECT_EQ(response->status, 0u);
    EXPECT_EQ(Count("Closing connection, no answer to enquire_link"), 1u);
}

// A client that sends and never reads: the server's answers fill the socket, the send stalls
// and gives up, and the connection ends; nothing piles up in the server meanwhile.
TEST_F(SmppFaultsTest, AClientThatNeverReadsIsDroppedAndCostsNoMemory) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();
    const long rssBefore = RssKb(gateway_->Pid());

    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 4096;
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port_));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd.Get(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    const std::string bind = BindPdu(kBindTransmitter, 1, "alice", "secret");
    ASSERT_EQ(send(fd.Get(), bind.data(), bind.size(), MSG_NOSIGNAL), ssize_t(bind.size()));
    char response[64];
    ASSERT_GT(recv(fd.Get(), response, sizeof response, 0), 0);

    // From here on the client only writes, until the gateway lets it go (bounded in time).
    const auto until = std::chrono::steady_clock::now() + 120s;
    uint32_t sequence = 2;
    bool released = false;
    std::string pending;
    while (!released && std::chrono::steady_clock::now() < until) {
        if (pending.empty()) {
            pending = SubmitPdu(sequence++, "447700900002", "unread");
        }
        const ssize_t sent =
            send(fd.Get(), pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            pending.erase(0, static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;  // the gateway closed the connection
        }
        pollfd entry{fd.Get(), POLLOUT, 0};
        poll(&entry, 1, 200);
        released = DebugLog().find("Releasing SMPP connection") != std::string::npos;
    }
    ASSERT_TRUE(WaitFor([&] { return DebugLog().find("Releasing SMPP connection") != std::string::npos; },
                        30s))
        << Diagnostics();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under a sanitizer the allocator keeps freed memory in quarantine and the shadow grows
    // with every allocation, so the resident size says nothing about what the server holds.
    EXPECT_LT(RssKb(gateway_->Pid()) - rssBefore, 64 * 1024);
#endif
}

TEST_F(SmppFaultsTest, AThroughputOfNoMessagesMeansNoPacing) {
    AddAccount("alice");
    EditAccount("alice", [](SmsUserRecord& r) { snprintf(r.throttleSpeed, sizeof r.throttleSpeed, "0/5"); });
    WriteServerIni();
    StartServer();
    auto client = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "20",
                        "--summary"});
    const auto summary = WaitEvent(*client, "submitted", 30s);
    ASSERT_TRUE(summary) << Diagnostics();
    EXPECT_EQ(summary->at("ok"), "20");
}

TEST_F(SmppFaultsTest, AThroughputPacesTheAccountsSubmissions) {
    AddAccount("alice");
    // Two messages a second, at most two connections.
    EditAccount("alice", [](SmsUserRecord& r) { snprintf(r.throttleSpeed, sizeof r.throttleSpeed, "2/1/2"); });
    WriteServerIni();
    StartServer();
    const auto start = std::chrono::steady_clock::now();
    auto client = Esme({"--system-id", "alice", "--bind", "transmitter", "--submit", "6",
                        "--summary"});
    const auto summary = WaitEvent(*client, "submitted", 30s);
    ASSERT_TRUE(summary) << Diagnostics();
    EXPECT_EQ(summary->at("ok"), "6");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);  // 5 gaps of 500 ms

    auto second = Esme({"--system-id", "alice"});
    ASSERT_EQ(WaitPdu(*second, "bind_transceiver_resp")->at("status"), "0");
    auto third = Esme({"--system-id", "alice"});
    ASSERT_EQ(WaitPdu(*third, "bind_transceiver_resp", 20s)->at("status"), "13");
}

// A marker counts while its connection holds its lock; one left behind by a gateway that died
// is removed at start-up even though nothing could tell it apart by its presence.
TEST_F(SmppFaultsTest, MarkerFilesShowTheBoundClients) {
    AddAccount("alice");
    const std::string markers = home_ / "SMPPData/ActiveUsers/";
    WriteFile(markers + "10.9.9.9-4000-S-ghost.FLG", "");
    WriteServerIni();
    StartServer();
    auto client = Esme({"--system-id", "alice"});
    ASSERT_EQ(WaitPdu(*client, "bind_transceiver_resp")->at("status"), "0");

    std::vector<std::string> held;
    ASSERT_TRUE(WaitFor([&] {
        held = platform::ListDirectory(markers, "*.FLG");
        return held.size() == 1;
    })) << held.size();
    EXPECT_NE(held[0].find("127.0.0.1-"), std::string::npos);
    EXPECT_NE(held[0].find("-T-alice.FLG"), std::string::npos);
    EXPECT_TRUE(platform::IsLockHeld(markers + held[0]));

    client.reset();
    EXPECT_TRUE(WaitFor([&] { return platform::ListDirectory(markers, "*.FLG").empty(); }));
}

}  // namespace
}  // namespace msgrelay::testing
