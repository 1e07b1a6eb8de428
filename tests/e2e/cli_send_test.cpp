// A message sent from the command line, end to end with the real msgrelay and node-smpp as the
// SMSC: the README's "Send your first message" followed as written, `status` counting a message
// while the SMSC holds its answer, and `requeue` sending an error-queue message again.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "e2e/cli_process.h"
#include "e2e/route_fixture.h"
#include "platform/files.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

// The fenced ```sh blocks of the README section titled `title`, in order.
std::vector<std::string> ReadmeBlocks(const std::string& title) {
    // A missing README gives an empty text, so no section is found and the list comes back empty.
    const std::string readme = ReadFile(std::string(MSGRELAY_SOURCE_DIR) + "/README.md").value_or("");
    const size_t start = readme.find("\n## " + title + "\n");
    if (start == std::string::npos) {
        return {};
    }
    // The section runs to the next "## " heading, or to the end when there is none, since substr
    // clamps an over-long length.
    const size_t end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end - start);
    std::vector<std::string> blocks;
    for (size_t at = section.find("```sh\n"); at != std::string::npos;
         at = section.find("```sh\n", at)) {
        // 6 skips the opening fence "```sh\n". The body runs to the next "```", and the search
        // resumes 3 characters later, past the closing fence, so a closing fence is never taken
        // for an opening one.
        const size_t body = at + 6;
        const size_t close = section.find("```", body);
        blocks.push_back(section.substr(body, close - body));
        at = close + 3;
    }
    return blocks;
}

// Splits on '\n' and keeps only lines ended by one: "a\nb" gives {"a"}. A fenced body, which ends
// in a newline before its fence, gives all its lines.
std::vector<std::string> Lines(const std::string& block) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end = block.find('\n'); end != std::string::npos; end = block.find('\n', at)) {
        lines.push_back(block.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the text just put in, so a replacement that contains from is not
    // replaced again. With from "2775" and to "27750", "2775" becomes "27750" once, not an endless
    // chain.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A long-running shell command (the gateway in its own terminal), in the background.
class ShellProcess {
public:
    // The output file is named by cwd with ".shell-output" appended. The shell's stdout and
    // stderr, and those of everything it runs, go into it together, and stdin reads /dev/null.
    ShellProcess(const std::string& cwd, const std::string& command,
                 const std::map<std::string, std::string>& env)
        : output_(cwd + ".shell-output") {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            for (const auto& [name, value] : env) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            // MSGRELAY_HOME is removed after env is applied, so neither the test's environment nor
            // env chooses the data directory; the command and its working directory do.
            unsetenv("MSGRELAY_HOME");
            sigset_t none;
            sigemptyset(&none);
            // The child inherits the test's signal mask; clearing it lets the gateway act on
            // SIGTERM and other signals.
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir(cwd.c_str()) == 0) {
                execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
            }
            _exit(127);
        }
    }
    // A process still running is killed and reaped. Once WaitExit has reaped it, pid_ is -1 and
    // nothing is sent.
    ~ShellProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(output_.c_str());
    }
    std::string Output() const { return ReadFile(output_).value_or(""); }
    bool WaitForOutput(const std::string& text) const {
        return WaitFor([&] { return Output().find(text) != std::string::npos; }, 20s);
    }
    // Returns the raw wait status if the process exits within timeout, else nothing. pid_ is
    // cleared on success so the destructor never signals a reaped process id.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
        std::optional<int> status;
        WaitFor(
            [&] {
                int raw = 0;
                if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                    pid_ = -1;
                    status = raw;
                    return true;
                }
                return false;
            },
            timeout);
        return status;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
};

// A free port on 127.0.0.1 for the SMSC stand-in.
uint16_t FreePort() {
    // Starts the SMSC peer with no flags only to learn a port it could bind. The probe lives just
    // for this call, and its port replaces 2775 in the README's commands.
    NodePeer probe(MSGRELAY_SMSC_PEER, {});
    return probe.Port();
}

