// The bridge with Debian's php-cgi: kept FastCGI workers for GET and POST, large output and
// bodies, replacement before php-cgi would end by itself, workers killed under load, a script
// with a side effect that must never run twice, the one-shot run, and refusals that start
// nothing.
#include "php/php_bridge.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "php/php_process.h"
#include "servers/http/local_host.h"
#include "support/test_support.h"

namespace msgrelay::php {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WaitFor;
using testing::WriteFile;

class PhpBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null first argument skips the directory lookup that PhpDiscovery checks below, leaving
        // only PATH and the fixed fallback.
        phpCgi_ = FindPhpCgi(nullptr, getenv("PATH"));
        ASSERT_FALSE(phpCgi_.empty()) << "php-cgi (Debian package php-cgi) is not installed";
        const std::string scripts = dir_ / "PHP/";
        WriteFile(scripts + "hello.php",
                  "<?php header('Content-Type: text/plain'); echo 'hello ', "
                  "$_SERVER['REQUEST_METHOD'], ' ', $_GET['x'] ?? '';");
        WriteFile(scripts + "pid.php", "<?php echo getmypid();");
        WriteFile(scripts + "big.php", "<?php echo str_repeat('0123456789', 20480);");
        WriteFile(scripts + "echo.php",
                  "<?php $b = file_get_contents('php://input'); header('X-Length: ' . strlen($b));"
                  " echo $b;");
        WriteFile(scripts + "form.php", "<?php echo $_POST['a'] ?? 'none';");
        // Leaves its mark first, answers two seconds later.
        WriteFile(scripts + "slow.php",
                  "<?php file_put_contents(__DIR__ . '/../counter', 'x', FILE_APPEND); sleep(2);"
                  " echo 'done';");
        WriteFile(scripts + "endless.php", "<?php while (true) { echo str_repeat('x', 65536); }");
        // secret.php and slow.php both append to the counter file that Counter reads, so any
        // unexpected or repeated run of either shows up as an extra character.
        WriteFile(dir_ / "secret.php",
                  "<?php file_put_contents(__DIR__ . '/counter', 's', FILE_APPEND);");
        // link.php points out of the script directory, and RefusedRequestsStartNothing expects it
        // to be refused.
        ASSERT_EQ(symlink((dir_ / "secret.php").c_str(), (scripts + "link.php").c_str()), 0);
        settings_.scriptDirectory = scripts;
        settings_.limits.slots = 1;
        settings_.limits.maxRequests = 50000;
    }

    // The bridge is given this single PATH entry as the environment to pass on.
    std::unique_ptr<PhpBridge> MakeBridge(bool fastCgi) {
        return std::make_unique<PhpBridge>(phpCgi_, fastCgi,
                                           std::vector<std::string>{"PATH=/usr/bin:/bin"});
    }

    PhpAnswer Request(PhpBridge& bridge, const std::string& text, size_t headerLength,
                      const std::string& peer = "127.0.0.1") {
        // Every request asks for the HTTP/1.1 keep-alive form and passes settings_ at call time,
        // so a test may change settings_ between requests on one bridge.
        return bridge.Process({text, headerLength, peer}, {true, true}, settings_);
    }
    PhpAnswer Get(PhpBridge& bridge, const std::string& target,
                  const std::string& peer = "127.0.0.1") {
        const std::string text = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8800\r\n\r\n";
        // A GET has no body, so the header length is the whole text.
        return Request(bridge, text, text.size(), peer);
    }
    PhpAnswer Post(PhpBridge& bridge, const std::string& target, const std::string& body,
                   const std::string& type = "application/octet-stream") {
        const std::string header =
            "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Content-Type: " + type +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // The header length marks where the body starts, and that is how the bridge finds the POST
        // body.
        return Request(bridge, header + body, header.size());
    }
    // A counter file that was never written reads as empty, meaning nothing ran.
    std::string Counter() { return ReadFile(dir_ / "counter").value_or(""); }

    TempDir dir_;
    std::string phpCgi_;
    PhpSettings settings_;
};

