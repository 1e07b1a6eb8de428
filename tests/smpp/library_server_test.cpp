// libpdulink.so's server calls against an independent SMPP client: node-smpp run by
// tests/peers/esme.mjs. A small harness plays the gateway's SMPP server thread with the exported
// calls only: accept one connection, wait for the login, accept or reject it, then yield on the
// link; the client's JSON lines show what it decoded from our bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "smpp/pdulink.h"
#include "support/node_peer.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using msgrelay::testing::NodePeer;
using msgrelay::testing::ParseFlatJson;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;
using msgrelay::testing::WaitFor;
using msgrelay::testing::WriteFile;
using Fields = std::map<std::string, std::string>;

// One message as the receive callback saw it. Only the fields the tests check are kept, copied
// into owned strings because the library's pointers are not held onto.
struct Submission {
    std::string clientName, source, destination, message;
    unsigned flags = 0;
};

// RecordSubmission runs on the server thread while the test thread reads `submissions`, so both
// sides take this lock.
std::mutex submissionsMutex;
std::vector<Submission> submissions;  // guarded by submissionsMutex

// Receive callback installed by SetUp. It ignores the unnamed arguments and returns 0 for every
// message. The id it writes counts the stored submissions, so the first message of a test gets
// "S1", which the submit test expects back as the submit_sm_resp message_id.
int RecordSubmission(const char*, const char* clientName, const char* source,
                     const char* destination, int, int, const char*, const char* message,
                     unsigned flags, int, const char*, char* messageIdOut, const char*) {
    std::lock_guard lock(submissionsMutex);
    submissions.push_back({clientName, source, destination, message, flags});
    // The count is taken after push_back, so numbering starts at 1, and the write is bounded by
    // the library's message-id buffer size.
    std::snprintf(messageIdOut, PDULINK_MESSAGE_ID_SIZE, "S%zu", submissions.size());
    return 0;
}

// The gateway's side of one client connection, on its own thread.
class ServerHarness {
public:
    // `whileBound` runs on the server thread once the login was accepted, before the yields.
    explicit ServerHarness(std::function<void(int)> whileBound = {})
        : whileBound_(std::move(whileBound)) {
        // The address is zero-initialised, so the bind asks for port 0; the kernel picks a free
        // loopback port, and getsockname below reads it back.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // On any failure the test is marked failed and the constructor returns early: `port_`
        // stays 0 and no thread is started, so the destructor has nothing to join.
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "listen: " << std::strerror(errno);
            return;
        }
        port_ = ntohs(address.sin_port);
        // The thread starts only after `port_` is set, so Port() is valid as soon as the
        // constructor returns.
        thread_ = std::thread([this] { Serve(); });
    }
    // Order matters: `stop_` ends both loops in Serve, shutdown ends a pending accept4, and the
    // listener is closed only after the join, so its descriptor number cannot be reused while
    // Serve may still use it.
    ~ServerHarness() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listener_);
    }

    uint16_t Port() const { return port_; }
    bool LoggedIn() const { return loggedIn_; }
    std::string SystemId() const {
        std::lock_guard lock(mutex_);
        return systemId_;
    }