TEST(CliFirstMessageTest, TheReadmesFirstMessageSectionWorksAsWritten) {
    // Four blocks are expected: the SMSC, the setup with the gateway, the send, and where to look.
    const std::vector<std::string> blocks = ReadmeBlocks("Send your first message");
    // SMSC (terminal 1); route, check and gateway (terminal 2); send (terminal 3); where to look.
    ASSERT_EQ(blocks.size(), 4u) << "the section's shape changed; follow it here too";

    // A tree laid out like the built checkout the README is read in. The one change to its
    // commands: the SMSC's port 2775 becomes a free port, so the test runs beside others.
    TempDir tree;
    std::filesystem::create_directories(tree / "build/bin");
    std::filesystem::create_directories(tree / "tests/peers");
    // The symlinks give the README's relative paths, build/bin/msgrelay and tests/peers/smsc.mjs,
    // something to run inside the temporary tree.
    std::filesystem::create_symlink(MSGRELAY_BINARY, tree / "build/bin/msgrelay");
    std::filesystem::create_symlink(MSGRELAY_SMSC_PEER, tree / "tests/peers/smsc.mjs");
    const std::string port = std::to_string(FreePort());
    ASSERT_NE(port, "0");
    const std::map<std::string, std::string> env = {
        {"MSGRELAY_INSTANCE", "msgrelay-e2e-readme-" + std::to_string(getpid())}};
    // Each block runs in bash from the tree, with 2775 swapped for the free port, the same
    // instance name as the gateway, and MSGRELAY_HOME removed.
    const auto shell = [&](const std::string& commands) {
        CliRun run;
        run.binary = "/bin/bash";
        run.args = {"-c", Replace(commands, "2775", port)};
        run.cwd = tree.Path();
        run.env = env;
        run.unset = {"MSGRELAY_HOME"};
        return RunCli(run);
    };

    // Terminal 1: "node tests/peers/smsc.mjs ...", run from the tree.
    const std::vector<std::string> smscWords = [&] {
        std::vector<std::string> words;
        // Only the first line of the SMSC block is used, split on whitespace. Word 0 must be node,
        // word 1 is the script path inside the tree, and the remaining words are the peer's
        // arguments.
        std::istringstream in(Replace(Lines(blocks[0]).at(0), "2775", port));
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        return words;
    }();
    ASSERT_GE(smscWords.size(), 2u);
    ASSERT_EQ(smscWords[0], "node");
    NodePeer smsc(tree / smscWords[1],
                  std::vector<std::string>(smscWords.begin() + 2, smscWords.end()));
    // A matching port shows the peer took its port from the README's own arguments.
    ASSERT_EQ(std::to_string(smsc.Port()), port);

    // Terminal 2: everything up to the gateway, then the gateway itself in the background.
    std::vector<std::string> setup = Lines(blocks[1]);
    // The setup block must end by starting the gateway. That line is taken off and run as a
    // background ShellProcess, since it would not return.
    ASSERT_EQ(setup.back(), "build/bin/msgrelay");
    setup.pop_back();
    std::string setupCommands;
    for (const std::string& line : setup) {
        setupCommands += line + "\n";
    }
    // set -e makes the shell exit non-zero at the first failing setup line. The expected "no
    // problems found" means the block runs the check.
    const CliResult checked = shell("set -e\n" + setupCommands);
    ASSERT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("no problems found"), std::string::npos) << checked.out;
    ShellProcess gateway(tree.Path(), "build/bin/msgrelay", env);
    ASSERT_TRUE(gateway.WaitForOutput("msgrelay: ready")) << gateway.Output();
    EXPECT_NE(gateway.Output().find("route Modem1: SMPP - 127.0.0.1:" + port + " (SMPP link)"),
              std::string::npos)
        << gateway.Output();

    // Terminal 3: the message.
    const CliResult sent = shell("set -e\n" + blocks[2]);
    ASSERT_EQ(sent.exitStatus, 0) << sent.out << sent.err;
    // The send block's output must carry a status line, so the block asks for status as well as
    // sending.
    EXPECT_NE(sent.out.find("gateway: running, pid"), std::string::npos) << sent.out;
    const auto submit = smsc.WaitForLine([](const std::string& l) { return IsPdu(l, "submit_sm"); }, 20s);
    ASSERT_TRUE(submit.has_value()) << gateway.Output();
    const PduFields fields = ParseFlatJson(*submit).value_or(PduFields{});
    EXPECT_EQ(fields.at("destination_addr"), "447700900001");
    EXPECT_EQ(fields.at("short_message"), "Hello from msgrelay");
    // Bit 0 of registered_delivery set asks the SMSC for a delivery receipt.
    EXPECT_EQ(std::stoi(fields.at("registered_delivery")) & 1, 1);
    // The id `send` printed is the queue file's name, which the activity log names too.
    const std::string messageId = sent.out.substr(0, sent.out.find('\n'));

    // Where to look: the receipt file is there once the SMSC's receipt came back.
    ASSERT_TRUE(WaitFor(
        [&] { return !platform::ListDirectory(tree / "msgrelay-data/SMS-IN/", "*.rec").empty(); },
        20s))
        << gateway.Output();
    // The last block must show the receipt record with the message id, the SMSC's id and the
    // receipt text. It must also stop the gateway, which then has to exit with status 0.
    const CliResult looked = shell(blocks[3]);
    EXPECT_EQ(looked.exitStatus, 0) << looked.out << looked.err;
    EXPECT_NE(looked.out.find("," + messageId + ","), std::string::npos) << looked.out;
    EXPECT_NE(looked.out.find("SMSCMsgId=1"), std::string::npos) << looked.out;
    EXPECT_NE(looked.out.find("ReceiptDelivered=Yes"), std::string::npos) << looked.out;
    EXPECT_NE(looked.out.find("Data=id:" + messageId + " "), std::string::npos) << looked.out;
    EXPECT_NE(looked.out.find("stopped"), std::string::npos) << looked.out;
    const auto status = gateway.WaitExit(30s);
    ASSERT_TRUE(status.has_value()) << gateway.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << gateway.Output();
}