// Twenty GETs returning a single pid show that one kept worker serves them all. "hello GET 1" is
// 11 bytes, which matches the Content-Length in the head.
TEST_F(PhpBridgeTest, GetAndPostRunOnOneKeptWorker) {
    auto bridge = MakeBridge(true);
    ASSERT_NE(bridge->Pool(), nullptr);
    const PhpAnswer hello = Get(*bridge, "/PHP/hello.php?x=1");
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "hello GET 1");
    EXPECT_EQ(hello.contentType, "text/plain;charset=UTF-8");
    EXPECT_NE(hello.head.find("Content-Length: 11\r\n"), std::string::npos);

    std::set<std::string> pids;
    for (int i = 0; i < 20; ++i) {
        const PhpAnswer answer = Get(*bridge, "/PHP/pid.php");
        ASSERT_EQ(answer.status, 200);
        pids.insert(answer.body);
    }
    EXPECT_EQ(pids.size(), 1u);
    EXPECT_EQ(Post(*bridge, "/PHP/form.php", "a=posted", "application/x-www-form-urlencoded").body,
              "posted");
    // The POST also went to that worker: one worker started, and no one-shot runs.
    EXPECT_EQ(bridge->Pool()->WorkersStarted(), 1u);
    EXPECT_EQ(bridge->OneShotRuns(), 0u);
}

// big.php writes 10 × 20480 = 204800 bytes, and checking the last ten bytes shows the tail was not
// cut. The POST body steps through the alphabet by 7, so lost or reordered chunks would not match
// the echo.
TEST_F(PhpBridgeTest, LargeOutputAndA4000BytePostArriveWhole) {
    auto bridge = MakeBridge(true);
    const PhpAnswer big = Get(*bridge, "/PHP/big.php");
    EXPECT_EQ(big.status, 200);
    ASSERT_EQ(big.body.size(), 204800u);
    EXPECT_EQ(big.body.substr(204790), "0123456789");

    std::string body;
    for (int i = 0; i < 4000; ++i) {
        body.push_back(static_cast<char>('A' + (i * 7) % 26));
    }
    const PhpAnswer echoed = Post(*bridge, "/PHP/echo.php", body);
    EXPECT_EQ(echoed.status, 200);
    // X-Length is the length PHP itself read from its input, so 4000 shows the whole body reached
    // the script.
    EXPECT_NE(echoed.head.find("X-Length: 4000"), std::string::npos);
    EXPECT_EQ(echoed.body, body);
    EXPECT_EQ(bridge->OneShotRuns(), 0u);
}

TEST_F(PhpBridgeTest, WorkerIsReplacedBeforeItsRequestLimitWithoutAFailedRequest) {
    // Asking for 100 is raised to the floor of 500.
    settings_.limits.maxRequests = WorkerMaxRequests(100);  // raised to 500
    ASSERT_EQ(settings_.limits.maxRequests, 500u);
    auto bridge = MakeBridge(true);
    std::vector<std::string> pids;
    // The worker is replaced 5 requests before its limit. So indices 0–494 run on the first
    // worker, 495–989 on the second and 990–999 on a third: 1000 requests need three workers, and
    // none may fail.
    for (int i = 0; i < 1000; ++i) {
        const PhpAnswer answer = Get(*bridge, "/PHP/pid.php");
        ASSERT_EQ(answer.status, 200) << "request " << i;
        pids.push_back(answer.body);
    }
    // 495 requests per worker: a new one at request 495 and at 990.
    EXPECT_EQ(std::set<std::string>(pids.begin(), pids.begin() + 495).size(), 1u);
    EXPECT_NE(pids[494], pids[495]);
    EXPECT_NE(pids[989], pids[990]);
    EXPECT_EQ(std::set<std::string>(pids.begin(), pids.end()).size(), 3u);
    EXPECT_EQ(bridge->Pool()->WorkersStarted(), 3u);
    EXPECT_EQ(bridge->OneShotRuns(), 0u);
}

// Four threads send 150 requests each (600 in all) over three slots. Meanwhile the main thread
// kills a worker after 120, 240 and 360 answers. A kill may cost only the one request running on
// that worker, answered with 500. Any other status, or a request left unanswered, fails the test.
TEST_F(PhpBridgeTest, WorkersKilledUnderLoadLeaveNoRequestUnanswered) {
    settings_.limits.slots = 3;
    auto bridge = MakeBridge(true);
    constexpr int kThreads = 4;
    constexpr int kEach = 150;
    std::atomic<int> done{0};
    std::atomic<int> ok{0};
    std::atomic<int> failed{0};
    std::atomic<int> other{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const PhpAnswer answer = Get(*bridge, "/PHP/pid.php");
                if (answer.status == 200 && !answer.body.empty()) {
                    ++ok;
                } else if (answer.status == 500) {
                    ++failed;  // the request that was on the killed worker
                } else {
                    ++other;
                }
                ++done;
            }
        });
    }
    int kills = 0;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(WaitFor([&] { return done.load() >= round * 120; }, std::chrono::seconds(60)));
        const std::vector<pid_t> pids = bridge->Pool()->WorkerPids();
        if (!pids.empty()) {
            // Choosing by round % size varies which worker dies when more than one is running.
            kill(pids[round % pids.size()], SIGKILL);
            ++kills;
        }
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(done.load(), kThreads * kEach);
    EXPECT_EQ(other.load(), 0);
    EXPECT_LE(failed.load(), kills);
    EXPECT_EQ(ok.load() + failed.load(), kThreads * kEach);
    EXPECT_GT(kills, 0);
    // After the kills a new request must still succeed, showing the pool filled its slots again.
    EXPECT_EQ(Get(*bridge, "/PHP/pid.php").status, 200);
}

