// Who may administer, with the real msgrelay: the administrator's password set by
// `msgrelay admin passwd` (only its hash reaches SMSGW.INI), accounts flagged administrator by
// `msgrelay user`, the address list, the exact refusals and the delay after a failed login; and
// the "/ADMIN" paths: pages not filled by this build, the main page template, the option form
// and static files confined to the administration's directory.
#include <chrono>

#include "e2e/http_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kAuthRequired[] =
    "HTTP/1.0 401 Auth Required\r\nWWW-Authenticate: Basic realm=\"QorSMS Administration\"\r\n\r\n";

class AdminAccessTest : public HttpGatewayTest {
protected:
    // `msgrelay admin passwd` with `password` on standard input.
    CliResult SetAdminPassword(const std::string& password, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"admin", "passwd"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunMsgrelay(home_.Path(), args, {}, password + "\n");
    }
    // The whole answer a raw client at `from` gets for `request` (the server closes after it).
    std::string Ask(const std::string& request, const std::string& from = "127.0.0.1") {
        RawClient client(port_, from);
        client.Send(request);
        return client.ReadToClose();
    }
    static std::string Get(const std::string& path, const std::string& basic = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" +
               (basic.empty() ? "" : "Authorization: Basic " + basic + "\r\n") + "\r\n";
    }
    // The HTTP status curl saw for `path` with `user`:`password`.
    std::string StatusAs(const std::string& user, const std::string& password,
                         const std::string& path = "/ADMIN/XMLSTATUS") {
        return CurlStatus({"-u", user + ":" + password, Url(path)});
    }
};

TEST_F(AdminAccessTest, ThePasswordIsStoredHashedAndAdmitsTheAdministratorOnly) {
    WriteIni();
    const CliResult set = SetAdminPassword("Tr0ub4dor-3", {"--user", "Root"});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    const std::string ini = ReadFile(home_ / "SMSGW.INI").value_or("");
    EXPECT_NE(ini.find("AdminUser=Root\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("AdminPassword=pbkdf2-sha256$"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("Tr0ub4dor"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("tr0ub4dor"), std::string::npos) << ini;
    ExpectCleanCheck(home_.Path());
    // The password never comes from the command line, where the process list shows it.
    EXPECT_EQ(RunMsgrelay(home_.Path(), {"admin", "passwd", "--password", "x"}).exitStatus, 2);
    EXPECT_EQ(SetAdminPassword("").exitStatus, 2);
    const CliResult modify = SetAdminPassword("Second-Pw", {"--modify"});
    ASSERT_EQ(modify.exitStatus, 0) << modify.err;
    EXPECT_NE(ReadFile(home_ / "SMSGW.INI").value_or("").find("AdminPasswordModify=pbkdf2-sha256$"),
              std::string::npos);

    StartGateway();
    const CliResult document = Curl({"-i", "-u", "Root:Tr0ub4dor-3", Url("/ADMIN/XMLSTATUS")});
    EXPECT_EQ(document.out.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\n", 0), 0u)
        << document.out;
    EXPECT_NE(document.out.find("\r\n\r\n<QorSMSStatus>\r\n"), std::string::npos);
    // Names and passwords compare without regard to case; the further password works too.
    EXPECT_EQ(StatusAs("root", "TR0UB4DOR-3"), "200");
    EXPECT_EQ(StatusAs("Root", "second-pw"), "200");
    // The parameters stand in for a missing Authorization header.
    EXPECT_EQ(CurlStatus({Url("/ADMIN/XMLSTATUS?UserName=Root&Password=Tr0ub4dor-3")}), "200");

    // No credentials: the challenge at once. Wrong ones: the same answer after a delay.
    EXPECT_EQ(Ask(Get("/ADMIN/XMLSTATUS")), kAuthRequired);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(Get("/ADMIN/XMLSTATUS", "Um9vdDp3cm9uZw==")), kAuthRequired);  // Root:wrong
    EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms);
    // The stored hash itself is no password.
    const std::string stored =
        ini.substr(ini.find("AdminPassword=") + 14,
                   ini.find("\r\n", ini.find("AdminPassword=")) - ini.find("AdminPassword=") - 14);
    EXPECT_EQ(StatusAs("Root", stored), "401");
}

TEST_F(AdminAccessTest, TheAddressListRefusesOtherAddressesWhateverTheCredentials) {
    WriteIni("AdminIPAddressList=127.0.0.2, 127.0.0.3\r\n");
    ASSERT_EQ(SetAdminPassword("pw", {"--user", "admin"}).exitStatus, 0);
    StartGateway();
    const std::string basic = "YWRtaW46cHc=";  // admin:pw
    EXPECT_EQ(Ask(Get("/ADMIN/XMLSTATUS", basic), "127.0.0.1"),
              "HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\n"
              "<HTML><HEAD><TITLE>\r\nConnection not allowed\r\n</TITLE></HEAD><BODY>\r\n"
              "ERROR:  Connection not allowed from 127.0.0.1.\r\n</BODY></HTML>\r\n");
    EXPECT_EQ(Ask(Get("/ADMIN/XMLSTATUS", basic), "127.0.0.3").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(Ask(Get("/ADMIN/XMLSTATUS"), "127.0.0.2"), kAuthRequired);
}

TEST_F(AdminAccessTest, AnAccountFlaggedAdministratorIsAdmittedWhileItsWebLoginIsOn) {
    WriteIni();
    ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "add", "boss", "--web", "--admin"}, {}, "Boss-1\n")
                  .exitStatus,
              0);
    ASSERT_EQ(
        RunMsgrelay(home_.Path(), {"user", "add", "clerk", "--web"}, {}, "Clerk-1\n").exitStatus,
        0);
    EXPECT_NE(RunMsgrelay(home_.Path(), {"user", "list"}).out.find("boss"), std::string::npos);
    StartGateway();
    EXPECT_EQ(StatusAs("BOSS", "boss-1"), "200");
    EXPECT_EQ(StatusAs("clerk", "Clerk-1"), "401");

    ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "set", "boss", "--no-web"}).exitStatus, 0);
    EXPECT_EQ(StatusAs("boss", "Boss-1"), "401");
    ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "set", "boss", "--web", "--no-admin"}).exitStatus,
              0);
    EXPECT_EQ(StatusAs("boss", "Boss-1"), "401");
    ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "set", "clerk", "--admin"}).exitStatus, 0);
    EXPECT_EQ(StatusAs("clerk", "Clerk-1"), "200");
    EXPECT_EQ(
        RunMsgrelay(home_.Path(), {"user", "set", "clerk", "--admin", "--no-admin"}).exitStatus, 2);
}

