// What the bridge reads from a request before a script runs: who may run scripts, the method and
// script path, the script file (never outside the script directory), and the CGI environment.
#include "php/php_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "servers/http/local_host.h"
#include "support/test_support.h"

namespace msgrelay::php {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(PhpCaller, OnlyThisHostRunsScriptsUnlessRemoteCallersAreAllowed) {
    http::SetHostAddressesForTesting(std::vector<std::string>{"192.0.2.10"});
    struct Case {
        const char* peer;
        bool allowRemote;
        bool mayRun;
    };
    const Case cases[] = {
        {"127.0.0.1", false, true},   {"127.0.0.5", false, false},    {"192.0.2.10", false, true},
        {"192.0.2.11", false, false}, {"198.51.100.7", false, false}, {"198.51.100.7", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MayRunScripts(c.peer, c.allowRemote), c.mayRun) << c.peer;
    }
    // Clears the override so later tests see the host's own addresses.
    http::SetHostAddressesForTesting(std::nullopt);
}

// The method is upper-cased, and PUT becomes GET. The /PHP/ prefix is matched in either case and
// removed. A bare "?" yields an empty query, which is distinct from no query. The test expects
// "a/..\\..\\page.php" to come out as "page.php", while a leading "../" is kept, leaving
// ResolveScriptFile to refuse it.
TEST(PhpTarget, MethodPathAndQueryOfTheRequestLine) {
    struct Case {
        const char* line;
        const char* method;
        const char* path;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"GET /PHP/info.php?x=1 HTTP/1.1\r\n", "GET", "info.php", "x=1"},
        {"post /php/form.php HTTP/1.0\r\n", "POST", "form.php", std::nullopt},
        {"HEAD /PHP/a/b.php? HTTP/1.1\r\n", "HEAD", "a/b.php", ""},
        {"PUT /PHP/put.php HTTP/1.1\r\n", "GET", "put.php", std::nullopt},
        {"GET /PHP/a/..\\..\\page.php HTTP/1.1\r\n", "GET", "page.php", std::nullopt},
        {"GET /PHP/../etc/passwd HTTP/1.1\r\n", "GET", "../etc/passwd", std::nullopt},
    };
    for (const Case& c : cases) {
        const ScriptTarget target = ReadScriptTarget(c.line);
        EXPECT_EQ(target.method, c.method) << c.line;
        EXPECT_EQ(target.path, c.path) << c.line;
        EXPECT_EQ(target.query, c.query) << c.line;
    }
}

// The layout is scripts/info.php, scripts/sub/page.php and root/secret.php outside the script
// directory. Three links are added: out.php to secret.php, up to the root, and alias.php to
// info.php. Only regular files that resolve inside scripts come back, as real paths. Any ".." step
// is refused, even one that would stay inside.
TEST(PhpScriptFile, OnlyRegularFilesInsideTheScriptDirectory) {
    TempDir root;
    const std::string scripts = root / "scripts";
    WriteFile(scripts + "/info.php", "<?php echo 1;");
    WriteFile(scripts + "/sub/page.php", "<?php echo 2;");
    WriteFile(root / "secret.php", "<?php echo 'secret';");
    ASSERT_EQ(symlink((root / "secret.php").c_str(), (scripts + "/out.php").c_str()), 0);
    ASSERT_EQ(symlink(root.Path().c_str(), (scripts + "/up").c_str()), 0);
    ASSERT_EQ(symlink((scripts + "/info.php").c_str(), (scripts + "/alias.php").c_str()), 0);
    // Expected paths use the real path of scripts, so they still compare equal when the temp
    // directory is reached through a link. The buffer is then cut to the length realpath wrote.
    std::string real(PATH_MAX, '\0');
    ASSERT_NE(realpath(scripts.c_str(), real.data()), nullptr);
    real.resize(strlen(real.c_str()));

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"info.php", real + "/info.php"},
        {"sub/page.php", real + "/sub/page.php"},
        {"sub\\page.php", real + "/sub/page.php"},
        {"./info.php", real + "/info.php"},
        {"alias.php", real + "/info.php"},  // a link that stays inside
        {"../secret.php", std::nullopt},
        {"sub/../info.php", std::nullopt},  // no ".." step at all, even one that stays inside
        {"..\\secret.php", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\etc\\passwd", std::nullopt},
        {"out.php", std::nullopt},  // a link out of the directory
        {"up/secret.php", std::nullopt},
        {"sub", std::nullopt},  // a directory
        {"missing.php", std::nullopt},
        {"", std::nullopt},
    };
    // Each path is tried with and without a trailing slash on the directory, and the slash must
    // not change the result.
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(ResolveScriptFile(scripts, path), expected) << path;
        EXPECT_EQ(ResolveScriptFile(scripts + "/", path), expected) << path;
    }
}

// Fails the test if any variable name appears twice, then allows lookup by name.
std::map<std::string, std::string> AsMap(const CgiParams& params) {
    std::map<std::string, std::string> map;
    for (const auto& [name, value] : params) {
        EXPECT_TRUE(map.emplace(name, value).second) << "twice: " << name;
    }
    return map;
}

