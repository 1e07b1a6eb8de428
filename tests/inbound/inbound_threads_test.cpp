// The inbound threads over real files: routing to accounts, the archive, programs as two-way
// commands, retries and their limits, and the end of each file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "inbound/command_outcome.h"
#include "inbound/inbound_test_support.h"
#include "inbound/program_command.h"

namespace msgrelay::inbound {
namespace {

using namespace testing;

class InboundThreadTest : public InboundThreadFixture {
protected:
    // A program that prints each of its arguments in brackets.
    std::string ArgumentsProgram() {
        // Each argument is printed in brackets with no newline, so the reply shows exactly where
        // one argument ends and the next begins.
        const std::string path = scripts_ / "args.sh";
        WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
        // Mode 0755 lets the script be run directly as the command.
        chmod(path.c_str(), 0755);
        return path;
    }

    msgrelay::testing::TempDir scripts_;
};

TEST_F(InboundThreadTest, AMessageForAnAccountGoesToItsQueueAndItsFileIsDone) {
    // RECV.FLG in alice's directory makes her an account that receives messages.
    Receives("alice");
    InboundFileFields f = Message("for alice");
    f.routeToLocalUser = "alice";
    const std::string path = Drop("GW00000001.in", f);
    // Pass returns 1 for the one file it handled, and that file is gone once its copy is in
    // alice's queue.
    EXPECT_EQ(Pass(), 1u);
    EXPECT_FALSE(msgrelay::testing::Exists(path));
    const auto queued = Files(*UserQueueDirectory("alice"), "*.req");
    ASSERT_EQ(queued.size(), 1u);
    const std::string text = ReadFile(*UserQueueDirectory("alice") + queued[0]).value_or("");
    EXPECT_TRUE(text.starts_with("[SMS]\r\n")) << text;
    const SmsMessage loaded = LoadText(text);
    EXPECT_EQ(loaded.data, "for alice");
    EXPECT_EQ(loaded.localUser, "alice");
    EXPECT_TRUE(Archived("*").empty());
}

TEST_F(InboundThreadTest, WithoutACommandTheMessageIsArchivedWithItsTimes) {
    const std::string path = Drop("GW00000002.in", Message("nobody wants me"));
    Age(path, 3600);
    // The file's times are pushed an hour back first, so keeping them in the archive can be told
    // apart from a fresh write.
    struct stat before {};
    stat(path.c_str(), &before);
    EXPECT_EQ(Pass(), 1u);
    EXPECT_FALSE(msgrelay::testing::Exists(path));
    ASSERT_EQ(Archived("GW00000002.SMS").size(), 1u);
    struct stat after {};
    stat((InboundArchiveDirectory() + "GW00000002.SMS").c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_ino, before.st_ino) << "moved into the archive, not copied";
    EXPECT_EQ(LoadText(ArchivedText("GW00000002.SMS")).data, "nobody wants me");

    // A second file of that name (another day's message id, the same stem) keeps the first.
    Drop("GW00000002.in", Message("me neither"));
    EXPECT_EQ(Pass(), 1u);
    EXPECT_EQ(LoadText(ArchivedText("GW00000002.SMS")).data, "nobody wants me");
    // The second .SMS with that stem takes the -1 suffix rather than overwriting the first.
    ASSERT_EQ(Archived("GW00000002-1.SMS").size(), 1u);
    EXPECT_EQ(LoadText(ArchivedText("GW00000002-1.SMS")).data, "me neither");
}

TEST_F(InboundThreadTest, FilesWaitWhileReceiveSmsIsOff) {
    home_.SetIni("[SMSGW]\r\nMessageIDPrefix=GW\r\n");
    const std::string path = Drop("GW00000003.in", Message("later"));
    // Without ReceiveSMS=Yes a pass handles nothing and the file stays for later.
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(msgrelay::testing::Exists(path));
}

TEST_F(InboundThreadTest, AProgramGetsSenderAndTextAsSingleArgumentsAndItsOutputIsTheReply) {
    // In this tab-separated entry the keyword * matches any text, and Yes makes the program's
    // output the reply.
    Configure("ReceiveSMSCommand1=*\t" + ArgumentsProgram() + " @@SENDER@@ @@FULLSMS@@\tYes\r\n");
    const std::string sender = "; rm -rf / #";
    Drop("GW00000004.in", Message("hello \"world\" $(id) | 'q'\r\nnext", sender));
    EXPECT_EQ(Pass(), 1u);
    const auto replies = Queued();
    ASSERT_EQ(replies.size(), 1u);
    // The CR LF in the text became two blanks, and every shell character reached the program as
    // plain argument text.
    EXPECT_EQ(replies[0].data, "[; rm -rf / #][hello \"world\" $(id) | 'q'  next]");
    // The reply goes back to the original sender, sent from the number the message was sent to.
    EXPECT_EQ(replies[0].recipient, sender);
    EXPECT_EQ(replies[0].sender, "12345");
    EXPECT_EQ(replies[0].submitUser, "localsystem-2way");
    EXPECT_EQ(replies[0].submittedBy, "Auto-response to " + sender);
    // The output went through a private file that is gone.
    EXPECT_TRUE(Files(PrivateDataDirectory(), "2WAY-*").empty());
}

TEST_F(InboundThreadTest, AProgramThatCannotStartIsAnsweredOnceAndNotRetried) {
    Configure("ReceiveSMSCommand1=*\t/nonexistent/program @@SENDER@@\tYes\r\n");
    const std::string path = Drop("GW00000005.in", Message("run it"));
    EXPECT_EQ(Pass(), 1u);
    // The passes an hour and two hours later find nothing, since the first pass already ended the
    // file.
    EXPECT_EQ(Pass(InboundThreadKind::kMessagesAndSegments, 3600), 0u);
    EXPECT_EQ(Pass(InboundThreadKind::kMessagesAndSegments, 7200), 0u);
    const auto replies = Queued();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data, kCannotRunReply);
    EXPECT_FALSE(msgrelay::testing::Exists(path));
    EXPECT_EQ(Archived("GW00000005.BAD").size(), 1u);
}

TEST_F(InboundThreadTest, AProgramPastItsTimeIsKilledWithItsProcessGroup) {
    const std::string pidFile = scripts_ / "child.pid";
    const std::string script = scripts_ / "hang.sh";
    WriteFile(script, "#!/bin/sh\nsleep 60 &\necho $! > " + pidFile + "\nwait\n");
    chmod(script.c_str(), 0755);
    // The script backgrounds a sleep, writes its pid and waits, so only killing the whole group
    // ends both; 500 is the limit the hanging script overruns.
    const CommandOutcome outcome = RunProgramCommand({script}, true, 500);
    EXPECT_EQ(outcome.status, CommandStatus::kFailed);
    ASSERT_TRUE(msgrelay::testing::WaitFor([&] { return msgrelay::testing::Exists(pidFile); }));
    const pid_t grandchild = std::stoi(ReadFile(pidFile).value_or("0"));
    ASSERT_GT(grandchild, 0);
    // The background sleep was in the program's group: it is gone too.
    EXPECT_TRUE(msgrelay::testing::WaitFor([&] {
        const std::string stat = ReadFile("/proc/" + std::to_string(grandchild) + "/stat").value_or("");
        // The grandchild counts as killed when its /proc entry is gone or its state is Z, a zombie
        // not yet reaped.
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }));
}

TEST_F(InboundThreadTest, ConcurrentProgramsKeepTheirOutputApart) {
    const std::string program = ArgumentsProgram();
    std::vector<CommandOutcome> outcomes(8);
    std::vector<std::thread> runs;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        // i is captured by value, so each thread writes its own slot and passes its own argument.
        runs.emplace_back([&, i] { outcomes[i] = RunProgramCommand({program, std::to_string(i)}, true); });
    }
    for (auto& t : runs) {
        t.join();
    }
    for (size_t i = 0; i < outcomes.size(); ++i) {
        // Each outcome must hold only its own argument, which would fail if two runs shared an
        // output file.
        EXPECT_EQ(outcomes[i].reply.value_or(""), "[" + std::to_string(i) + "]");
    }
    EXPECT_TRUE(Files(PrivateDataDirectory(), "2WAY-*").empty());
}