TEST_F(AdminAccessTest, PathsPagesAndFilesOfTheAdministrationDirectory) {
    WriteIni("WebAdminDir=webadmin\r\n");
    ASSERT_EQ(SetAdminPassword("pw", {"--user", "admin"}).exitStatus, 0);
    WriteFile(home_ / "webadmin/logo.gif", "GIF89a");
    WriteFile(home_ / "webadmin/help/Page.htm",
              "<p><!@@StartBlockHeavy@@>heavy<!@@EndBlockHeavy@@></p>");
    WriteFile(home_ / "secret.txt", "not for the web");
    ASSERT_EQ(symlink((home_ / "secret.txt").c_str(), (home_ / "webadmin/link.txt").c_str()), 0);
    StartGateway();
    const std::string basic = "YWRtaW46cHc=";  // admin:pw

    EXPECT_EQ(Ask(Get("/ADMIN/logo.gif", basic)),
              "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n"
              "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n"
              "Content-Length: 6\r\n\r\nGIF89a");
    const std::string page = Ask(Get("/ADMIN/HELP/page.htm?x=1", basic));
    EXPECT_NE(page.find("Content-Type: text/html\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\r\n\r\n<p>heavy</p>"), std::string::npos) << page;
    const std::string notFound = "HTTP/1.0 404 Not Found\r\n";
    for (const char* path : {"/ADMIN/../secret.txt", "/ADMIN/help/../../secret.txt",
                             "/ADMIN/link.txt", "/ADMIN/missing.htm", "/ADMIN/help",
                             // Only begins like the status page: a file of that name.
                             "/ADMIN/STATUSX", "/ADMIN/XMLSTATUS.txt"}) {
        EXPECT_EQ(Ask(Get(path, basic)), notFound) << path;
    }
    // Admission comes before any file: nothing is revealed without credentials.
    EXPECT_EQ(Ask(Get("/ADMIN/logo.gif")), kAuthRequired);

    // Pages drawn from templates this build does not fill, and a main page without its template.
    const std::string noTemplate = "HTTP/1.0 404 File Not Found\r\n\r\n";
    for (const char* path :
         {"/ADMIN", "/ADMIN/STATUS", "/admin/users?x=1", "/ADMIN/Q/abc", "/ADMIN/INBOX"}) {
        EXPECT_EQ(Ask(Get(path, basic)), noTemplate) << path;
    }
    WriteFile(home_ / "webadmin/INDEX.HTM",
              "<form action=\"@@PostURL@@\">\n@@BeginNoCrlf@@\n<a\n href=\"@@QuitURL@@\">\n"
              "@@EndNoCrlf@@\n</form>\n");
    EXPECT_EQ(Ask(Get("/ADMIN?x", basic)),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
              "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n\r\n"
              "<form action=\"/ADMIN\">\r\n<a href=\"/\"></form>\r\n");
    // The main page's form chooses the status document.
    const CliResult chosen =
        Curl({"-u", "admin:pw", "-d", "AdminSelectOption=Go&AdminOption=xmlstatus", Url("/ADMIN")});
    EXPECT_EQ(chosen.out.rfind("<QorSMSStatus>\r\n", 0), 0u) << chosen.out;
    EXPECT_EQ(Curl({"-u", "admin:pw", "-d", "AdminOption=xmlstatus", Url("/ADMIN")})
                  .out.find("QorSMSStatus"),
              std::string::npos);
}

}  // namespace
}  // namespace msgrelay::testing

