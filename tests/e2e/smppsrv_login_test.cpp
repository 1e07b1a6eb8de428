// The SMPP server's door: bind responses, refused logins and their delay, what a client may do
// in each bind state, the per-account connection limit, field lengths, address restrictions and
// the masking of passwords in the logs.

#include "e2e/smppsrv_fixture.h"

namespace msgrelay::testing {
namespace {

constexpr uint32_t kBindReceiver = 0x00000001;
constexpr uint32_t kBindTransceiver = 0x00000009;
constexpr uint32_t kStatusBindFail = 13;

unsigned ThreadsOf(pid_t pid) {
    const long threads = ProcStatusNumber(pid, "Threads:");
    return threads > 0 ? static_cast<unsigned>(threads) : 0;
}

class SmppLoginTest : public SmppServerTest {};

TEST_F(SmppLoginTest, BindResponsesFollowTheClientsVersionAndSubmitBeforeBindIsNacked) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();

    auto v34 = Esme({"--system-id", "alice", "--bind", "transceiver", "--version", "0x34"});
    const auto bound34 = WaitPdu(*v34, "bind_transceiver_resp");
    ASSERT_TRUE(bound34) << Diagnostics();
    EXPECT_EQ(bound34->at("status"), "0");
    EXPECT_EQ(bound34->at("command_length"), "28");
    EXPECT_EQ(bound34->at("sc_interface_version"), "52");
    EXPECT_EQ(bound34->at("system_id"), "QorSMS");

    auto v33 = Esme({"--system-id", "alice", "--bind", "transmitter", "--version", "0x33",
                     "--submit-first"});
    const auto nack = WaitPdu(*v33, "generic_nack");
    ASSERT_TRUE(nack);
    EXPECT_EQ(nack->at("status"), "4");  // ESME_RINVBNDSTS: not logged in yet
    const auto bound33 = WaitPdu(*v33, "bind_transmitter_resp");
    ASSERT_TRUE(bound33);
    EXPECT_EQ(bound33->at("status"), "0");
    EXPECT_EQ(bound33->at("command_length"), "23");
}

TEST_F(SmppLoginTest, AWrongPasswordIsRefusedAfterTheDelayAndNoPasswordReachesTheLogs) {
    AddAccount("alice", "Pw4Mask");
    WriteServerIni();
    StartServer();

    auto good = Esme({"--system-id", "alice", "--password", "Pw4Mask"});
    ASSERT_TRUE(WaitPdu(*good, "bind_transceiver_resp"));

    const auto start = std::chrono::steady_clock::now();
    auto wrong = Esme({"--system-id", "alice", "--password", "Guess1"});
    const auto refused = WaitPdu(*wrong, "bind_transceiver_resp", 20s);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(refused) << Diagnostics();
    EXPECT_EQ(refused->at("status"), std::to_string(kStatusBindFail));
    EXPECT_EQ(refused->at("command_length"), "16");
    EXPECT_GE(waited, 5500ms);  // the first failure waits 6 seconds
    ASSERT_TRUE(WaitEvent(*wrong, "closed"));

    // Both binds were dumped (Debug is on), neither password in clear or as hex. "alice" and
    // its NUL put either password inside the second dump line, so it cannot hide at a wrap.
    const std::string smppLog = SmppDebugLog();
    EXPECT_NE(smppLog.find("received bind request"), std::string::npos) << smppLog.substr(0, 2000);
    EXPECT_NE(smppLog.find("61 6C 69 63 65 00"), std::string::npos);  // "alice" is dumped
    for (const std::string secret : {"Pw4Mask", "Guess1"}) {
        std::string hex;
        for (const char c : secret) {
            char pair[4];
            snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
            hex += pair;
        }
        hex.pop_back();
        for (const std::string& log : {smppLog, DebugLog()}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
            EXPECT_EQ(log.find(hex), std::string::npos) << hex;
        }
    }
}

// A guesser with an account of their own logs in between guesses: that ends the server-wide run
// of failures, but not the count of the account guessed at nor of the guesser's address, so
// each guess waits longer than the one before.
TEST_F(SmppLoginTest, AGuessersOwnLoginsDoNotShortenTheDelay) {
    AddAccount("alice");
    AddAccount("mallory");
    WriteServerIni();
    StartServer();
    const auto guessAfterOwnLogin = [&] {
        RawClient own(port_);
        EXPECT_TRUE(own.Send(BindPdu(kBindTransceiver, 1, "mallory", "secret")));
        const auto admitted = ReadPdus(own, 1);
        EXPECT_EQ(admitted.size(), 1u);
        EXPECT_EQ(admitted.empty() ? 1u : admitted[0].status, 0u);
        const auto start = std::chrono::steady_clock::now();
        RawClient guess(port_);
        EXPECT_TRUE(guess.Send(BindPdu(kBindTransceiver, 1, "alice", "guess")));
        const auto refused = ReadPdus(guess, 1, 30s);
        EXPECT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused.empty() ? 0u : refused[0].status, kStatusBindFail);
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_GE(guessAfterOwnLogin(), 5500ms);  // the first failure: 6 s
    EXPECT_GE(guessAfterOwnLogin(), 6500ms);  // the second: 7 s, the own login in between
}

// A guesser opening connection after connection must not park one gateway thread per guess for
// the length of its delay.
TEST_F(SmppLoginTest, RefusedLoginsWaitForTheirAnswerWithoutAThreadEach) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();
    // The port opens before start-up has started its last threads; "ready" comes after them.
    ASSERT_TRUE(gateway_->WaitForOutput("ready, pid", 20s)) << Diagnostics();
    const unsigned baseline = ThreadsOf(gateway_->Pid());
    ASSERT_GT(baseline, 0u);