// The inherited list holds a lower-case script_filename, a SERVER_NAME, PATH and an entry without
// "=". The expected map shows the request's SCRIPT_FILENAME winning, the lower-case entry and JUNK
// dropped, PATH passed on last, and SERVER_PORT 8800 taken from the Host header.
TEST(PhpEnvironment, RequestVariablesThenTheGatewaysOwnWithoutImpostors) {
    const std::string text =
        "GET /PHP/info.php?x=1 HTTP/1.0\r\nHost: gw.example:8800\r\nUser-Agent: curl/8\r\n"
        "Cookie: a=b\r\nAccept: */*\r\n\r\n";
    CgiRequest request{text, text.size(), "127.0.0.1"};
    char scriptFilename[] = "script_filename=/tmp/other.php";
    char serverName[] = "SERVER_NAME=inherited";
    char path[] = "PATH=/usr/bin";
    char noEquals[] = "JUNK";
    char* inherited[] = {scriptFilename, serverName, path, noEquals, nullptr};
    const CgiParams params =
        BuildCgiEnvironment(request, ReadScriptTarget(text), "msgrelay 0.1.0", "/data/PHP/info.php",
                            "info.php", "/data/PHP", inherited);
    // The first two parameters are fixed: GATEWAY_INTERFACE, then REDIRECT_STATUS=200.
    ASSERT_GE(params.size(), 3u);
    EXPECT_EQ(params[0].first, "GATEWAY_INTERFACE");
    EXPECT_EQ(params[1], (std::pair<std::string, std::string>{"REDIRECT_STATUS", "200"}));
    EXPECT_EQ(params.back().first, "PATH");
    const auto env = [&] {
        std::map<std::string, std::string> map;
        for (const auto& [name, value] : params) {
            if (name != "SERVER_NAME") {  // set by the request and passed on from the gateway
                EXPECT_TRUE(map.emplace(name, value).second) << name;
            }
        }
        return map;
    }();
    // The request line says HTTP/1.0, yet SERVER_PROTOCOL is expected as HTTP/1.1. Header lines
    // become HTTP_ names, and Host yields no HTTP_HOST entry.
    const std::map<std::string, std::string> expected = {
        {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"REDIRECT_STATUS", "200"},
        {"REQUEST_METHOD", "GET"},
        {"SERVER_PROTOCOL", "HTTP/1.1"},
        {"SERVER_SOFTWARE", "msgrelay 0.1.0"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"SCRIPT_FILENAME", "/data/PHP/info.php"},
        {"SCRIPT_NAME", "info.php"},
        {"PATH_TRANSLATED", "/data/PHP/info.php"},
        {"REQUEST_FILENAME", "/data/PHP/info.php"},
        {"QUERY_STRING", "x=1"},
        {"SERVER_PORT", "8800"},
        {"HTTP_ACCEPT", "*/*"},
        {"HTTP_COOKIE", "a=b"},
        {"HTTP_USER_AGENT", "curl/8"},
        {"DOCUMENT_ROOT", "/data/PHP"},
        {"PATH", "/usr/bin"},
    };
    EXPECT_EQ(env, expected);
    // SERVER_NAME must appear exactly twice, with the Host name before the inherited value.
    size_t serverNames = 0;
    for (const auto& [name, value] : params) {
        if (name == "SERVER_NAME") {
            EXPECT_EQ(value, serverNames++ == 0 ? "gw.example" : "inherited");
        }
    }
    EXPECT_EQ(serverNames, 2u);
}

// CONTENT_LENGTH comes from the text after the header length, 4000 bytes, even though the request
// has no Content-Length header. Without a Host header the port is 80, and a target without "?"
// gives no QUERY_STRING.
TEST(PhpEnvironment, PostCarriesTypeAndLengthOtherMethodsNeither) {
    const std::string body(4000, 'p');
    const std::string post =
        "POST /PHP/form.php HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" +
        body;
    const size_t header = post.size() - body.size();
    const auto postEnv = AsMap(BuildCgiEnvironment(
        {post, header, "127.0.0.1"}, ReadScriptTarget(post), "m", "/s", "s", "/", nullptr));
    EXPECT_EQ(postEnv.at("CONTENT_LENGTH"), "4000");
    EXPECT_EQ(postEnv.at("CONTENT_TYPE"), "application/x-www-form-urlencoded");
    EXPECT_EQ(postEnv.at("SERVER_PORT"), "80");
    EXPECT_EQ(postEnv.count("QUERY_STRING"), 0u);

    const std::string put = "PUT /PHP/form.php HTTP/1.1\r\nContent-Type: text/plain\r\n\r\nxyz";
    const auto putEnv = AsMap(BuildCgiEnvironment(
        {put, put.size() - 3, "127.0.0.1"}, ReadScriptTarget(put), "m", "/s", "s", "/", nullptr));
    EXPECT_EQ(putEnv.at("REQUEST_METHOD"), "GET");
    EXPECT_EQ(putEnv.count("CONTENT_LENGTH"), 0u);
    EXPECT_EQ(putEnv.count("CONTENT_TYPE"), 0u);
}

}  // namespace
}  // namespace msgrelay::php
