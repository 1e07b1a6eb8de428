// SDK links with the real msgrelay: recipients registered in [SDKLink] are delivered by the SDK
// link virtual SMSC (or an "SDKLink - " route), each message as the route's request to the
// program [SDKLink] names for its recipient. Every program gets only its own recipients'
// messages, and one that is down does not hold back the others.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/route_http_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteSdkLinkTest : public RouteHttpTest {
protected:
    // SDKLinkEnabled with `registered` as the [SDKLink] lines, the routes `routes` and the
    // sections `sections`.
    void StartSdk(const std::string& registered, const std::vector<std::string>& routes = {},
                  const std::string& sections = "") {
        WriteIni(routes, "[SDKLink]\r\n" + registered + sections, "SDKLinkEnabled=Yes\r\n");
        StartGateway();
    }
    void QueueFor(const std::string& name, const std::string& recipient, const std::string& text) {
        Queue(name,
              "[SMS]\r\nPhoneNumber=" + recipient + "\r\nSender=+1555\r\nData=" + text + "\r\n");
    }
    static std::string At(const HttpTestServer& server) {
        return "127.0.0.1:" + std::to_string(server.Port());
    }
    size_t Count(const std::string& text, const std::string& part) const {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
    static std::string Line(const std::string& recipient, const std::string& text) {
        return "GET /?PhoneNumber=" + recipient + "&Sender=%2B1555&Text=" + text + " HTTP/1.1";
    }
};

TEST_F(RouteSdkLinkTest, EachRegisteredProgramGetsOnlyItsOwnRecipientsMessages) {
    HttpTestServer first([](const HttpExchange&) { return Respond(200, "OK"); });
    HttpTestServer second([](const HttpExchange&) { return Respond(200, "OK"); });
    StartSdk("+4401=" + At(first) + "\r\n+4402=" + At(second) + "\r\n");
    QueueFor("S0000001.req", "+4401", "one");
    QueueFor("S0000002.req", "+4402", "two");
    QueueFor("S0000003.req", "+4401", "three");
    ASSERT_TRUE(first.WaitForRequests(2, 20s)) << Diagnostics();
    ASSERT_TRUE(second.WaitForRequests(1, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] {
        const std::string out = OutLog();
        size_t sent = 0;
        for (size_t at = out.find("OK -- SDKLINK - VirtualSMSC"); at != std::string::npos;
             at = out.find("OK -- SDKLINK - VirtualSMSC", at + 1)) {
            ++sent;
        }
        return sent == 3;
    })) << OutLog()
        << Diagnostics();
    std::vector<std::string> toFirst;
    for (const HttpExchange& request : first.Requests()) {
        toFirst.push_back(request.RequestLine());
    }
    std::sort(toFirst.begin(), toFirst.end());
    EXPECT_EQ(toFirst,
              (std::vector<std::string>{Line("%2B4401", "one"), Line("%2B4401", "three")}));
    ASSERT_EQ(second.Requests().size(), 1u);
    EXPECT_EQ(second.Requests().at(0).RequestLine(), Line("%2B4402", "two"));
    EXPECT_EQ(second.Requests().at(0).Header("Host"), At(second));
}

