// "/PROVISION" with the real msgrelay and curl: an account added, logged in over HTTP and SMPP
// (node-smpp as the client application), its credits and quotas checked and changed, modified
// and deleted; the answers byte for byte; refusals (no credentials, reserved and invalid names,
// a modify of an unknown account, values that try to add INI lines, a directory that is a
// symbolic link) that touch nothing; the SDK link registration; and `msgrelay user` making the
// same changes from the shell.
#include <unistd.h>

#include <filesystem>
#include <set>

#include "acctstore/acctstore.h"
#include "e2e/smppsrv_fixture.h"

namespace msgrelay::testing {
namespace {

constexpr char kHead[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
    "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n\r\n";
constexpr char kAuthRequired[] =
    "HTTP/1.0 401 Auth Required\r\nWWW-Authenticate: Basic realm=\"QorSMS Administration\"\r\n\r\n";

class ProvisioningTest : public SmppServerTest {
protected:
    // The gateway with its web server (WebAuth on) and SMPP server, and the administrator
    // admin / Admin-Pw; `keys` go into [SMSGW].
    void Start(const std::string& keys = "") {
        webPort_ = FreeLoopbackPort();
        WriteServerIni("IPAddress=127.0.0.1\r\nWebAuth=Yes\r\nWebPort=" + std::to_string(webPort_) +
                       "\r\n" + keys);
        const CliResult admin =
            RunMsgrelay(home_.Path(), {"admin", "passwd", "--user", "admin"}, {}, "Admin-Pw\n");
        ASSERT_EQ(admin.exitStatus, 0) << admin.err;
        StartServer();
        ASSERT_TRUE(
            gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(webPort_)))
            << Diagnostics();
    }
    std::string Url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(webPort_) + pathAndQuery;
    }
    // The whole answer to "/PROVISION?" + `query` as the administrator (or as `user`).
    std::string Provision(const std::string& query, const std::string& user = "admin:Admin-Pw") {
        std::vector<std::string> args = {"-s", "-i", "--max-time", "30"};
        if (!user.empty()) {
            args.insert(args.end(), {"-u", user});
        }
        args.push_back(Url("/PROVISION?" + query));
        CliRun run;
        run.binary = "/usr/bin/curl";
        run.args = args;
        run.timeout = std::chrono::seconds(40);
        return RunCli(run).out;
    }
    static std::string Ok(const std::string& extra = "") {
        return kHead + std::string("OK\r\n") + extra;
    }
    static std::string Error(const std::string& text) {
        return kHead + std::string("ERROR\r\n") + text + "\r\n";
    }
    // The HTTP status of a submission (or of `target`) with the account's login.
    std::string SubmitStatus(const std::string& user,
                             const std::string& target = "/?PhoneNumber=447700900001&Text=hello") {
        CliRun run;
        run.binary = "/usr/bin/curl";
        run.args = {"-s", "--max-time",   "30", "-o", "/dev/null",
                    "-w", "%{http_code}", "-u", user, Url(target)};
        run.timeout = std::chrono::seconds(40);
        return RunCli(run).out;
    }
    // Does `name` bind over SMPP with `password`?
    bool Binds(const std::string& name, const std::string& password) {
        auto esme = Esme({"--bind", "transmitter", "--system-id", name, "--password", password});
        const auto response = WaitPdu(*esme, "bind_transmitter_resp");
        return response && response->at("status") == "0";
    }
    std::optional<SmsUserRecord> Record(const std::string& name) const {
        const ScopedEnv env("MSGRELAY_HOME", home_.Path());
        SmsUserFile* users = nullptr;
        if (SMSOpenUserFile(&users, SMS_USERFILE_READ) == 0) {
            return std::nullopt;
        }
        SmsUserRecord record{};
        const bool found = SMSFindUserRecord(users, name.c_str(), &record) != 0;
        SMSCloseUserFile(users);
        return found ? std::optional(record) : std::nullopt;
    }
    std::string Ini() const { return ReadFile(home_ / "SMSGW.INI").value_or(""); }
    // Every path where a request could leave something: the account directories and the
    // directory beside them a name might try to reach.
    std::set<std::string> Tree() const {
        std::set<std::string> paths;
        for (const char* top : {"USERS", "outside"}) {
            if (!std::filesystem::exists(home_ / top)) {
                continue;
            }
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / top)) {
                paths.insert(entry.path().string());
            }
        }
        return paths;
    }
    // A value of SMSGW.INI as the gateway reads it.
    std::string SmsIniValue(const std::string& section, const std::string& key) const {
        char value[256];
        IniGetProfileString((home_ / "SMSGW.INI").c_str(), section.c_str(), key.c_str(), "", value,
                            sizeof value);
        return value;
    }

    unsigned webPort_ = 0;
};