// The first run proves slow.php works and leaves one "x". The second run is killed mid-sleep,
// after its mark makes "xx". A 500 with the counter still at "xx" shows the bridge neither retried
// on another worker nor fell back to a one-shot run, either of which would append a third "x".
TEST_F(PhpBridgeTest, AScriptWhoseWorkerDiesIsNotRunASecondTime) {
    auto bridge = MakeBridge(true);
    EXPECT_EQ(Get(*bridge, "/PHP/slow.php").body, "done");
    EXPECT_EQ(Counter(), "x");

    PhpAnswer answer;
    std::thread request([&] { answer = Get(*bridge, "/PHP/slow.php"); });
    ASSERT_TRUE(WaitFor([&] { return Counter() == "xx"; }));
    const std::vector<pid_t> pids = bridge->Pool()->WorkerPids();
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], SIGKILL);
    request.join();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(Counter(), "xx");  // the answer came without a second run
    EXPECT_EQ(bridge->OneShotRuns(), 0u);
    EXPECT_EQ(Get(*bridge, "/PHP/hello.php").status, 200);  // a fresh worker
}

// With one slot and a 100 ms acquire wait, hello.php cannot get the worker that slow.php holds for
// its two-second sleep, so it runs once as a one-shot process. The counter stays at "x" because
// slow.php itself ran only once.
TEST_F(PhpBridgeTest, ARequestNoWorkerTookRunsOnceAsAOneShotProcess) {
    settings_.limits.acquireWait = std::chrono::milliseconds(100);
    auto bridge = MakeBridge(true);
    PhpAnswer slow;
    std::thread holder([&] { slow = Get(*bridge, "/PHP/slow.php"); });
    ASSERT_TRUE(WaitFor([&] { return Counter() == "x"; }));
    const PhpAnswer hello = Get(*bridge, "/PHP/hello.php?x=2");  // the only slot is busy
    holder.join();
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "hello GET 2");
    EXPECT_EQ(bridge->OneShotRuns(), 1u);
    EXPECT_EQ(slow.body, "done");
    EXPECT_EQ(Counter(), "x");
}

// Without FastCGI there is no pool. The GET, the 4000-byte POST and the 204800-byte output each
// make one one-shot run, three in all.
TEST_F(PhpBridgeTest, WithoutFastCgiEveryRequestIsAOneShotRun) {
    auto bridge = MakeBridge(false);
    EXPECT_EQ(bridge->Pool(), nullptr);
    EXPECT_EQ(Get(*bridge, "/PHP/hello.php?x=3").body, "hello GET 3");
    const std::string body(4000, 'q');
    const PhpAnswer echoed = Post(*bridge, "/PHP/echo.php", body);
    EXPECT_EQ(echoed.body, body);
    EXPECT_EQ(Get(*bridge, "/PHP/big.php").body.size(), 204800u);
    EXPECT_EQ(bridge->OneShotRuns(), 3u);
}

TEST_F(PhpBridgeTest, EndlessOutputIsCutAndTheWorkerReplaced) {
    // 1 << 20 is 1048576 bytes, which is sixteen of endless.php's 65536-byte chunks.
    settings_.limits.outputLimit = 1 << 20;
    auto bridge = MakeBridge(true);
    const std::string before = Get(*bridge, "/PHP/pid.php").body;
    // The cut answer is a 500. The next pid differs from the one before, so the worker that
    // produced the endless output was replaced rather than reused.
    EXPECT_EQ(Get(*bridge, "/PHP/endless.php").status, 500);
    const PhpAnswer after = Get(*bridge, "/PHP/pid.php");
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(after.body, before);
    EXPECT_EQ(bridge->OneShotRuns(), 0u);
}

