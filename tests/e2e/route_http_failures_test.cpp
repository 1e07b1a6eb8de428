// How an HTTP SMSC route handles answers that are not a success: an authentication refusal, a
// denied connection, a server error and no answer at all are each retried under the route's
// retry rules, with the route's own text in the activity log; silence also ends the pass, and
// the route tests its path to the server again before it sends on.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "e2e/route_http_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteHttpFailuresTest : public RouteHttpTest {
protected:
    // Queues a message whose text names the SMSC's first answer to it.
    void QueueAnswer(int n, const std::string& answer) {
        Queue("F000000" + std::to_string(n) + ".req",
              "[SMS]\r\nPhoneNumber=+4477\r\nData=" + answer + "\r\n");
    }
    size_t Count(const std::string& text, const std::string& part) const {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(RouteHttpFailuresTest, EachFailureIsRetriedWithItsTextAndSilenceTestsThePathAgain) {
    struct Case {
        const char* answer;  // the message's text, and what the SMSC first does with it
        std::string text;    // what the activity log says of the first attempt
    };
    // The SMSC's port is known only once it listens; the timeout's text names it.
    std::mutex mutex;
    std::map<std::string, int> seen;  // answer -> requests for it
    HttpTestServer smsc([&](const HttpExchange& request) {
        const std::string line = request.RequestLine();
        const std::string answer = line.substr(line.find("Text=") + 5, 4);
        std::lock_guard lock(mutex);
        if (++seen[answer] > 1) {
            return Respond(200, "OK");
        }
        if (answer == "hang") {
            HttpReply silence;
            silence.then = HttpReply::Then::kHang;
            return silence;
        }
        return Respond(std::stoi(answer.substr(1)), "no");
    });
    const std::string server = "127.0.0.1:" + std::to_string(smsc.Port());
    const Case cases[] = {
        {"s401", "HTTPSMSC:  Invalid user name or password"},
        {"s403",
         "HTTPSMSC:  Connection denied.  Possible invalid user name or password, or connection "
         "not allowed from this IP address."},
        {"s500", "HTTPSMSC:  Connection failed, HTTP status code = 500."},
        {"hang", "HTTPSMSC:  Invalid response from server " + server},
    };
    // CommandTimeout: how long the route waits for an answer.
    Start(smsc, "CommandTimeout=2\r\nTemplateText=/?Text=@@Text@@\r\n");
    ASSERT_TRUE(WaitFor([&] {
        return DebugLog().find("HTTP connection OK " + route_) != std::string::npos;
    })) << Diagnostics();
    int n = 0;
    for (const Case& c : cases) {
        QueueAnswer(++n, c.answer);
    }
    ASSERT_TRUE(WaitFor([&] { return Count(OutLog(), "OK -- " + route_) == 4; }, 60s))
        << OutLog() << Diagnostics();
    const std::string out = OutLog();
    for (const Case& c : cases) {
        EXPECT_EQ(Count(out, "Retry Pending - " + c.text + " -- " + route_), 1u) << c.answer;
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen[c.answer], 2) << c.answer;
    }
    // The silent answer ended the pass: the path was tested again before the next request.
    EXPECT_GE(Count(DebugLog(), "HTTP connection OK " + route_), 2u) << DebugLog();
}

// The retry rules of the route hold for these failures: with RetryMaxAttempts=2 a server that
// always refuses gets the message three times (the first attempt and two retries), and then it
// is given up.
TEST_F(RouteHttpFailuresTest, RetriesStopAtTheRoutesRetryLimit) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(401, "who?"); });
    Start(smsc, "RetryMaxAttempts=2\r\nRetryDelay=1\r\n");
    const std::string id = Send();
    const std::string routeQueue =
        home_ / "Q/RT_-_HTTP - 127.0.0.1-" + std::to_string(smsc.Port()) + "_-_/";
    ASSERT_TRUE(WaitFor([&] { return Exists(routeQueue + id + ".ERR"); }, 30s))
        << OutLog() << Diagnostics();
    EXPECT_EQ(smsc.Requests().size(), 3u);
    EXPECT_EQ(Count(OutLog(), "Retry Pending - HTTPSMSC:  Invalid user name or password"), 2u)
        << OutLog();
    EXPECT_EQ(Count(OutLog(), ",HTTPSMSC:  Invalid user name or password -- " + route_), 1u)
        << OutLog();
}

}  // namespace
}  // namespace msgrelay::testing