class CliQueueTest : public RouteFixture {
protected:
    // Waiting for bind_transmitter means the route is connected before a test sends, so no send
    // races the bind.
    void StartWith(const std::vector<std::string>& smscFlags, const std::string& routeKeys) {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, smscFlags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, routeKeys));
        StartGateway();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
    }
    // Passing the instance name points each command at this fixture's running gateway.
    CliResult Cli(const std::vector<std::string>& args) {
        return RunMsgrelay(home_.Path(), args, gateway_->InstanceName());
    }
    // The first line of send's output is the message id.
    std::string Send(const std::string& to, const std::string& text) {
        const CliResult sent = Cli({"send", "--to", to, "--text", text});
        EXPECT_EQ(sent.exitStatus, 0) << sent.err;
        return sent.out.substr(0, sent.out.find('\n'));
    }
    size_t SubmitsTo(const NodePeer& smsc, const std::string& destination) const {
        size_t count = 0;
        for (const auto& s : PdusOf(smsc, "submit_sm")) {
            count += s.at("destination_addr") == destination ? 1 : 0;
        }
        return count;
    }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

TEST_F(CliQueueTest, StatusCountsAMessageUntilTheSmscHasAnswered) {
    // The SMSC holds its answers until two submissions wait; the window lets both go out.
    StartWith({"--hold", "2"}, "WindowSize=2\r\n");
    Send("447700900701", "first");
    ASSERT_TRUE(smsc_->WaitForLine([](const std::string& l) { return IsPdu(l, "submit_sm"); }, 20s))
        << Diagnostics();
    const CliResult holding = Cli({"status"});
    EXPECT_EQ(holding.exitStatus, 0);
    EXPECT_NE(holding.out.find("gateway: running, pid " + std::to_string(gateway_->Pid())),
              std::string::npos)
        << holding.out;
    EXPECT_NE(holding.out.find("Modem1: " + route_ + " (SMPP link)"), std::string::npos)
        << holding.out;
    EXPECT_NE(holding.out.find("total: queued 1, error queue 0"), std::string::npos) << holding.out;

    Send("447700900702", "second");
    ASSERT_TRUE(WaitFor(
        [&] { return Cli({"status"}).out.find("total: queued 0, error queue 0") != std::string::npos; },
        20s))
        << Cli({"status"}).out << Diagnostics();
}

