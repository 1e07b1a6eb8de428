// `msgrelay check` with the real binary: every kind of mistake is reported with its file and
// line, and the documented sample SMSGW.INI passes clean. (Every end-to-end test that writes an
// SMSGW.INI also runs the check on it: ExpectCleanCheck.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

#include "e2e/cli_process.h"
#include "e2e/gateway_process.h"
#include "support/test_support.h"

namespace msgrelay::testing {
namespace {

// One problem the check must print. The test looks for where, then ": ", then text, so text must
// begin the message but may stop before its end. The where part is a file and line, or the file
// alone for a problem of the whole file.
struct Expected {
    std::string where;  // "SMSGW.INI:5"
    std::string text;   // a part of the problem's text
};

// One case: the SMSGW.INI text, the MMSC.INI text (empty means that file is not written at all)
// and every problem the check must print for them, in no set order.
struct BrokenFile {
    const char* what;
    std::string smsgw;
    std::string mmsc;
    std::vector<Expected> problems;
};

// A route that needs nothing else, so each case shows exactly its own mistake.
const std::string kRoute =
    "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:2775\r\n"
    "[SMPP - 127.0.0.1:2775]\r\nUserName=msgrelay\r\nPassword=secret\r\n";

// Counts the newlines of the check's output less one. The count equals the number of problem lines
// only when the output holds exactly one line beside them, and the per-case count comparison
// relies on that.
size_t ProblemLines(const std::string& out) {
    return static_cast<size_t>(std::count_if(out.begin(), out.end(), [](char c) { return c == '\n'; })) - 1;
}

TEST(CliCheckTest, ReportsEachMistakeWithItsLine) {
    const BrokenFile cases[] = {
        {"a misspelt key, so the route has no user name",
         "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:2775\r\n\r\n[SMPP - 127.0.0.1:2775]\r\n"
         "UsrName=msgrelay\r\nPassword=secret\r\n",
         "",
         {{"SMSGW.INI:5",
           "unknown key UsrName in [SMPP - 127.0.0.1:2775] (did you mean UserName?)"},
          {"SMSGW.INI:4", "SMPP route [SMPP - 127.0.0.1:2775] has no UserName"}}},
        {"a route without its section",
         "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:2775\r\n",
         "",
         {{"SMSGW.INI:2",
           "Modem1=SMPP - 127.0.0.1:2775 has no section [SMPP - 127.0.0.1:2775]: "
           "it would bind without a user name and password"}}},
        {"values that do not parse",
         kRoute + "WindowSize=abc\r\nUseSSL=maybe\r\nSenderPort=70000\r\n",
         "",
         {{"SMSGW.INI:6", "WindowSize=abc in [SMPP - 127.0.0.1:2775] is not a whole number"},
          {"SMSGW.INI:7", "UseSSL=maybe in [SMPP - 127.0.0.1:2775] is not Yes or No"},
          {"SMSGW.INI:8", "SenderPort=70000 in [SMPP - 127.0.0.1:2775] is not a port"}}},
        {"counts the route cuts down to its limits",
         kRoute + "TransmitterCount=999999\r\nWindowSize=99999999999\r\n",
         "",
         {{"SMSGW.INI:6",
           "TransmitterCount=999999 in [SMPP - 127.0.0.1:2775] is above the "
           "limit of 64; the route uses 64 transmitter connections"},
          {"SMSGW.INI:7",
           "WindowSize=99999999999 in [SMPP - 127.0.0.1:2775] is above the "
           "limit of 512; the route uses 512 submissions outstanding"}}},
        {"a bad port and a route without one",
         "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:0\r\nModem2=SMPP - smsc.example.net\r\n"
         "[SMPP - 127.0.0.1:0]\r\nUserName=a\r\nPassword=b\r\n"
         "[SMPP - smsc.example.net]\r\nUserName=a\r\nPassword=b\r\n",
         "",
         {{"SMSGW.INI:2", "Modem1=SMPP - 127.0.0.1:0 in [SMSGW] does not end in host:port"},
          {"SMSGW.INI:3", "Modem2=SMPP - smsc.example.net in [SMSGW] does not end in host:port"}}},
        {"lines the reader ignores",
         "Debug=Yes\r\n" + kRoute + "Window Size 10\r\n[SMSGW\r\n",
         "",
         {{"SMSGW.INI:1", "'Debug=Yes' is outside any section and is ignored"},
          {"SMSGW.INI:7", "'Window Size 10' in [SMPP - 127.0.0.1:2775] has no '='"},
          {"SMSGW.INI:8", "section header '[SMSGW' has no closing ']'"}}},
        {"repeats: only the first is read",
         kRoute + "Password=other\r\n[SMSGW]\r\nDebug=Yes\r\n",
         "",
         {{"SMSGW.INI:6", "key Password in [SMPP - 127.0.0.1:2775] is repeated; only line 5"},
          {"SMSGW.INI:7", "section [SMSGW] is repeated; only the one on line 1 is read"}}},
        {"sections and keys the gateway does not read",
         kRoute + "[SMSGWW]\r\nDebug=Yes\r\n[SMPP - 127.0.0.1:2776]\r\nUserName=x\r\n"
                  "[SMSGW]\r\n",
         "",
         {{"SMSGW.INI:6", "section [SMSGWW] is not read by the gateway (did you mean [SMSGW]?)"},
          {"SMSGW.INI:10", "section [SMSGW] is repeated"},
          {"SMSGW.INI:9", "unknown key UserName in [SMPP - 127.0.0.1:2776]"}}},
        {"a route key in [SMSGW], a global key in a route, a gap in the route list",
         "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:2775\r\nModem3=SMPP - 127.0.0.1:2777\r\n"
         "CommandTimeout=10\r\n[SMPP - 127.0.0.1:2775]\r\nUserName=a\r\nPassword=b\r\n"
         "Debug=Yes\r\n[SMPP - 127.0.0.1:2777]\r\nUserName=a\r\nPassword=b\r\n",
         "",
         {{"SMSGW.INI:3", "Modem3 follows an empty or missing Modem2"},
          {"SMSGW.INI:4",
           "unknown key CommandTimeout in [SMSGW] (CommandTimeout belongs in a route's section)"},
          {"SMSGW.INI:8",
           "unknown key Debug in [SMPP - 127.0.0.1:2775] (Debug belongs in [SMSGW])"}}},
        {"what waits for ReceiveSMS while it is off; a routing pattern without its \"+\"",
         "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:2775\r\nReceiveSMSCommand1=INFO\thttp://127.0.0.1/i\r\n"
         "[SMPP - 127.0.0.1:2775]\r\nUserName=msgrelay\r\nPassword=secret\r\nRouteLocal=bob\r\n"
         "[Inbound SMS Routing]\r\nalice=1234*, +4477*,12345\r\n"
         "[ReceiptURL]\r\nbob=http://127.0.0.1/r\r\n",
         "",
         {{"SMSGW.INI:3", "ReceiveSMSCommand1 in [SMSGW] is set while ReceiveSMS is off ([SMSGW]): "
                          "received messages and receipts wait in SMS-IN until ReceiveSMS=Yes"},
          {"SMSGW.INI:9", "alice in [Inbound SMS Routing] is set while ReceiveSMS is off"},
          {"SMSGW.INI:9", "pattern 1234* of alice in [Inbound SMS Routing] starts with a digit: it "
                          "never matches an international recipient, which carries \"+\" (write "
                          "+1234* for those)"},
          {"SMSGW.INI:11", "bob in [ReceiptURL] is set while ReceiveSMS is off"}}},
        {"with ReceiveSMS on, only the pattern is left",
         "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:2775\r\nReceiveSMS=Yes\r\n"
         "ReceiveSMSCommand1=INFO\thttp://127.0.0.1/i\r\n"
         "[SMPP - 127.0.0.1:2775]\r\nUserName=msgrelay\r\nPassword=secret\r\n"
         "[Inbound SMS Routing]\r\nalice=!44123456789,+44*\r\n",
         "",
         {{"SMSGW.INI:9", "pattern !44123456789 of alice in [Inbound SMS Routing] starts with a "
                          "digit: it never matches an international recipient, which carries \"+\" "
                          "(write !+44123456789 for those)"}}},
        {"MMSC.INI",
         kRoute,
         "[MMSC]\r\nEMailAutoSmill=Yes\r\nNokia3510Compatible=perhaps\r\n[MMS]\r\n",
         {{"MMSC.INI:2", "unknown key EMailAutoSmill in [MMSC] (did you mean EMailAutoSmil?)"},
          {"MMSC.INI:3", "Nokia3510Compatible=perhaps in [MMSC] is not Yes or No"},
          {"MMSC.INI:4", "section [MMS] is not read by the gateway"}}},
        {"addresses an HTTP route or an SDK link cannot use",
         "[SMSGW]\r\nModem1=HTTP - 127.0.0.1:8080\r\nSDKLinkEnabled=Yes\r\n"
         "[HTTP - 127.0.0.1:8080]\r\nHTTPProxy=proxy.example:3128/x\r\nBindIP=eth0\r\n"
         "SendLongMessage=Yes\r\nCDMATemplateWap=/w?p=@@CDMAWAPPDU@@\r\nCDMASizeLimit=100\r\n"
         "[Modem - SDKLINK - VirtualSMSC]\r\nHTTPProxy=proxy.example\r\n"
         "[SDKLink]\r\n+4401=user@client.example:80\r\n+4402=127.0.0.1:9000\r\n",
         "",
         {{"SMSGW.INI:5",
           "HTTPProxy=proxy.example:3128/x in [HTTP - 127.0.0.1:8080] is not "
           "host[:port] (a port from 1 to 65535): the route sends nothing until it is"},
          {"SMSGW.INI:6", "BindIP=eth0 in [HTTP - 127.0.0.1:8080] is not an IP address"},
          {"SMSGW.INI:13",
           "+4401=user@client.example:80 in [SDKLink] is not host:port: messages "
           "to +4401 cannot be delivered"}}},
        {"a UCP route's own keys are known, and their values checked",
         "[SMSGW]\r\nModem1=UCP - 127.0.0.1:3000\r\nUCPRejectErrorCodes=All\r\n"
         "[UCP - 127.0.0.1:3000]\r\nUserName=1234\r\nPassword=secret\r\nReceive=maybe\r\n"
         "ReceivePort=abc\r\nLocalPort=5000\r\nReceiveAllowedIPs=10.0.0.1\r\n"
         "UCPRejectErrorCodes=5;10\r\n",
         "",
         {{"SMSGW.INI:7", "Receive=maybe in [UCP - 127.0.0.1:3000] is not Yes or No"},
          {"SMSGW.INI:8", "ReceivePort=abc in [UCP - 127.0.0.1:3000] is not a whole number"}}},
        {"a CIMD route's own keys are known, and their values checked",
         "[SMSGW]\r\nModem1=CIMD - 127.0.0.1:3000\r\nCIMDRejectErrorCodes=All\r\n"
         "[CIMD - 127.0.0.1:3000]\r\nUserName=gw1\r\nPassword=secret\r\nReceive=maybe\r\n"
         "ReceivePort=5001\r\nReceiveAllowedIPs=10.0.0.1\r\nCIMDRejectErrorCodes=300\r\n",
         "",
         {{"SMSGW.INI:7", "Receive=maybe in [CIMD - 127.0.0.1:3000] is not Yes or No"}}},
        {"a block list without an allow list or WebAuth",
         kRoute + "[IPRestrictions]\r\nBlocked1=10.0.0.13\r\nBlocked2=10.0.0.14\r\n", "",
         {{"SMSGW.INI:7", "[IPRestrictions] blocks addresses but allows none, and WebAuth is off: "
                          "the web server answers loopback addresses only"}}},
    };
    // Each case gets a directory of its own, so the files of one case never reach the check of the
    // next.
    for (const BrokenFile& c : cases) {
        // Every failure inside the loop body is labelled with the case's what, so a failed
        // expectation names its case.
        SCOPED_TRACE(c.what);
        TempDir home;
        WriteFile(home / "SMSGW.INI", c.smsgw);
        // Mode 0600 keeps the file unreadable to other accounts. With wider bits the check adds a
        // problem line of its own, as the permission test shows, and the per-case count would no
        // longer match.
        chmod((home / "SMSGW.INI").c_str(), 0600);
        // MMSC.INI is written only for cases that give one; otherwise the check finds no such
        // file.
        if (!c.mmsc.empty()) {
            WriteFile(home / "MMSC.INI", c.mmsc);
            chmod((home / "MMSC.INI").c_str(), 0600);
        }
        const CliResult result = RunMsgrelay(home.Path(), {"check"});
        // The check exits 1 whenever it finds at least one problem, and every case here has some.
        EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
        for (const Expected& problem : c.problems) {
            EXPECT_NE(result.out.find(problem.where + ": " + problem.text), std::string::npos)
                << "missing: " << problem.where << ": " << problem.text << "\n" << result.out;
        }
        // A match for every listed problem plus an equal count means no unlisted problem was
        // printed.
        EXPECT_EQ(ProblemLines(result.out), c.problems.size()) << result.out;
    }
}

TEST(CliCheckTest, ReportsSettingsFilesOtherAccountsMayRead) {
    TempDir home;
    WriteFile(home / "SMSGW.INI", kRoute);
    // Mode 0644 gives read to group and others. The check names the file with no line number,
    // since the problem belongs to the whole file, and exits 1 although the route itself is
    // complete.
    chmod((home / "SMSGW.INI").c_str(), 0644);
    const CliResult result = RunMsgrelay(home.Path(), {"check"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.out.find("SMSGW.INI: other accounts may read it (mode 0644)"),
              std::string::npos)
        << result.out;
}

// An account that receives gets its receipts through the inbound threads, so it needs
// ReceiveSMS; the check names it until ReceiveSMS is on.
TEST(CliCheckTest, NamesReceivingAccountsWhileReceiveSmsIsOff) {
    TempDir home;
    WriteFile(home / "SMSGW.INI", kRoute);
    chmod((home / "SMSGW.INI").c_str(), 0600);
    // Both accounts get SMPP access without receiving. The first check therefore passes, and the
    // later output can be searched for the account that never receives.
    for (const char* name : {"bob", "carol"}) {
        const CliResult added =
            RunMsgrelay(home.Path(), {"user", "add", name, "--password", "pw1", "--smpp"});
        ASSERT_EQ(added.exitStatus, 0) << added.err;
    }
    ASSERT_EQ(RunMsgrelay(home.Path(), {"check"}).exitStatus, 0);
    // Only bob is switched to receive, so the next check must fail on his account alone.
    ASSERT_EQ(RunMsgrelay(home.Path(), {"user", "set", "bob", "--receive"}).exitStatus, 0);
    const CliResult off = RunMsgrelay(home.Path(), {"check"});
    EXPECT_EQ(off.exitStatus, 1);
    EXPECT_NE(off.out.find("SMSGW.INI: account bob receives messages while ReceiveSMS is off"),
              std::string::npos)
        << off.out;
    // carol must not appear anywhere in stdout, not merely be absent from problem lines.
    EXPECT_EQ(off.out.find("carol"), std::string::npos) << off.out;

    // kRoute's first 9 characters are "[SMSGW]\r\n" (7 plus CR LF). substr(9) keeps Modem1 and the
    // route section, and the new header puts ReceiveSMS=Yes in that same [SMSGW] section, so no
    // section is repeated.
    WriteFile(home / "SMSGW.INI", "[SMSGW]\r\nReceiveSMS=Yes\r\n" + kRoute.substr(9));
    const CliResult on = RunMsgrelay(home.Path(), {"check"});
    // With ReceiveSMS on, bob's receiving is no longer a problem and the check exits 0.
    EXPECT_EQ(on.exitStatus, 0) << on.out;
}

TEST(CliCheckTest, TheSampleSettingsFilePassesClean) {
    TempDir home;
    const auto sample = ReadFile(std::string(MSGRELAY_SOURCE_DIR) + "/dist/SMSGW.INI.sample");
    // The sample is read from the source tree's dist directory; without it the test stops here
    // rather than checking an empty file.
    ASSERT_TRUE(sample.has_value());
    WriteFile(home / "SMSGW.INI", *sample);
    chmod((home / "SMSGW.INI").c_str(), 0600);
    const CliResult result = RunMsgrelay(home.Path(), {"check"});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // Exit status 0 alone is not enough: stdout must also say "no problems found".
    EXPECT_NE(result.out.find("no problems found"), std::string::npos) << result.out;
}

// While LocalSystemPassword leaves the built-in password in force, any local program can log in
// as localsystem and skip every account gate: check says so (without failing), and start-up too.
TEST(CliCheckTest, WarnsWhileTheBuiltInLocalSystemPasswordIsInUse) {
    // The warning goes to stderr and leaves the exit status alone: every case below still exits 0
    // and prints "no problems found" on stdout.
    const std::string warning = "LocalSystemPassword is the built-in one";
    const struct {
        std::string ini;
        std::string where;  // "" when no warning is due
    } cases[] = {
        {"[SMSGW]\r\nWebAuth=Yes\r\n", "warning: SMSGW.INI: "},
        {"[SMSGW]\r\nLocalSystemPassword=zqxw\r\n", "warning: SMSGW.INI:2: "},
        {"[SMSGW]\r\nLocalSystemPassword=An-own-secret\r\n", ""},
        {"[SMSGW]\r\nLocalSystemPassword=\r\n", ""},
    };
    for (const auto& c : cases) {
        TempDir home;
        WriteFile(home / "SMSGW.INI", c.ini);
        chmod((home / "SMSGW.INI").c_str(), 0600);
        const CliResult result = RunMsgrelay(home.Path(), {"check"});
        EXPECT_EQ(result.exitStatus, 0) << c.ini << result.out << result.err;
        EXPECT_NE(result.out.find("no problems found"), std::string::npos) << result.out;
        // Both an own password and an empty value must draw no warning.
        if (c.where.empty()) {
            EXPECT_EQ(result.err.find(warning), std::string::npos) << c.ini << result.err;
        } else {
            EXPECT_NE(result.err.find(c.where + warning), std::string::npos) << c.ini << result.err;
        }
    }
}

// Start-up says the same as a warning, and starts all the same.
TEST(CliCheckTest, StartUpWarnsOfEachProblemAndStartsAnyway) {
    TempDir home;
    WriteFile(home / "SMSGW.INI",
              "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:9\r\n[SMPP - 127.0.0.1:9]\r\n"
              "UsrName=msgrelay\r\nPassword=secret\r\n");
    chmod((home / "SMSGW.INI").c_str(), 0600);
    GatewayProcess gateway(home.Path());
    gateway.Start();
    // The gateway must reach ready despite its problems; each warning is then looked for in
    // everything printed up to that point.
    ASSERT_TRUE(gateway.WaitForOutput("msgrelay: ready")) << gateway.Output();
    const std::string output = gateway.Output();
    EXPECT_NE(output.find("msgrelay: warning: SMSGW.INI:4: unknown key UsrName"), std::string::npos)
        << output;
    EXPECT_NE(output.find("msgrelay: warning: SMSGW.INI:3: SMPP route [SMPP - 127.0.0.1:9] has no "
                          "UserName"),
              std::string::npos)
        << output;
    // The file sets no LocalSystemPassword, so start-up gives the warning with the file name only,
    // as the check does.
    EXPECT_NE(output.find("msgrelay: warning: SMSGW.INI: LocalSystemPassword is the built-in one"),
              std::string::npos)
        << output;
    // The banner, the data directory and the route come first, "ready" last.
    EXPECT_LT(output.find("msgrelay: msgrelay "), output.find("msgrelay: data directory " + home.Path()));
    EXPECT_NE(output.find("msgrelay: route Modem1: SMPP - 127.0.0.1:9 (SMPP link)"), std::string::npos);
    EXPECT_LT(output.find("msgrelay: route Modem1"), output.find("msgrelay: ready"));
    // SIGTERM must end the gateway with exit status 0 within 30 seconds; on a time-out status is
    // empty and the assertion fails.
    gateway.Signal(SIGTERM);
    const auto status = gateway.WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << gateway.Output();
}

}  // namespace
}  // namespace msgrelay::testing