namespace msgrelay::testing {
namespace {

class AdminCommandTest : public AdminAccessTest {
protected:
    // An executable shell script in the data directory.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = home_ / name;
        WriteFile(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    static std::string BodyOf(const std::string& answer) {
        const size_t end = answer.find("\r\n\r\n");
        return end == std::string::npos ? "(no header end)" : answer.substr(end + 4);
    }
};

TEST_F(AdminCommandTest, CommandsRunFromAnArgumentVectorWithTheirOutputAsTheAnswer) {
    const std::string cat = Script("cat.sh", "echo \"args: $# [$1] [$2]\"\ncat\n");
    WriteIni("AdminCommandTimeout=2\r\n",
             "[AdminCommands]\r\necho=/bin/echo\r\ncat=" + cat +
                 "\r\nmissing=/nonexistent/program\r\nslow=" +
                 Script("slow.sh", "sleep 300 &\necho $! > " + (home_ / "slow.pid") +
                                       "\necho started\nwait\necho late\n") +
                 "\r\n");
    ASSERT_EQ(SetAdminPassword("pw", {"--user", "admin"}).exitStatus, 0);
    StartGateway();

    // Shell syntax in CmdLine is only text: no expansion, no second command.
    const CliResult echoed = Curl({"-i", "-u", "admin:pw", "--data-urlencode",
                                   "CmdLine=a;b $(id) `id` > x | y", Url("/ADMIN/echo")});
    EXPECT_EQ(
        echoed.out.rfind("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                         "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n"
                         "Content-Length: 23\r\n\r\n",
                         0),
        0u)
        << echoed.out;
    EXPECT_EQ(BodyOf(echoed.out), "a;b $(id) `id` > x | y\n");
    EXPECT_FALSE(Exists(home_ / "x"));

    // StdIn is the program's input; a quoted run of CmdLine is one argument; XML is sniffed.
    const CliResult xml =
        Curl({"-i", "-u", "admin:pw", "--data-urlencode", "CmdLine=\"two words\" last",
              "--data-urlencode", "StdIn=<?xml version=\"1.0\"?><a/>", Url("/ADMIN/cat")});
    EXPECT_NE(xml.out.find("Content-Type: text/xml\r\n"), std::string::npos) << xml.out;
    EXPECT_EQ(BodyOf(xml.out), "args: 2 [two words] [last]\n<?xml version=\"1.0\"?><a/>");

    EXPECT_EQ(Ask(Get("/ADMIN/missing", "YWRtaW46cHc=")), "HTTP/1.0 404 Not Found\r\n");

    // Past its time the program is stopped with everything it started; what it wrote is the
    // answer.
    const CliResult slow = Curl({"-i", "-u", "admin:pw", Url("/ADMIN/slow")});
    EXPECT_EQ(BodyOf(slow.out), "started\n") << slow.out;
    const std::string pid = ReadFile(home_ / "slow.pid").value_or("");
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(WaitFor([&] {
        const auto stat = ReadFile("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
        return !stat || stat->find(") Z ") != std::string::npos;
    })) << "the command's own child outlived it";
}

}  // namespace
}  // namespace msgrelay::testing