TEST_F(CliQueueTest, RequeueSendsAnErrorQueueMessageAgain) {
    // The SMSC refuses this recipient for good: the message goes to the error queue.
    StartWith({"--status-for", "447700900601=0x45"}, "SMPPRejectErrorCodes=All\r\n");
    const std::string id = Send("447700900601", "second time lucky");
    ASSERT_TRUE(WaitFor([&] { return Exists(home_ / ("Q/" + id + ".ERR")); }, 20s))
        << Diagnostics();
    const CliResult failed = Cli({"status"});
    EXPECT_NE(failed.out.find("error queue: " + id + ".ERR"), std::string::npos) << failed.out;

    // An id with no .ERR file gives exit 1 and a message on stderr.
    const CliResult unknown = Cli({"requeue", "NO-SUCH-MESSAGE"});
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_NE(unknown.err.find("NO-SUCH-MESSAGE is not in the error queue"), std::string::npos);

    // The SMSC comes back on the same port, taking everything; the message goes out again.
    const std::string port = std::to_string(smsc_->Port());
    // The old peer is dropped before a new one starts on its port with no flags, so the same route
    // reconnects to a peer that accepts the recipient.
    smsc_.reset();
    smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{"--port", port});
    ASSERT_EQ(std::to_string(smsc_->Port()), port);
    // requeue turns id.ERR into id.req. The gateway must then submit it exactly once and consume
    // the .req.
    const CliResult requeued = Cli({"requeue", id});
    ASSERT_EQ(requeued.exitStatus, 0) << requeued.err;
    EXPECT_NE(requeued.out.find("requeued " + id + ".ERR as " + id + ".req"), std::string::npos)
        << requeued.out;
    EXPECT_FALSE(Exists(home_ / ("Q/" + id + ".ERR")));
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo(*smsc_, "447700900601") == 1; }, 30s))
        << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return !Exists(home_ / ("Q/" + id + ".req")); }, 20s));
    EXPECT_NE(Cli({"status"}).out.find("total: queued 0, error queue 0"), std::string::npos);
}