private:
    // Serves exactly one connection. The login loop retries passes that saw no login and loops
    // again after a rejection, so a client could try once more on the same socket. The yield loop
    // then services the bound link.
    void Serve() {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        char systemId[PDULINK_SYSTEM_ID_SIZE] = "";
        char password[PDULINK_PASSWORD_SIZE] = "";
        unsigned sequence = 0;
        unsigned commandId = 0;
        unsigned char version = 0;
        while (!stop_ && !loggedIn_) {
            // A result of 0 means no login arrived in this pass; the loop tries again until a
            // login is accepted or `stop_` is set.
            if (SMPPServerWaitForLogin(fd, nullptr, 1, systemId, password, &sequence, &commandId,
                                       &version) == 0) {
                continue;
            }
            {
                // The system id is stored even for a rejected login. The lock is needed because
                // SystemId() reads it from the test thread.
                std::lock_guard lock(mutex_);
                systemId_ = systemId;
            }
            // Only "secret" is accepted. RejectedLoginGetsBindFailed sends "wrong" and expects
            // status 13 in a 16-byte, header-only response.
            if (std::strcmp(password, "secret") != 0) {
                SMPPServerRejectLogin(fd, nullptr, sequence, commandId);
                continue;
            }
            // The client's interface version is handed back. The first test shows 0x34 yields a
            // 28-byte response carrying sc_interface_version and 0x33 a 23-byte one without it.
            SMPPServerAcceptLogin(fd, nullptr, sequence, commandId, version);
            loggedIn_ = true;
        }
        // `whileBound_` runs before the first yield, so PDUs it queues go out before the link is
        // serviced. Their responses are read only by the yields that follow.
        if (loggedIn_ && whileBound_) {
            whileBound_(fd);
        }
        int linkError = 0;
        // With `stop_` unset this loop is reached only after an accepted login. Each yield names
        // the client "client", which is the clientName RecordSubmission records. A non-zero link
        // error, such as the client going away, ends the loop.
        while (!stop_ && linkError == 0) {
            SMPPServerYield(fd, nullptr, 1, "client", &linkError);
        }
        close(fd);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::function<void(int)> whileBound_;
    // Written by the destructor and read by the server thread, hence atomic. `loggedIn_` is atomic
    // for the same reason, since LoggedIn() reads it from the test thread.
    std::atomic<bool> stop_{false};
    std::atomic<bool> loggedIn_{false};
    mutable std::mutex mutex_;
    std::string systemId_;  // guarded by mutex_
    std::thread thread_;
};

// Each test gets a temporary home named by MSGRELAY_HOME, holding the INI file written in SetUp.
// `client_` is declared last, so it is destroyed before the environment and directory it may use.
class LibraryServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(home_ / "SMSGW.INI", "[SMSGW]\r\nDebug=No\r\n[SMPP]\r\nCommandTimeout=10\r\n");
        {
            std::lock_guard lock(submissionsMutex);
            // `submissions` is global, so what a previous test recorded is cleared here.
            submissions.clear();
        }
        SMPPServerSetReceiveMessageCallback(RecordSubmission);
    }
    void TearDown() override { SMPPServerSetReceiveMessageCallback(nullptr); }

    // The listener's port is put in front of the test's own arguments. ASSERT_NE returns only from
    // this helper, so a failed start still lets the test continue to its own checks.
    void StartClient(const ServerHarness& server, std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", std::to_string(server.Port())});
        client_.emplace(MSGRELAY_ESME_PEER, args);
        ASSERT_NE(client_->Port(), 0);
    }

    // The first line of the client about a PDU named `pdu` that also holds `text`.
    std::optional<Fields> ClientSaw(const std::string& pdu, const std::string& text = "") {
        // Matching is on the raw JSON text. An empty `text` matches every line, because find("")
        // returns 0, so only the PDU name then decides.
        const std::string wanted = "\"pdu\":\"" + pdu + "\"";
        auto line = client_->WaitForLine([&](const std::string& l) {
            return l.find(wanted) != std::string::npos && l.find(text) != std::string::npos;
        });
        if (!line) {
            return std::nullopt;
        }
        // Every value comes back as a string in a flat map, so the tests compare numbers as text,
        // e.g. "28".
        return ParseFlatJson(*line);
    }

    TempDir home_;
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    std::optional<NodePeer> client_;
};

TEST_F(LibraryServerTest, BindResponseSizeFollowsTheClientsInterfaceVersion) {
    struct Case {
        const char* version;
        const char* length;
        bool carriesVersionTlv;
    };
    // A fresh server and client for each version. `client_.reset()` at the end of the body stops
    // the client before that iteration's server is destroyed.
    for (const Case c : {Case{"0x34", "28", true}, Case{"0x33", "23", false}}) {
        SCOPED_TRACE(c.version);
        ServerHarness server;
        StartClient(server, {"--bind", "transceiver", "--version", c.version});
        auto response = ClientSaw("bind_transceiver_resp");
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ((*response)["status"], "0");
        EXPECT_EQ((*response)["command_length"], c.length);
        // "QorSMS" comes from the library's accept call; the harness never supplies a system id.
        EXPECT_EQ((*response)["system_id"], "QorSMS");
        EXPECT_EQ(response->count("sc_interface_version") != 0, c.carriesVersionTlv);
        client_.reset();
    }
}