    constexpr int kGuesses = 30;
    std::vector<std::unique_ptr<RawClient>> guesses;
    for (int i = 0; i < kGuesses; ++i) {
        guesses.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(guesses.back()->Send(BindPdu(kBindTransceiver, 1, "alice", "wrong")));
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string log = DebugLog();
            size_t count = 0;
            for (size_t at = log.find("invalid password"); at != std::string::npos;
                 at = log.find("invalid password", at + 1)) {
                ++count;
            }
            return count >= kGuesses;
        },
        30s))
        << Diagnostics();
    // All 30 refusals are pending now (the first is due 6 s after it came, the last 35 s after
    // it), and the connection threads that logged them are leaving. The bound leaves a slow
    // (sanitizer) build time for that and is still far below the delays: a thread parked per
    // guess would hold more than 20 of them here.
    EXPECT_TRUE(WaitFor([&] { return ThreadsOf(gateway_->Pid()) < baseline + 5; }, 10s))
        << ThreadsOf(gateway_->Pid()) << " threads, " << baseline << " before";

    // Its answer comes after 6 to 35 s, by the place its refusal took among the 30.
    const auto first = ReadPdus(*guesses.front(), 1, 45s);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].commandId, 0x80000009u);
    EXPECT_EQ(first[0].status, kStatusBindFail);
}

TEST_F(SmppLoginTest, TheBindTypeDecidesWhatAClientMayDo) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();

    RawClient receiver(port_);
    ASSERT_TRUE(receiver.Send(BindPdu(kBindReceiver, 1, "alice", "secret")));
    auto pdus = ReadPdus(receiver, 1);
    ASSERT_EQ(pdus.size(), 1u);
    ASSERT_EQ(pdus[0].status, 0u);

    ASSERT_TRUE(receiver.Send(SubmitPdu(2, "447700900002", "not allowed")));
    ASSERT_TRUE(receiver.Send(BindPdu(kBindTransceiver, 3, "alice", "secret")));
    pdus = ReadPdus(receiver, 3);
    ASSERT_EQ(pdus.size(), 3u);
    EXPECT_EQ(pdus[1].commandId, 0x80000004u);
    EXPECT_EQ(pdus[1].sequence, 2u);
    EXPECT_EQ(pdus[1].status, 4u);  // ESME_RINVBNDSTS
    EXPECT_EQ(pdus[2].commandId, 0x80000009u);
    EXPECT_EQ(pdus[2].sequence, 3u);
    EXPECT_EQ(pdus[2].status, 5u);  // ESME_RALYBND
    EXPECT_TRUE(platform::ListDirectory(SubmitQueue("alice"), "*.req").empty());
}