// The program of +4401 is not running. The first of its messages the route takes fails (and
// waits for its retry); the rest of them wait for the next pass, so the other program's message
// goes out after at most that one failed attempt, whatever the order of the queue.
TEST_F(RouteSdkLinkTest, AProgramThatIsDownDoesNotHoldBackTheOthers) {
    const std::string down = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    const std::string failed = "Retry Pending - HTTPSMSC:  Unable to connect to server " + down;
    std::atomic<size_t> failedBefore{
        0};  // failed attempts at the time the other program was reached
    HttpTestServer up([&](const HttpExchange&) {
        failedBefore = Count(OutLog(), failed);
        return Respond(200, "OK");
    });
    std::filesystem::create_directories(home_ / "Q");
    for (int n = 1; n <= 4; ++n) {
        QueueFor("A000000" + std::to_string(n) + ".req", "+4401", "lost");
    }
    QueueFor("B0000001.req", "+4402", "kept");
    StartSdk("+4401=" + down + "\r\n+4402=" + At(up) + "\r\n");
    ASSERT_TRUE(up.WaitForRequests(1, 20s)) << Diagnostics();
    EXPECT_EQ(up.Requests().at(0).RequestLine(), Line("%2B4402", "kept"));
    EXPECT_LE(failedBefore, 1u) << OutLog();
    // All four are tried in later passes; none of them went anywhere else.
    EXPECT_TRUE(WaitFor([&] { return Count(OutLog(), failed) >= 4; }, 20s))
        << OutLog() << Diagnostics();
    EXPECT_EQ(up.Requests().size(), 1u);
}

// A program whose host does not answer the connection at all (its listener's queue is full, so
// the handshake is never completed): each attempt is given up after the connection time-out of
// 10 s, not after the answer's (CommandTimeout, 120 s), and the other program's message goes out
// behind at most two such attempts (the pass it was queued in, and the next).
TEST_F(RouteSdkLinkTest, AProgramThatNeverAcceptsHoldsTheOthersOnlyForTheConnectTimeout) {
    platform::UniqueFd silent(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(silent.Get(), 0), 0);
    ASSERT_EQ(getsockname(silent.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const unsigned silentPort = ntohs(address.sin_port);
    RawClient filler(silentPort);  // takes the one place in the listener's queue
    HttpTestServer up([](const HttpExchange&) { return Respond(200, "OK"); });
    const std::string silentAt = "127.0.0.1:" + std::to_string(silentPort);
    StartSdk("+4401=" + silentAt + "\r\n+4402=" + At(up) + "\r\n");
    QueueFor("A0000001.req", "+4401", "stuck");
    // Once the route is connecting to the silent program, the other message is queued.
    ASSERT_TRUE(WaitFor([&] {
        return DebugLog().find("Retrieving http://" + silentAt) != std::string::npos;
    })) << Diagnostics();
    QueueFor("B0000001.req", "+4402", "kept");
    ASSERT_TRUE(up.WaitForRequests(1, 40s)) << OutLog() << Diagnostics();
    EXPECT_NE(OutLog().find("Retry Pending - HTTPSMSC:  Unable to connect to server " + silentAt),
              std::string::npos)
        << OutLog();
}

// The virtual SMSC and an "SDKLink - " route both take [SDKLink] recipients; each reads its
// own section (the virtual SMSC's is the section of its id), here for its template.
TEST_F(RouteSdkLinkTest, EachSdkLinkRouteUsesItsOwnSection) {
    HttpTestServer program([](const HttpExchange&) { return Respond(200, "OK"); });
    StartSdk("+4401=" + At(program) + "\r\n", {"SDKLink - app"},
             "[Modem - SDKLINK - VirtualSMSC]\r\nTemplateText=/virtual?to=@@PhoneNumber@@\r\n"
             "[Modem - SDKLink - app]\r\nTemplateText=/app?to=@@PhoneNumber@@&t=@@Text@@\r\n");
    QueueFor("S0000001.req", "+4401", "hello there");
    ASSERT_TRUE(program.WaitForRequests(1, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- SDK") != std::string::npos; }))
        << OutLog() << Diagnostics();
    const std::string line = program.Requests().at(0).RequestLine();
    if (OutLog().find("OK -- SDKLink - app") != std::string::npos) {
        EXPECT_EQ(line, "GET /app?to=%2B4401&t=hello%20there HTTP/1.1") << OutLog();
    } else {
        EXPECT_NE(OutLog().find("OK -- SDKLINK - VirtualSMSC"), std::string::npos) << OutLog();
        EXPECT_EQ(line, "GET /virtual?to=%2B4401 HTTP/1.1") << OutLog();
    }
}

}  // namespace
}  // namespace msgrelay::testing