TEST_F(LibraryServerTest, RejectedLoginGetsBindFailed) {
    ServerHarness server;
    StartClient(server, {"--bind", "transmitter", "--password", "wrong"});
    auto response = ClientSaw("bind_transmitter_resp");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ((*response)["status"], "13");  // ESME_RBINDFAIL
    // 16 bytes is the bare header: the rejection carries no body.
    EXPECT_EQ((*response)["command_length"], "16");
    EXPECT_FALSE(server.LoggedIn());
}

TEST_F(LibraryServerTest, SubmitBeforeBindIsRefusedAndTheBindStillWorks) {
    ServerHarness server;
    // `--submit-first` makes the client send a submit_sm before binding, so the test sees a
    // generic_nack first and then a normal bind and submit.
    StartClient(server, {"--submit-first", "--bind", "transceiver", "--submit", "1"});
    auto nack = ClientSaw("generic_nack");
    ASSERT_TRUE(nack.has_value());
    EXPECT_EQ((*nack)["status"], "4");  // ESME_RINVBNDSTS
    auto bound = ClientSaw("bind_transceiver_resp");
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ((*bound)["status"], "0");
    auto answer = ClientSaw("submit_sm_resp");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["status"], "0");
    // "S1" shows the refused submit never reached RecordSubmission; otherwise this id would be
    // "S2".
    EXPECT_EQ((*answer)["message_id"], "S1");
    std::lock_guard lock(submissionsMutex);
    ASSERT_EQ(submissions.size(), 1u);  // the refused one never reached the gateway
    EXPECT_EQ(submissions[0].clientName, "client");
    EXPECT_EQ(submissions[0].source, "+447700900001");
    EXPECT_EQ(submissions[0].message, "message 1");
    // Only the receipt bit is checked; other flag bits are not.
    EXPECT_EQ(submissions[0].flags & PDULINK_FLAG_RECEIPT, PDULINK_FLAG_RECEIPT);
}

TEST_F(LibraryServerTest, ReceiverOnlyClientCannotSubmit) {
    ServerHarness server;
    // The bind is accepted, but the submit sent over a receiver bind is refused with status 4 and
    // never reaches the callback.
    StartClient(server, {"--bind", "receiver", "--submit", "1"});
    auto answer = ClientSaw("submit_sm_resp");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["status"], "4");  // ESME_RINVBNDSTS
    std::lock_guard lock(submissionsMutex);
    EXPECT_TRUE(submissions.empty());
}

TEST_F(LibraryServerTest, WindowedDeliversAnsweredOutOfOrderAllComplete) {
    constexpr int kWindow = 4;
    // One record per deliver, filled in as its response is handled. `records` is declared before
    // `server`, so it outlives the server thread, which is joined when `server` is destroyed.
    std::vector<SmppPendingDeliver> records(kWindow);
    std::atomic<int> sendResults{0};
    ServerHarness server([&](int fd) {
        for (int i = 0; i < kWindow; ++i) {
            const std::string text = "deliver " + std::to_string(i);
            if (SMPPServerSubmitMessageNew(fd, nullptr, "client", "+447700900005", "447700900006",
                                           0, 0, "", text.c_str(), 0, 0, "", "", "",
                                           &records[i]) == 0) {
                ++sendResults;
            }
        }
    });
    StartClient(server, {"--bind", "receiver", "--hold", std::to_string(kWindow)});
    for (int i = 0; i < kWindow; ++i) {
        const std::string text = "deliver " + std::to_string(i);
        auto deliver = ClientSaw("deliver_sm", "\"short_message\":\"" + text + "\"");
        ASSERT_TRUE(deliver.has_value()) << text;
        // The test expects the "+" given to SMPPServerSubmitMessageNew to be gone from source_addr
        // and the TON set to 1.
        EXPECT_EQ((*deliver)["source_addr"], "447700900005");
        EXPECT_EQ((*deliver)["source_addr_ton"], "1");
    }
    // Read only after all four delivers reached the client, so every submit call has returned by
    // now.
    EXPECT_EQ(sendResults.load(), kWindow);
    // Completion can lag the deliver lines, since the responses are handled later by the yields.
    // Each flag is read with an acquire load because the server thread sets it.
    ASSERT_TRUE(WaitFor([&] {
        for (const SmppPendingDeliver& r : records) {
            if (__atomic_load_n(&r.complete, __ATOMIC_ACQUIRE) == 0) {
                return false;
            }
        }
        return true;
    }));
    for (const SmppPendingDeliver& r : records) {
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
}  // namespace msgrelay::smpp