// The total counts the messages waiting in each route's own directory too, not only the rest.
TEST(CliStatusTest, TheTotalHoldsTheMessagesOfEveryRoute) {
    // No gateway runs here: status counts files on disk. The route's directory holds one .req and
    // one .ERR, and the top of Q one more .req. The route line must read queued 1, error queue 1
    // and the total queued 2, error queue 1.
    TempDir home;
    WriteFile(home / "SMSGW.INI", "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:1\r\n");
    WriteFile(home / "Q/RT_-_SMPP - 127.0.0.1-1_-_/M0000001.req", "[SMS]\r\nPhoneNumber=1\r\n");
    WriteFile(home / "Q/RT_-_SMPP - 127.0.0.1-1_-_/M0000002.ERR", "[SMS]\r\nPhoneNumber=2\r\n");
    WriteFile(home / "Q/M0000003.req", "[SMS]\r\nPhoneNumber=3\r\n");
    const CliResult status = RunMsgrelay(home.Path(), {"status"});
    EXPECT_NE(status.out.find("    queued 1, error queue 1\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("total: queued 2, error queue 1\n"), std::string::npos) << status.out;
}

TEST(CliRequeueTest, NeverReplacesAQueuedFileOfTheSameName) {
    TempDir home;
    WriteFile(home / "Q/RT_-_SMPP - x-1_-_/M0000001.ERR", "[SMS]\r\nPhoneNumber=1\r\nData=a\r\n");
    WriteFile(home / "Q/RT_-_SMPP - x-1_-_/M0000001.REQ", "[SMS]\r\nPhoneNumber=1\r\nData=b\r\n");
    WriteFile(home / "Q/M0000002.ERR",
              "[SMS]\r\nPhoneNumber=2\r\nData=c\r\n[ErrorDetail]\r\nRetryCount=9\r\n");
    // A bare id and an id with its .ERR extension are both accepted. For M0000001 an upper-case
    // .REQ of that name already sits beside the .ERR, so it is refused and both files stay as they
    // were. M0000002 is requeued all the same, yet the one refusal still makes the exit status 1.
    const CliResult result = RunMsgrelay(home.Path(), {"requeue", "M0000001", "M0000002.ERR"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("M0000001.REQ is already queued; nothing was changed"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(home / "Q/RT_-_SMPP - x-1_-_/M0000001.REQ"),
              "[SMS]\r\nPhoneNumber=1\r\nData=b\r\n");
    EXPECT_TRUE(Exists(home / "Q/RT_-_SMPP - x-1_-_/M0000001.ERR"));
    // The other one is queued again, without its retry bookkeeping.
    EXPECT_EQ(ReadFile(home / "Q/M0000002.req"), "[SMS]\r\nPhoneNumber=2\r\nData=c\r\n");
    EXPECT_FALSE(Exists(home / "Q/M0000002.ERR"));
}

TEST(CliSendTest, RefusesBadValuesAndWritesNothing) {
    // Each case must be refused with exit 2 before anything is written. The cases are letters and
    // a space in the number, a lone "+", 21 digits, an empty text, a truncated UTF-8 sequence, an
    // over-long sender, and a route the empty data directory does not have.
    const std::vector<std::vector<std::string>> cases = {
        {"--to", "07700 abc", "--text", "hi"},
        {"--to", "+", "--text", "hi"},
        {"--to", "123456789012345678901", "--text", "hi"},
        {"--to", "447700900001", "--text", ""},
        {"--to", "447700900001", "--text", "bad \xC3"},
        {"--to", "447700900001", "--text", "hi", "--from", "far too long a sender"},
        {"--to", "447700900001", "--text", "hi", "--route", "SMPP - nowhere:1"},
    };
    for (const auto& c : cases) {
        TempDir home;
        std::vector<std::string> args = {"send"};
        args.insert(args.end(), c.begin(), c.end());
        const CliResult result = RunMsgrelay(home.Path(), args);
        EXPECT_EQ(result.exitStatus, 2) << c[1] << " " << c[3] << ": " << result.err;
        EXPECT_NE(result.err.find("nothing was queued"), std::string::npos) << result.err;
        // No file at all may appear under Q/.
        EXPECT_TRUE(platform::ListDirectory(home / "Q/", "*").empty()) << c[1];
    }
}

TEST(CliSendTest, WritesUcs2AndLongTextsThroughTheGatewaysWriter) {
    TempDir home;
    // The settings file send reads sets MessageIDPrefix=T for the ids it prints.
    WriteFile(home / "SMSGW.INI", "[SMSGW]\r\nMessageIDPrefix=T\r\n");
    const CliResult unicode =
        RunMsgrelay(home.Path(), {"send", "--to", "+447700900001", "--text", "Привет", "--receipt"});
    ASSERT_EQ(unicode.exitStatus, 0) << unicode.err;
    const std::string id = unicode.out.substr(0, unicode.out.find('\n'));
    const auto file = ReadFile(home / ("Q/" + id + ".req"));
    ASSERT_TRUE(file.has_value()) << id;
    EXPECT_TRUE(file->starts_with("[SMS]\r\nSubmittedBy=msgrelay send\r\n")) << *file;
    EXPECT_NE(file->find("PhoneNumber=+447700900001\r\n"), std::string::npos) << *file;
    // Cyrillic text has no place in the GSM alphabet, so the file carries data coding 08, UCS-2.
    EXPECT_NE(file->find("dcs=08\r\n"), std::string::npos) << *file;
    EXPECT_NE(file->find("ReceiptRequested=Yes\r\n"), std::string::npos) << *file;

    // 200 GSM characters: two concatenated segments, one id printed for each.
    const CliResult longText =
        RunMsgrelay(home.Path(), {"send", "--to", "447700900002", "--text", std::string(200, 'x')});
    // A GSM text over 160 characters is split into concatenated segments of at most 153, so 200
    // gives 153 plus 47. Each segment becomes its own SAR-*.req file and its own line of output.
    ASSERT_EQ(longText.exitStatus, 0) << longText.err;
    EXPECT_EQ(std::count(longText.out.begin(), longText.out.end(), '\n'), 2) << longText.out;
    EXPECT_EQ(platform::ListDirectory(home / "Q/", "SAR-*.req").size(), 2u);
}

}  // namespace
}  // namespace msgrelay::testing