TEST_F(ProvisioningTest, AnAccountIsAddedUsedChangedAndDeletedByRequests) {
    Start();
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Add&UserName=Nina&Password=Nina-Pw&FullName=Nina+K"
                        "&EnableWebLogin=Yes&EnableSmppLogin=Yes&RecipientAddresses=4477009*"
                        "&ReceiveEnabled=No&WebOptions=Text"),
              Ok());
    const auto added = Record("nina");
    ASSERT_TRUE(added);
    EXPECT_STREQ(added->name, "Nina");
    EXPECT_STREQ(added->fullName, "Nina K");
    EXPECT_EQ(added->webOptions, 177);
    // Messages routed to the account make it receive, whatever ReceiveEnabled said.
    EXPECT_EQ(added->receiveMessages, 1);
    EXPECT_TRUE(std::filesystem::exists(home_ / "USERS/Nina/RECV.FLG"));
    EXPECT_NE(Ini().find("[Inbound SMS Routing]\r\nNina=4477009*\r\n"), std::string::npos) << Ini();

    // The name is taken in any spelling; nothing is changed by the refused add.
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Add&Name=NINA&Password=x"),
              Error("UserName NINA already defined"));
    EXPECT_EQ(SubmitStatus("nina:nina-pw"), "200");
    EXPECT_TRUE(Binds("nina", "Nina-Pw"));
    EXPECT_FALSE(Binds("nina", "wrong"));

    // Credits: off until switched on; then added and taken away, the balance in every answer.
    EXPECT_EQ(Provision("Type=SMS&AdminAction=CreditCheck&Name=nina"),
              Error("Credit Balance not Enabled"));
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Modify&Name=NINA&EnableCreditBalance=Yes"
                        "&CreditsToAdd=12.5"),
              Ok("Credits=12.5\r\n"));
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Modify&Name=nina&CreditsToAdd=-2.25"),
              Ok("Credits=10.25\r\n"));
    EXPECT_EQ(Provision("Type=SMS&AdminAction=CreditCheck&Name=nina"), Ok("Credits=10.25\r\n"));
    // Files live under the record's spelling only.
    EXPECT_TRUE(std::filesystem::exists(home_ / "USERS/Nina/SMS.CTR"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "USERS/NINA"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "USERS/nina"));

    // Quotas change together; one alone changes nothing; the default sets both to 0.
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Modify&Name=nina&MessageLimitPerDay=5"
                        "&MessageLimitPerMonth=100"),
              Ok("Credits=10.25\r\n"));
    EXPECT_EQ(Record("nina")->msgLimitPerDay, 5);
    EXPECT_EQ(Record("nina")->msgLimitPerMonth, 100);
    Provision("Type=SMS&AdminAction=Modify&Name=nina&MessageLimitPerDay=7");
    EXPECT_EQ(Record("nina")->msgLimitPerDay, 5);
    Provision("Type=SMS&AdminAction=Modify&Name=nina&MessageLimitDefault=Yes");
    EXPECT_EQ(Record("nina")->msgLimitPerDay, 0);
    EXPECT_EQ(Record("nina")->msgLimitPerMonth, 0);

    // A new password and the SMPP login switched off.
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Modify&Name=nina&Password=Second&"
                        "EnableSmppLogin=No&EnableCreditBalance=No"),
              Ok());
    EXPECT_EQ(SubmitStatus("nina:Nina-Pw"), "401");
    EXPECT_EQ(SubmitStatus("nina:second"), "200");
    EXPECT_FALSE(Binds("nina", "Second"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "USERS/Nina/SMS.CTR"));

    // A list of the account's own, which goes with it.
    EXPECT_EQ(SubmitStatus("nina:second",
                           "/DLists?DListName=Mine&DListMemberAction=Add&DListMember=447700900001"),
              "404");  // (no page template here: the change is made all the same)
    EXPECT_TRUE(std::filesystem::exists(home_ / "DLists/Nina/Mine.TXT"));

    EXPECT_EQ(Provision("Type=SMS&AdminAction=Delete&Name=nina"), Ok());
    EXPECT_FALSE(Record("nina"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "USERS/Nina"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "DLists/Nina"));
    EXPECT_EQ(Ini().find("Nina="), std::string::npos) << Ini();
    EXPECT_EQ(SubmitStatus("nina:second"), "401");
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Delete&Name=nina"), Error("User nina not found"));
}

