// PHP pages end to end: the real msgrelay runs scripts under its PHP directory with Debian's
// php-cgi, on kept connections, refuses callers from other addresses and paths out of the
// directory, and ends its workers when it stops.
#include <signal.h>

#include "e2e/http_fixture.h"

namespace msgrelay::testing {
namespace {

class PhpGatewayTest : public HttpGatewayTest {
protected:
    // Each page shows a different effect: hello.php the query and caller address, pid.php which
    // worker answered, echo.php the posted body, and mark.php a run. secret.php lies outside PHP/
    // and would append 's' to the same marks file, so Marks() shows whether it ever ran.
    void SetUp() override {
        WriteFile(home_ / "PHP/hello.php",
                  "<?php header('Content-Type: text/plain'); echo 'hello ', $_GET['x'] ?? '', ' ',"
                  " $_SERVER['REMOTE_ADDR'];");
        WriteFile(home_ / "PHP/pid.php", "<?php echo getmypid();");
        WriteFile(home_ / "PHP/echo.php", "<?php echo file_get_contents('php://input');");
        WriteFile(home_ / "PHP/mark.php",
                  "<?php file_put_contents(__DIR__ . '/../marks', 'x', FILE_APPEND); echo 'ok';");
        WriteFile(home_ / "secret.php",
                  "<?php file_put_contents(__DIR__ . '/marks', 's', FILE_APPEND);");
    }
    // The body of the last response in `text`.
    static std::string LastBody(const std::string& text) {
        // Takes the text after the last blank line, so when several responses on one connection
        // have been read, this is the newest one's body; it relies on the bodies themselves
        // holding no CRLFCRLF.
        return text.substr(text.rfind("\r\n\r\n") + 4);
    }
    // An empty string when no script has written the file yet.
    std::string Marks() const { return ReadFile(home_ / "marks").value_or(""); }
};

TEST_F(PhpGatewayTest, ScriptsAnswerGetAndPostOnAKeptConnection) {
    WriteIni("PHPEnable=Yes\r\nPHPMaxThreads=2\r\nPHPFastCGIDebug=Yes\r\n");
    StartGateway();
    RawClient client(port_);
    client.Send("GET /PHP/hello.php?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The count given to ReadResponses grows with each request, since all of them share one kept
    // connection.
    std::string text = client.ReadResponses(1);
    EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Content-type: text/plain"), std::string::npos) << text;
    EXPECT_EQ(LastBody(text), "hello 1 127.0.0.1");

    // 4000 bytes makes the whole request body reach the script through the worker and come back
    // unchanged.
    const std::string body(4000, 'b');
    client.Send(
        "POST /PHP/echo.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
        "Content-Length: 4000\r\n\r\n" +
        body);
    text = client.ReadResponses(2);
    EXPECT_EQ(LastBody(text), body);

    client.Send("GET /PHP/pid.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string first = LastBody(client.ReadResponses(3));
    client.Send("GET /PHP/pid.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string second = LastBody(client.ReadResponses(4));
    // Equal pids mean both requests were served by the same live php-cgi process, not a fresh one
    // each time.
    EXPECT_EQ(first, second);  // one kept worker
    EXPECT_FALSE(client.Closed());
    // PHPFastCGIDebug: the records in the debug log, the 16-byte BEGIN_REQUEST among them.
    EXPECT_TRUE(WaitFor([&] {
        // A FastCGI BEGIN_REQUEST record is an 8-byte header plus an 8-byte body, hence 16 bytes.
        return DebugLog().find("Packet Length is 16 bytes") != std::string::npos;
    })) << DebugLog();

    // Stopping the gateway ends its workers.
    const pid_t worker = std::stoi(first);
    // The gateway must exit with status 0 on SIGTERM; once it is gone, kill(worker, 0) failing
    // shows the worker ended too.
    gateway_->Signal(SIGTERM);
    const auto status = gateway_->WaitExit(std::chrono::seconds(30));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    gateway_.reset();
    EXPECT_TRUE(WaitFor([worker] { return kill(worker, 0) != 0; }));
}

TEST_F(PhpGatewayTest, OtherAddressesAndPathsOutOfTheDirectoryRunNothing) {
    WriteIni("PHPEnable=Yes\r\n", "[IPRestrictions]\r\nAllowed1=127.0.0.*\r\n");
    StartGateway();
    RawClient remote(port_, "127.0.0.3");
    remote.Send("GET /PHP/mark.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string refused = remote.ReadToClose();
    EXPECT_EQ(refused.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("ERROR:  PHP not enabled for remote requests"), std::string::npos);

    // Plain "..", an encoded slash, a doubled slash and backslashes each try to leave PHP/; every
    // one must get 404, and marks must stay empty.
    for (const char* target : {"/PHP/../secret.php", "/PHP/..%2fsecret.php", "/PHP//etc/passwd",
                               "/PHP/a/..\\../secret.php"}) {
        RawClient client(port_);
        client.Send("GET " + std::string(target) +
                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string answer = client.ReadToClose();
        EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << target << "\n" << answer;
    }
    EXPECT_EQ(Marks(), "");
    // A plain local run of mark.php then writes 'x', which shows the empty marks above were not
    // just a script that never writes.
    EXPECT_EQ(CurlStatus({Url("/PHP/mark.php")}), "200");
    EXPECT_EQ(Marks(), "x");
}

TEST_F(PhpGatewayTest, RemoteCallersRunScriptsWhenAllowed) {
    // With FastCGI off, each request starts its own php-cgi run rather than using a kept worker.
    WriteIni("PHPEnable=Yes\r\nPHPAllowRemote=Yes\r\nPHPFastCGIEnable=No\r\n",
             "[IPRestrictions]\r\nAllowed1=127.0.0.*\r\n");
    StartGateway();
    RawClient remote(port_, "127.0.0.3");
    remote.Send("GET /PHP/hello.php?x=2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = remote.ReadToClose();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nConnection: close\r\n", 0), 0u) << answer;
    EXPECT_EQ(LastBody(answer), "hello 2 127.0.0.3");  // a one-shot run
}

TEST_F(PhpGatewayTest, WithPhpOffThePathIsNoScript) {
    // No PHPEnable key: /PHP/ paths are served as no script at all, so the request gets 404 and
    // mark.php never runs.
    WriteIni();
    StartGateway();
    EXPECT_EQ(CurlStatus({Url("/PHP/mark.php")}), "404");
    EXPECT_EQ(Marks(), "");
}

}  // namespace
}  // namespace msgrelay::testing
