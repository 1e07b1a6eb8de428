// The listening loop when the process has no descriptor left: waiting connections are taken off
// the queue and closed instead of leaving the socket readable for a loop that would spin, and
// connections are accepted again once descriptors are free.
#include "servers/shared/port_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/lifecycle.h"
#include "platform/unique_fd.h"
#include "support/test_support.h"

namespace msgrelay::servers {
namespace {

// `count` clients connecting from a child process (so their descriptors are not ours); the
// child counts those the server closed and reports it on exit.
pid_t ConnectClients(unsigned port, int count, int hold_fd) {
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    rlimit limit{};  // the parent's lowered limit is not the child's
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> clients;
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
            clients.push_back(fd);
        }
    }
    char byte;
    while (read(hold_fd, &byte, 1) < 0) {  // until the test lets go
    }
    int closed = 0;
    for (const int fd : clients) {
        char answer;
        const ssize_t got = recv(fd, &answer, 1, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN)) {
            ++closed;
        }
    }
    _exit(closed > 255 ? 255 : closed);
}

TEST(PortListenerTest, OutOfDescriptorsTheLoopClosesWaitingConnectionsAndDoesNotSpin) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtimes need descriptors of their own (a pipe to probe memory before they
    // read a vtable, a symbolizer to report): in a process with none left they report errors
    // that are not there and hang. The normal build runs this test; the e2e descriptor-limit
    // test runs the same loop under the sanitizers in a gateway of its own.
    GTEST_SKIP() << "a sanitizer runtime cannot work without free descriptors";
#endif
    const unsigned port = testing::FreeLoopbackPort();
    std::atomic<unsigned> wakeups{0};  // the loop reads the port after every readiness
    std::mutex heldMutex;
    std::vector<platform::UniqueFd> held;
    std::atomic<int> published{-1};

    PortListener listener;
    listener.source = "test";
    listener.configuredPort = [&] {
        ++wakeups;
        return port;
    };
    listener.publish = [&](int socket) { published = socket; };
    listener.openFailed = [](unsigned) {};
    listener.accepted = [&](int socket, const std::string& peer) {
        EXPECT_EQ(peer, "127.0.0.1");
        std::lock_guard lock(heldMutex);
        held.emplace_back(socket);
    };
    std::thread loop([&] { RunPortListener(listener); });
    ASSERT_TRUE(testing::WaitFor([&] { return published.load() >= 0; }));
    const platform::UniqueFd listening(published.load());

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // Room for seven more descriptors in this process (the pipe, then five), then none: the
    // limit lies just past the seventh free number.
    int limit = 0;
    for (int free = 0; free < 7; ++limit) {
        free += fcntl(limit, F_GETFD) < 0 ? 1 : 0;
    }
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);

    const pid_t clients = ConnectClients(port, 40, hold[0]);
    close(hold[0]);
    ASSERT_TRUE(testing::WaitFor([&] {
        std::lock_guard lock(heldMutex);
        return held.size() >= 4;
    }));
    // Held out of descriptors for two seconds: a spinning loop wakes up thousands of times.
    const unsigned before = wakeups.load();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const unsigned during = wakeups.load() - before;
    EXPECT_LT(during, 40u) << "wake-ups while out of descriptors";

    // Descriptors back: the loop accepts the clients still waiting.
    size_t heldBefore;
    {
        std::lock_guard lock(heldMutex);
        heldBefore = held.size();
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_TRUE(testing::WaitFor([&] {
        std::lock_guard lock(heldMutex);
        return held.size() > heldBefore;
    }));

    ASSERT_EQ(write(hold[1], "x", 1), 1);
    close(hold[1]);
    int status = 0;
    ASSERT_EQ(waitpid(clients, &status, 0), clients);
    ASSERT_TRUE(WIFEXITED(status));
    // Waiting connections were taken off the queue and closed rather than left to pile up.
    EXPECT_GT(WEXITSTATUS(status), 0);

    RequestShutdown();
    shutdown(listening.Get(), SHUT_RDWR);
    loop.join();
    ResetShutdownForTesting();
}

}  // namespace
}  // namespace msgrelay::servers