TEST_F(PhpBridgeTest, RefusedRequestsStartNothing) {
    http::SetHostAddressesForTesting(std::vector<std::string>{});
    auto bridge = MakeBridge(true);
    const PhpAnswer remote = Get(*bridge, "/PHP/slow.php", "198.51.100.7");
    EXPECT_EQ(remote.status, 403);
    EXPECT_NE(remote.body.find("PHP not enabled for remote requests"), std::string::npos);
    // Parent steps, an encoded slash, an absolute path after a doubled slash, a link leaving the
    // directory, a backslash escape and a missing file all answer 404. The empty counter and zero
    // started workers show that none of them started PHP.
    for (const char* target : {"/PHP/../secret.php", "/PHP/..%2fsecret.php", "/PHP//etc/passwd",
                               "/PHP/link.php", "/PHP/sub/..\\../secret.php", "/PHP/missing.php"}) {
        EXPECT_EQ(Get(*bridge, target).status, 404) << target;
    }
    EXPECT_EQ(Counter(), "");
    EXPECT_EQ(bridge->Pool()->WorkersStarted(), 0u);
    EXPECT_EQ(bridge->OneShotRuns(), 0u);

    // settings_ is read on each request, so allowing remote callers now lets the same peer run
    // hello.php on the existing bridge.
    settings_.allowRemote = true;
    EXPECT_EQ(Get(*bridge, "/PHP/hello.php", "198.51.100.7").status, 200);
    // Clears the host address override so later tests use the host's own addresses.
    http::SetHostAddressesForTesting(std::nullopt);
}

// CloseIdle(3600 s) keeps a worker that was just used, CloseIdle(0) closes it, and the next
// request starts a second worker.
TEST_F(PhpBridgeTest, IdleWorkersAreClosed) {
    auto bridge = MakeBridge(true);
    ASSERT_EQ(Get(*bridge, "/PHP/pid.php").status, 200);
    ASSERT_EQ(bridge->Pool()->WorkerPids().size(), 1u);
    bridge->Pool()->CloseIdle(std::chrono::seconds(3600));
    EXPECT_EQ(bridge->Pool()->WorkerPids().size(), 1u);
    bridge->Pool()->CloseIdle(std::chrono::seconds(0));
    EXPECT_TRUE(bridge->Pool()->WorkerPids().empty());
    EXPECT_EQ(Get(*bridge, "/PHP/pid.php").status, 200);
    EXPECT_EQ(bridge->Pool()->WorkersStarted(), 2u);
}

TEST(PhpSettingsLimits, PoolSizeAndRequestLimitAreClamped) {
    // The pool size is held within 1..50. A request limit of 0 means the 50000 default; a positive
    // limit below 500 is raised to 500, and larger ones are kept.
    EXPECT_EQ(PoolSize(80), 50u);
    EXPECT_EQ(PoolSize(10), 10u);
    EXPECT_EQ(PoolSize(0), 1u);
    EXPECT_EQ(WorkerMaxRequests(0), 50000u);
    EXPECT_EQ(WorkerMaxRequests(100), 500u);
    EXPECT_EQ(WorkerMaxRequests(700), 700u);
}

// Each stub prints a version line, one naming cgi-fcgi and the other cgi, and ProbeFastCgi tells
// them apart by that line. A given first directory wins. Otherwise PATH is searched in order,
// skipping the relative entry and the directory that lacks the program.
TEST(PhpDiscovery, PhprcThenPathThenDebiansProgram) {
    TempDir dir;
    WriteFile(dir / "rc/php-cgi", "#!/bin/sh\necho 'PHP 8 (cgi-fcgi)'\n");
    WriteFile(dir / "bin/php-cgi", "#!/bin/sh\necho 'PHP 8 (cgi)'\n");
    chmod((dir / "rc/php-cgi").c_str(), 0755);
    chmod((dir / "bin/php-cgi").c_str(), 0755);
    const std::string path = "relative:" + dir / "none" + ":" + dir / "bin";
    EXPECT_EQ(FindPhpCgi((dir / "rc").c_str(), path.c_str()), dir / "rc/php-cgi");
    EXPECT_EQ(FindPhpCgi((dir / "none").c_str(), path.c_str()), dir / "bin/php-cgi");
    // A PATH of only relative entries finds nothing, so the fixed Debian program path is returned.
    EXPECT_EQ(FindPhpCgi(nullptr, "bin:rc"), "/usr/bin/php-cgi");
    EXPECT_TRUE(ProbeFastCgi(dir / "rc/php-cgi"));
    EXPECT_FALSE(ProbeFastCgi(dir / "bin/php-cgi"));
    // This check needs the installed php-cgi, just as SetUp does.
    EXPECT_TRUE(ProbeFastCgi("/usr/bin/php-cgi"));
}

}  // namespace
}  // namespace msgrelay::php