TEST_F(ProvisioningTest, RefusedRequestsAnswerErrorAndTouchNothing) {
    Start("ReceiveSMS=Yes\r\n");
    ASSERT_EQ(Provision("Type=SMS&AdminAction=Add&Name=eve&Password=Eve-Pw"), Ok());
    WriteFile(home_ / "outside/keep.txt", "not the account's");
    const std::set<std::string> before = Tree();
    const std::string ini = Ini();

    struct Case {
        std::string query;
        std::string answer;
    };
    const Case cases[] = {
        // A modify never creates the account it does not find (with an empty password).
        {"Type=SMS&AdminAction=Modify&Name=ghost&FullName=G", Error("User ghost not found")},
        {"Type=SMS&AdminAction=CreditCheck&Name=ghost", Error("User ghost not found")},
        {"Type=SMS&AdminAction=Add&Name=nopass", Error("No Password specified")},
        {"Type=SMS&AdminAction=Modify&Name=eve&Password=", Error("No Password specified")},
        // Reserved names and names that are no single path component.
        {"Type=SMS&AdminAction=Add&Name=localsystem&Password=x", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Add&Name=LocalSystem-2&Password=x", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Add&Name=**system**&Password=x", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Add&Name=~SMSIN&Password=x", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Add&Name=..&Password=x", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Add&Name=..%2Foutside&Password=x", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Delete&Name=..%2Foutside", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Delete&Name=eve%2F..%2F..%2Foutside", Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Add&Name=a%0D%0AAdminUser%3Dx&Password=x",
         Error("Invalid UserName")},
        {"Type=SMS&AdminAction=Add&Password=x", Error("No UserName specified")},
        {"Type=SMS&AdminAction=Rename&Name=eve", Error("Unsupported request (invalid or missing "
                                                       "AdminAction)")},
        {"Type=Fax&Name=eve", Error("Unsupported request (no Type parameter)")},
        {"AdminAction=Delete&Name=eve", Error("Unsupported request (no Type parameter)")},
        {"Type=SDKLink&Action=Add&PhoneNumber=447700900001",
         Error("SDKLink not enabled.  Add SDKLinkEnabled=Yes under [SMSGW] header of SMSGW.INI")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Provision(c.query), c.answer) << c.query;
    }
    // Without an administrator's credentials nothing is done, the SDK link registration too.
    for (const char* query : {"Type=SMS&AdminAction=Delete&Name=eve",
                              "Type=SDKLink&Action=Add&PhoneNumber=447700900001",
                              "Type=SMS&AdminAction=CreditCheck&Name=eve"}) {
        EXPECT_EQ(Provision(query, ""), kAuthRequired) << query;
        EXPECT_EQ(Provision(query, "eve:Eve-Pw"), kAuthRequired) << query;
    }
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(Ini(), ini);
    EXPECT_TRUE(Record("eve"));
    EXPECT_FALSE(Record("ghost"));

    // A value that tries to start a line of its own stays one value.
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Modify&Name=eve&RecipientAddresses=%2B1234*%0D%0A"
                        "%5BSMSGW%5D%0D%0AAdminUser%3Dmallory"),
              Ok());
    const std::string changed = Ini();
    EXPECT_NE(changed.find("eve=+1234*\\r\\n[SMSGW]\\r\\nAdminUser=mallory\r\n"), std::string::npos)
        << changed;
    EXPECT_EQ(changed.find("\r\nAdminUser=mallory"), std::string::npos) << changed;
    EXPECT_EQ(Provision("Type=SMS&AdminAction=CreditCheck&Name=eve", "admin:Admin-Pw"),
              Error("Credit Balance not Enabled"));
    ExpectCleanCheck(home_.Path());

    // An account directory that is a symbolic link: the link goes, never what it points to.
    std::filesystem::remove_all(home_ / "USERS/eve");
    std::filesystem::create_directories(home_ / "USERS");
    std::filesystem::create_directory_symlink(home_ / "outside", home_ / "USERS/eve");
    EXPECT_EQ(Provision("Type=SMS&AdminAction=Delete&Name=EVE"), Ok());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home_ / "USERS/eve")));
    EXPECT_EQ(ReadFile(home_ / "outside/keep.txt"), "not the account's");
}