TEST_F(SmppLoginTest, TheConnectionLimitIsExact) {
    AddAccount("alice");
    WriteServerIni();  // SMPPServerMaxConnectionsPerUser: 4 by default
    StartServer();

    std::vector<std::unique_ptr<NodePeer>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(Esme({"--system-id", "alice"}));
    }
    int accepted = 0;
    int refused = 0;
    for (auto& client : clients) {
        const auto response = WaitPdu(*client, "bind_transceiver_resp", 20s);
        ASSERT_TRUE(response) << Diagnostics();
        accepted += response->at("status") == "0";
        refused += response->at("status") == std::to_string(kStatusBindFail);
    }
    EXPECT_EQ(accepted, 4);
    EXPECT_EQ(refused, 1);
    EXPECT_NE(DebugLog().find("SMPP Connection rejected, connection count for user alice exceeds "
                              "maximum of 4"),
              std::string::npos);

    // A slot that is given back can be taken again.
    clients.front().reset();
    ASSERT_TRUE(WaitFor([&] { return DebugLog().find("Releasing SMPP connection") != std::string::npos; }));
    auto again = Esme({"--system-id", "alice"});
    const auto response = WaitPdu(*again, "bind_transceiver_resp", 20s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->at("status"), "0");
}

// Fields longer than SMPP allows are refused, never cut down to something that passes.
TEST_F(SmppLoginTest, OverlongFieldsAreRefusedNotCut) {
    AddAccount("abcdefghijklmno");  // 15 characters, the longest system_id
    AddAccount("bob", "secret12");   // 8 characters, the longest password
    WriteServerIni();
    StartServer();

    RawClient longId(port_);
    ASSERT_TRUE(longId.Send(BindPdu(kBindTransceiver, 1, "abcdefghijklmnoX", "secret")));
    RawClient longPassword(port_);
    ASSERT_TRUE(longPassword.Send(BindPdu(kBindTransceiver, 1, "bob", "secret123")));
    for (RawClient* client : {&longId, &longPassword}) {
        const auto pdus = ReadPdus(*client, 1, 20s);
        ASSERT_EQ(pdus.size(), 1u);
        EXPECT_EQ(pdus[0].commandId, 0x80000009u);
        EXPECT_NE(pdus[0].status, 0u);
    }

    RawClient client(port_);
    ASSERT_TRUE(client.Send(BindPdu(kBindTransceiver, 1, "bob", "secret12")));
    ASSERT_EQ(ReadPdus(client, 1).at(0).status, 0u);
    ASSERT_TRUE(client.Send(SubmitPdu(2, std::string(22, '4'), "too long a number")));
    ASSERT_TRUE(client.Send(SubmitPdu(3, "447700900002", "fine")));
    const auto pdus = ReadPdus(client, 3);
    ASSERT_EQ(pdus.size(), 3u);
    EXPECT_NE(pdus[1].status, 0u);
    EXPECT_EQ(pdus[2].status, 0u);
    EXPECT_EQ(platform::ListDirectory(SubmitQueue("bob"), "*.req").size(), 1u);
}

TEST_F(SmppLoginTest, AnAccountsRestrictedAddressesAreEnforced) {
    AddAccount("alice");
    EditAccount("alice", [](SmsUserRecord& r) { snprintf(r.restrictedIPs, sizeof r.restrictedIPs, "127.0.0.2"); });
    WriteServerIni();
    StartServer();

    RawClient allowed(port_, "127.0.0.2");
    ASSERT_TRUE(allowed.Send(BindPdu(kBindTransceiver, 1, "alice", "secret")));
    RawClient other(port_, "127.0.0.1");
    ASSERT_TRUE(other.Send(BindPdu(kBindTransceiver, 1, "alice", "secret")));
    EXPECT_EQ(ReadPdus(allowed, 1).at(0).status, 0u);
    EXPECT_EQ(ReadPdus(other, 1, 20s).at(0).status, kStatusBindFail);
}

TEST_F(SmppLoginTest, TheListenerFollowsSMPPPortWithoutARestart) {
    AddAccount("alice");
    WriteServerIni();
    StartServer();
    const unsigned first = port_;
    port_ = FreeLoopbackPort();
    WriteServerIni();
    ASSERT_TRUE(WaitFor(
        [&] {
            return DebugLog().find("Closing SMPP port " + std::to_string(first) +
                                   ", opening SMPP port " + std::to_string(port_)) !=
                   std::string::npos;
        },
        30s))
        << Diagnostics();
    auto client = Esme({"--system-id", "alice"});
    const auto bound = WaitPdu(*client, "bind_transceiver_resp", 20s);
    ASSERT_TRUE(bound) << Diagnostics();
    EXPECT_EQ(bound->at("status"), "0");
}

}  // namespace
}  // namespace msgrelay::testing
