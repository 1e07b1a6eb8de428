#include "servers/smpp/delayed_rejections.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/lifecycle.h"

namespace msgrelay::smppsrv {
namespace {

std::atomic<int> rejected{0};

int CountReject(int, SslSession*, unsigned, unsigned) {
    ++rejected;
    return 16;
}

SmppServerApi RejectOnlyApi() {
    SmppServerApi api;
    api.rejectLogin = CountReject;
    return api;
}

RefusedLogin SocketPairLogin(int* peer) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    *peer = fds[1];
    RefusedLogin login;
    login.socket = platform::UniqueFd(fds[0]);
    login.clientIp = "127.0.0.1";
    return login;
}

TEST(DelayedRejections, EachFailureWaitsASecondLongerUpTo105Seconds) {
    EXPECT_EQ(RejectionDelayMs(1), 6000u);
    EXPECT_EQ(RejectionDelayMs(2), 7000u);
    EXPECT_EQ(RejectionDelayMs(100), 105000u);
    EXPECT_EQ(RejectionDelayMs(5000), 105000u);
}

TEST(DelayedRejections, ASuccessStartsTheCountAgain) {
    DelayedRejections rejections(RejectOnlyApi());
    int peer = -1;
    EXPECT_EQ(rejections.Refuse(SocketPairLogin(&peer)), 6000u);
    close(peer);
    EXPECT_EQ(rejections.Refuse(SocketPairLogin(&peer)), 7000u);
    close(peer);
    rejections.ResetFailures();
    EXPECT_EQ(rejections.Refuse(SocketPairLogin(&peer)), 6000u);
    close(peer);
    // ... but not the count of the account guessed at or of the guesser's address, which the
    // delay follows when it is the larger.
    rejections.ResetFailures();
    RefusedLogin guess = SocketPairLogin(&peer);
    guess.ownFailures = 4;
    EXPECT_EQ(rejections.Refuse(std::move(guess)), 9000u);
    close(peer);
}

// A guesser cannot make the server hold more than the bound of connections (and no thread per
// guess): past it a refused connection is closed at once.
TEST(DelayedRejections, PendingConnectionsAreBounded) {
    DelayedRejections rejections(RejectOnlyApi());
    std::vector<int> peers;
    for (size_t i = 0; i < kMaxPendingRejections + 10; ++i) {
        int peer = -1;
        rejections.Refuse(SocketPairLogin(&peer));
        peers.push_back(peer);
    }
    EXPECT_EQ(rejections.Pending(), kMaxPendingRejections);
    // The last ones were closed at once: their peers read end-of-file.
    char byte = 0;
    EXPECT_EQ(read(peers.back(), &byte, 1), 0);
    for (int peer : peers) {
        close(peer);
    }
}

TEST(DelayedRejections, TheRejectionThreadAnswersWhenDueAndClosesTheRestAtShutdown) {
    ResetShutdownForTesting();
    rejected = 0;
    DelayedRejections rejections(RejectOnlyApi());
    int first = -1;
    rejections.Refuse(SocketPairLogin(&first));  // due in 6 s
    std::thread thread([&] { rejections.Run(); });
    char byte = 0;
    // The peer sees the connection close once the rejection went out.
    EXPECT_EQ(read(first, &byte, 1), 0);
    EXPECT_EQ(rejected.load(), 1);
    int second = -1;
    rejections.Refuse(SocketPairLogin(&second));  // due in 7 s; shutdown comes first
    RequestShutdown();
    thread.join();
    EXPECT_EQ(read(second, &byte, 1), 0);
    EXPECT_EQ(rejected.load(), 1);  // closed unanswered
    close(first);
    close(second);
    ResetShutdownForTesting();
}

}  // namespace
}  // namespace msgrelay::smppsrv
