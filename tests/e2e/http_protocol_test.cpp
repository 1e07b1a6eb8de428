// The web server as clients speak to it: pipelined, chunked and multipart requests, keep-alive
// and HTTP/1.0, the menu files and every way of climbing out of their directory, and requests
// too large or too slow to be read.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/http_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class HttpProtocolTest : public HttpGatewayTest {
protected:
    void SetUp() override {
        WriteFile(home_ / "html/default.htm", "default page");
        WriteFile(home_ / "html/index.htm", "menu<!@@StartBlockAdmin@@> admin<!@@EndBlockAdmin@@>");
    }
};

TEST_F(HttpProtocolTest, PipelinedChunkedAndMultipartRequestsAreAnsweredInOrder) {
    WriteIni();
    StartGateway();
    RawClient client(port_);
    // A chunked body and a multipart form, each followed in the same write by a request the
    // server can only answer once it read the one before whole.
    const std::string multipartBody =
        "--B\r\nContent-Disposition: form-data; name=\"Text\"\r\n\r\nhello world\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"Password\"\r\n\r\nsecret-value\r\n--B--\r\n";
    ASSERT_TRUE(client.Send(
        "GET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n"
        "\r\n"  // stray line end between requests
        "POST /nothing.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\nhello\r\n0\r\n\r\n"
        "POST /index.htm HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
        "Content-Length: " +
        std::to_string(multipartBody.size()) + "\r\n\r\n" + multipartBody +
        "GET /default.htm HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answers = client.ReadResponses(4);
    ASSERT_EQ(RawClient::CountResponses(answers), 4u) << answers;
    // In order: the menu, default.htm for the missing file, the menu, default.htm.
    const size_t first = answers.find("\r\n\r\nmenu");
    const size_t second = answers.find("\r\n\r\ndefault page", first);
    const size_t third = answers.find("\r\n\r\nmenu", second);
    const size_t fourth = answers.find("\r\n\r\ndefault page", third);
    EXPECT_NE(fourth, std::string::npos) << answers;
    EXPECT_EQ(answers.find("admin"), std::string::npos);  // no administrator logged in
    EXPECT_FALSE(client.Closed());
    // The form was read whole and rewritten; its password never reached the log.
    ASSERT_TRUE(WaitFor([&] { return DebugLog().find("Text=hello+world") != std::string::npos; }));
    EXPECT_EQ(DebugLog().find("secret-value"), std::string::npos);
}

TEST_F(HttpProtocolTest, Http10ClosesAndHttp11KeepsAlive) {
    WriteIni();
    StartGateway();
    {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /index.htm HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"));
        const std::string answer = client.ReadToClose();
        EXPECT_TRUE(client.Closed());
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\nConnection: close\r\n", 0), 0u) << answer;
    }
    {
        RawClient client(port_);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(client.Send("GET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n"));
            client.ReadResponses(static_cast<size_t>(i + 1));
        }
        const std::string answers = client.ReadResponses(3);
        EXPECT_EQ(RawClient::CountResponses(answers), 3u) << answers;
        EXPECT_EQ(answers.rfind("HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n", 0), 0u);
        EXPECT_FALSE(client.Closed());
        ASSERT_TRUE(client.Send("GET /index.htm HTTP/1.1\r\nConnection: close\r\n\r\n"));
        client.ReadToClose();
        EXPECT_TRUE(client.Closed());
    }
}

TEST_F(HttpProtocolTest, PathsOutOfTheMenuDirectoryAreNotFound) {
    WriteFile(home_ / "secret.txt", "do not serve");
    ASSERT_EQ(symlink((home_ / "secret.txt").c_str(), (home_ / "html/link.htm").c_str()), 0);
    ASSERT_EQ(symlink(home_.Path().c_str(), (home_ / "html/up").c_str()), 0);
    WriteIni();
    StartGateway();
    EXPECT_EQ(Curl({Url("/index.htm")}).out, "menu");
    EXPECT_EQ(Curl({Url("/no-such.htm")}).out, "default page");
    for (const char* path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/..%5csecret.txt",
          "/html/../../secret.txt", "/./index.htm", "/link.htm", "/up/secret.txt", "/up/SMSGW.INI",
          "/.hidden", "/%252e%252e/secret.txt"}) {
        SCOPED_TRACE(path);
        const CliResult result = Curl({"--path-as-is", "-i", Url(path)});
        EXPECT_EQ(result.out.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << result.out;
        EXPECT_EQ(result.out.find("do not serve"), std::string::npos);
        EXPECT_EQ(result.out.find("WebPort"), std::string::npos);
    }
}

TEST_F(HttpProtocolTest, OversizeRequestsAreRefusedWithoutTakingTheMemory) {
    WriteIni("WebHeaderTimeout=2\r\n");
    StartGateway();
    // Let start-up's own allocations settle before the peak is taken.
    EXPECT_EQ(CurlStatus({Url("/index.htm")}), "200");
    const long before = PeakRssKiB();
    ASSERT_GT(before, 0);
    {
        RawClient client(port_);
        ASSERT_TRUE(
            client.Send("POST /index.htm HTTP/1.1\r\nHost: x\r\n"
                        "Content-Length: 104857600\r\n\r\n" +
                        std::string(65536, 'x')));
        const std::string answer = client.ReadToClose();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n", 0), 0u)
            << answer;
        EXPECT_TRUE(client.Closed());
    }
    {
        RawClient client(port_);
        // A 1 MB header: the server answers and closes before it has all of it.
        client.Send("GET /index.htm HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n");
        const std::string answer = client.ReadToClose();
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
    }
    {
        // Chunks that would add up past the body limit.
        RawClient client(port_);
        client.Send(
            "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
            "FFFFFFFFFFFFFFFF\r\n");
        EXPECT_EQ(client.ReadToClose().rfind("HTTP/1.1 413 ", 0), 0u);
    }
    // Far below the 100 MB the first request announces; the margin leaves room for the
    // sanitizers' shadow memory, which grows with whatever the server touches.
    EXPECT_LT(PeakRssKiB() - before, 32 * 1024) << "KiB taken by refused requests";

    // A header that never ends is dropped at the header time-out, with no answer.
    RawClient slow(port_);
    ASSERT_TRUE(slow.Send("GET /index.htm HTTP/1.1\r\nHost: x\r\n"));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40 && !slow.Closed(); ++i) {
        slow.Send("X-Drip: 1\r\n");  // a byte now and then keeps the connection from being silent
        slow.ReadUntil([](const std::string&) { return false; }, 250ms);
    }
    EXPECT_TRUE(slow.Closed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);
    EXPECT_NE(DebugLog().find("incomplete HTTP request"), std::string::npos);
}