TEST_F(ProvisioningTest, TheSdkLinkRegistrationNeedsAnAdministratorAndValidAddresses) {
    Start("SDKLinkEnabled=Yes\r\n");
    // Without an address the caller registers itself: its address and its source port.
    EXPECT_EQ(Provision("Type=SDKLink&Action=Add&PhoneNumber=447700900001"), Ok());
    const std::string self = SmsIniValue("SDKLink", "447700900001");
    ASSERT_TRUE(self.starts_with("127.0.0.1:")) << self;
    EXPECT_GT(std::stoul(self.substr(10)), 0u);

    EXPECT_EQ(Provision("Type=SDKLink&Action=Modify&PhoneNumber=%2B447700900001"
                        "&IPAddress=10.0.0.5&IPPort=9000"),
              Ok());
    EXPECT_EQ(SmsIniValue("SDKLink", "+447700900001"), "10.0.0.5:9000");
    EXPECT_EQ(
        Provision("Type=SDKLink&Action=Add&PhoneNumber=447700900002&IPAddress=host.example:81"),
        Ok());
    EXPECT_EQ(SmsIniValue("SDKLink", "447700900002"), "host.example:81");

    const std::string ini = Ini();
    const std::pair<const char*, const char*> refused[] = {
        {"Type=SDKLink&Action=Add", "Missing PhoneNumber in request"},
        {"Type=SDKLink&Action=Add&PhoneNumber=1%3D2&IPAddress=10.0.0.5&IPPort=1",
         "Invalid PhoneNumber in request"},
        {"Type=SDKLink&Action=Add&PhoneNumber=447700900003&IPAddress=10.0.0.5",
         "Missing IP Port number (IPPort) in request"},
        {"Type=SDKLink&Action=Add&PhoneNumber=447700900003&IPAddress=10.0.0.5&IPPort=70000",
         "Invalid IP Port number (IPPort) in request"},
        {"Type=SDKLink&Action=Add&PhoneNumber=447700900003&IPAddress=a%0D%0Ab&IPPort=1",
         "Invalid IP Address (IPAddress) in request"},
        {"Type=SDKLink&Action=Move&PhoneNumber=447700900003",
         "Unsupported request (invalid or missing Action)"},
    };
    for (const auto& [query, text] : refused) {
        EXPECT_EQ(Provision(query), Error(text)) << query;
    }
    EXPECT_EQ(Ini(), ini);
    EXPECT_EQ(Provision("Type=SDKLink&Action=Delete&PhoneNumber=447700900002"), Ok());
    EXPECT_EQ(SmsIniValue("SDKLink", "447700900002"), "");
    ExpectCleanCheck(home_.Path());
}