TEST_F(InboundThreadTest, AFailedFileIsRetriedOnScheduleAndArchivedAsBadAtTheLimit) {
    // A receipt whose id the store does not know is the plainest failure.
    Configure("RetryMaxAttempts=1\r\n");
    InboundFileFields f = Message("id:77 stat:DELIVRD");
    f.flags = kSmsIsReceipt | kSmsReceiptDelivered;
    f.receiptMessageId = "77";
    f.routeToLocalUser = "nobody";
    // The .rct extension and the unknown receipt id 77 put the file on the unresolved-receipts
    // thread.
    const std::string path = Drop("GW00000006.rct", f);
    EXPECT_EQ(Pass(InboundThreadKind::kUnresolvedReceipts), 1u);
    const SmsMessage once = LoadText(ReadFile(path).value_or(""));
    // A failed attempt rewrites the file in place with its retry count raised to 1.
    EXPECT_EQ(once.retryCount, 1u);
    EXPECT_EQ(once.data, "id:77 stat:DELIVRD");  // the message part is untouched
    // An hour later it is due again, and with the limit of 1 reached it goes to the archive as
    // ".BAD".
    EXPECT_EQ(Pass(InboundThreadKind::kUnresolvedReceipts, 3600), 1u);
    EXPECT_FALSE(msgrelay::testing::Exists(path));
    EXPECT_EQ(Archived("GW00000006.BAD").size(), 1u);
}

TEST_F(InboundThreadTest, AnEmptyFileIsDeleted) {
    const std::string dir = InboundSmsDirectory();
    platform::CreateDirectories(dir);
    // With only the section header there is nothing to handle, yet the pass counts the file and
    // deletes it.
    ASSERT_EQ(platform::CreateFileAtomically(dir, "GW00000007.in", "[SMS-IN]\r\n"), 0);
    EXPECT_EQ(Pass(), 1u);
    EXPECT_TRUE(Inbound().empty());
}

}  // namespace
}  // namespace msgrelay::inbound