// A Transfer-Encoding the server does not frame by (chunked not last) would leave the body to be
// read as a second request: the request is refused and the connection closed, so nothing in the
// body is ever answered.
TEST_F(HttpProtocolTest, ABodyWithoutChunkedLastIsRefusedNotReadAsTheNextRequest) {
    WriteIni();
    StartGateway();
    const std::string smuggled = "GET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n";
    for (const char* coding : {"chunked, identity", "identity", "gzip", "x-custom, chunked"}) {
        SCOPED_TRACE(coding);
        RawClient client(port_);
        ASSERT_TRUE(client.Send(std::string("POST /default.htm HTTP/1.1\r\nHost: x\r\n") +
                                "Transfer-Encoding: " + coding + "\r\n\r\n" + smuggled));
        const std::string answer = client.ReadToClose();
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n", 0), 0u)
            << answer;
        EXPECT_EQ(RawClient::CountResponses(answer), 1u) << answer;
        EXPECT_EQ(answer.find("menu"), std::string::npos) << answer;
        EXPECT_TRUE(client.Closed());
    }
}

TEST_F(HttpProtocolTest, WithoutTheMenuUnknownRequestsGet400AndBrowsersTheirPage) {
    WriteIni("WebMenu=No\r\nEnableKeepAlive=No\r\n");
    StartGateway();
    const CliResult plain = Curl({"-i", Url("/index.htm")});
    EXPECT_EQ(plain.out.rfind("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n"
                              "Content-Type: text/html\r\nExpires: Tue, 01 Jan 1980 1:00:00 GMT\r\n"
                              "Cache-Control: no-cache\r\n",
                              0),
              0u)
        << plain.out;
    EXPECT_NE(plain.out.find("No valid parameters specified, menu not enabled"), std::string::npos);
    EXPECT_EQ(CurlStatus({"-A", "Mozilla/5.0 (X11)", Url("/index.htm")}), "200");
}

TEST_F(HttpProtocolTest, TheListenerMovesToANewWebPortWithoutARestart) {
    WriteIni();
    StartGateway();
    const unsigned oldPort = port_;
    const std::string ini = ReadFile(home_ / "SMSGW.INI").value_or("");
    const unsigned newPort = FreeLoopbackPort();
    std::string moved = ini;
    moved.replace(moved.find("WebPort=" + std::to_string(oldPort)),
                  8 + std::to_string(oldPort).size(), "WebPort=" + std::to_string(newPort));
    WriteFile(home_ / "SMSGW.INI", moved);
    port_ = newPort;
    EXPECT_TRUE(WaitFor([&] { return CurlStatus({Url("/index.htm")}) == "200"; }, 30s));
    EXPECT_NE(DebugLog().find("Closing web port " + std::to_string(oldPort) +
                              ", opening web port " + std::to_string(newPort)),
              std::string::npos);
    port_ = oldPort;
    EXPECT_NE(CurlStatus({"--connect-timeout", "2", Url("/index.htm")}), "200");
}

}  // namespace
}  // namespace msgrelay::testing