TEST_F(ProvisioningTest, HandsetAccountsAreKeptByNumberWithUniqueAliases) {
    Start();
    ASSERT_EQ(RunMsgrelay(home_.Path(), {"admin", "passwd", "--modify"}, {}, "Mod-Pw\n").exitStatus,
              0);
    const std::string add = "Type=MMS&AdminAction=Add&PhoneNumber=447700900555";
    EXPECT_EQ(Provision(add + "&Name=hans&Password=H-Secret&FullName=Hans"), Ok());
    EXPECT_EQ(Provision(add + "&Name=other&Password=x"),
              Error("PhoneNumber 447700900555 already defined"));
    EXPECT_EQ(Provision("Type=MMS&AdminAction=Add&PhoneNumber=447700900556&Name=HANS&Password=x"),
              Error("Name HANS already defined"));
    EXPECT_EQ(Provision("Type=MMS&AdminAction=Add&Name=x&Password=x"),
              Error("No PhoneNumber specified"));
    EXPECT_EQ(Provision("Type=MMS&AdminAction=Add&PhoneNumber=447700900557&Name=..%2Fx&Password=x"),
              Error("Invalid Name"));
    EXPECT_EQ(Provision("Type=MMS&AdminAction=Add&PhoneNumber=447700900557&Name=nopw"),
              Error("No Password specified"));

    // AdminPasswordModify guards a modify: the administrator's other password is not enough.
    const std::string modify = "Type=MMS&AdminAction=Modify&PhoneNumber=447700900555&Name=hansi";
    EXPECT_EQ(Provision(modify),
              "HTTP/1.0 401 Auth Required\r\nWWW-Authenticate: Basic realm=\"QorSMS "
              "Administration Modify User\"\r\n\r\n");
    EXPECT_EQ(Provision(modify, "admin:Mod-Pw"), Ok());
    EXPECT_EQ(
        Provision("Type=MMS&AdminAction=Modify&PhoneNumber=447700900999&Name=x", "admin:Mod-Pw"),
        Error("User 447700900999 not found"));
    // The old alias is free again, the new one taken.
    EXPECT_EQ(Provision("Type=MMS&AdminAction=Add&PhoneNumber=447700900556&Name=hans&Password=x"),
              Ok());
    EXPECT_EQ(Provision("Type=MMS&AdminAction=Add&PhoneNumber=447700900558&Name=Hansi&Password=x"),
              Error("Name Hansi already defined"));

    EXPECT_EQ(Provision("Type=MMS&AdminAction=Delete&PhoneNumber=447700900555"), Ok());
    EXPECT_EQ(Provision("Type=MMS&AdminAction=Delete&PhoneNumber=447700900555"),
              Error("User 447700900555 not found"));
    // Only a hash of a handset's password is kept, in a file only the gateway's user reads.
    const std::string store = ReadFile(home_ / "HANDSETS.DB").value_or("");
    EXPECT_FALSE(store.empty());
    EXPECT_EQ(store.find("Secret"), std::string::npos);
    EXPECT_EQ(store.find("secret"), std::string::npos);
    EXPECT_EQ(
        std::filesystem::status(home_ / "HANDSETS.DB").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// `msgrelay user` changes credits, quotas and flags as the requests do, with no gateway running.
TEST_F(ProvisioningTest, TheCommandLineChangesCreditsQuotasAndFlagsTheSameWay) {
    WriteServerIni();
    ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "add", "Otto", "--password", "pw"}).exitStatus, 0);
    const CliResult set = RunMsgrelay(
        home_.Path(), {"user", "set", "OTTO", "--per-day", "5", "--per-month", "50", "--smpp",
                       "--credit-balance", "--add-credits", "3.5", "--full-name", "Otto M"});
    EXPECT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out, "changed account Otto\nOtto: Credits=3.5\n");
    const auto record = Record("otto");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->msgLimitPerDay, 5);
    EXPECT_EQ(record->msgLimitPerMonth, 50);
    EXPECT_EQ(record->smppLogin, 1);
    EXPECT_STREQ(record->fullName, "Otto M");

    const CliResult credits = RunMsgrelay(home_.Path(), {"user", "credits", "otto", "--add", "-1"});
    EXPECT_EQ(credits.out, "Otto: Credits=2.5\n") << credits.err;
    EXPECT_EQ(RunMsgrelay(home_.Path(), {"user", "credits", "otto"}).out, "Otto: Credits=2.5\n");

    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } refused[] = {
        {{"user", "set", "ghost", "--smpp"}, 1, "msgrelay user: ghost: no such account\n"},
        {{"user", "set", "otto", "--per-day", "many"},
         2,
         "msgrelay user set: --per-day takes a count of messages, not many\n"},
        {{"user", "set", "otto", "--default-quota", "--per-day", "3"},
         2,
         "msgrelay user set: --default-quota and a limit contradict each other\n"},
        {{"user", "credits", "ghost"}, 1, "msgrelay user credits: User ghost not found\n"},
    };
    for (const auto& c : refused) {
        const CliResult result = RunMsgrelay(home_.Path(), c.args);
        EXPECT_EQ(result.exitStatus, c.status) << c.args[2];
        EXPECT_EQ(result.err, c.err) << c.args[2];
    }
    EXPECT_FALSE(Record("ghost"));
    ASSERT_EQ(
        RunMsgrelay(home_.Path(), {"user", "set", "otto", "--no-credit-balance", "--default-quota"})
            .exitStatus,
        0);
    EXPECT_EQ(RunMsgrelay(home_.Path(), {"user", "credits", "otto"}).err,
              "msgrelay user credits: Credit Balance not Enabled\n");
    EXPECT_EQ(Record("otto")->msgLimitPerDay, 0);
}

}  // namespace
}  // namespace msgrelay::testing
