// The answers programs read, end to end with curl: JSON on request, the real status for every
// client, temporary refusals as 503 with Retry-After; and the accounting service's changes to
// a message (SMSAccountingAllowChanges) reaching the SMSC.
#include <map>

#include "e2e/submit_fixture.h"

namespace msgrelay::testing {
namespace {

// A JSON answer lists each recipient with its message id: the ids the logs carry.
TEST_F(SubmitHttpTest, ProgramsGetJsonWithAnEntryPerRecipient) {
    Start();
    const CliResult answer =
        Curl({"-H", "Accept: application/json",
              Url("PhoneNumber=447700900401,447700900402&Text=Hi&User=u&Password=p")});
    EXPECT_TRUE(answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << answer.out;
    EXPECT_NE(answer.out.find("Content-Type: application/json; charset=utf-8\r\n"),
              std::string::npos)
        << answer.out;
    const std::string body = answer.out.substr(answer.out.find("\r\n\r\n") + 4);
    EXPECT_TRUE(
        body.starts_with("{\"status\":\"queued\",\"messages\":[{\"recipient\":"
                         "\"447700900401\",\"messageId\":\""))
        << body;
    // The ids of both entries are the queue files the route then sends.
    std::vector<std::string> ids;
    for (size_t at = body.find("\"messageId\":\""); at != std::string::npos;
         at = body.find("\"messageId\":\"", at + 1)) {
        ids.push_back(body.substr(at + 13, body.find('"', at + 13) - at - 13));
    }
    ASSERT_EQ(ids.size(), 2u) << body;
    EXPECT_NE(body.find("{\"recipient\":\"447700900402\",\"messageId\":\"" + ids[1] + "\""),
              std::string::npos)
        << body;
    ASSERT_EQ(WaitForSubmits(2).size(), 2u);
    for (const std::string& id : ids) {
        EXPECT_TRUE(WaitFor([&] { return OutLog().find(id) != std::string::npos; }, 20s))
            << id << "\n"
            << OutLog();
    }

    // format=json asks the same; an error is an error object with its code, and the status is
    // the real one whatever the User-Agent says.
    const CliResult invalid =
        Curl({"-A", "Mozilla/5.0", Url("PhoneNumber=12&Text=x&format=json&User=u&Password=p")});
    EXPECT_TRUE(invalid.out.starts_with("HTTP/1.1 400 Bad Request\r\n")) << invalid.out;
    EXPECT_NE(invalid.out.find("\r\n\r\n{\"status\":\"refused\",\"temporary\":false,\"error\":"
                               "{\"code\":\"invalid-parameter\",\"text\":\"Invalid format for "
                               "telephone number: 12\"}"),
              std::string::npos)
        << invalid.out;
    const CliResult page =
        Curl({"-A", "Mozilla/5.0", Url("PhoneNumber=&Text=x&User=u&Password=p")});
    EXPECT_TRUE(page.out.starts_with("HTTP/1.1 400 Bad Request\r\n")) << page.out;
    EXPECT_NE(page.out.find("Error:  Invalid Parameter"), std::string::npos) << page.out;
}

// An accounting service that cannot be reached refuses for now, not for ever: 503 with
// Retry-After, as a page and as JSON, and nothing is queued.
TEST_F(SubmitHttpTest, AnUnreachableAccountingServiceIsATemporaryRefusal) {
    const unsigned closed = FreeLoopbackPort();
    Start({}, "SMSAccountingURL=http://127.0.0.1:" + std::to_string(closed) + "/acct\r\n");
    for (const bool json : {false, true}) {
        std::vector<std::string> args;
        if (json) {
            args = {"-H", "Accept: application/json"};
        }
        args.push_back(Url("PhoneNumber=447700900411&Text=x&User=u&Password=p"));
        const CliResult r = Curl(args);
        EXPECT_TRUE(r.out.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << r.out;
        EXPECT_NE(r.out.find("\r\nRetry-After: 30\r\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Error from Accounting Callback"), std::string::npos) << r.out;
        if (json) {
            EXPECT_NE(r.out.find("{\"status\":\"refused\",\"temporary\":true,\"retryAfter\":30,"),
                      std::string::npos)
                << r.out;
        }
    }
    EXPECT_EQ(Queued(), 0u);
}

// With SMSAccountingAllowChanges the service may rewrite a message: in its pre-authorisation
// reply the recipient, sender, service type and validity; in its reply to the "SMSSend"
// notification the recipient and sender again, and the route. What it said is what the SMSC
// gets.
TEST_F(SubmitHttpTest, TheAccountingServicesChangesReachTheSmsc) {
    const std::string peers = std::filesystem::path(MSGRELAY_SMSC_PEER).parent_path().string();
    NodePeer accounting(
        peers + "/accounting_service.mjs",
        // Needles: the pre-authorisation of 501 (its To is followed by MsgCount), the "SMSSend"
        // notifications of 502 and 503 (followed by their MessageID).
        {"--reply-if",
         "447700900501&MsgCount=PreAuth=Allow\\r\\nTo=447700900601\\r\\nSender=PreAuthSndr\\r\\n"
         "ServiceType=CMT",
         "--reply-if", "447700900502&MessageID=To=447700900602\\r\\nSender=SendSndr", "--reply-if",
         "447700900503&MessageID=SMSCRoute=nowhere", "--reply", "PreAuth=Allow"});
    ASSERT_NE(accounting.Port(), 0);
    Start({}, "SMSAccountingAllowChanges=Yes\r\nSMSAccountingURL=http://127.0.0.1:" +
                  std::to_string(accounting.Port()) + "/acct\r\n");

    for (const char* to : {"447700900501", "447700900502", "447700900503"}) {
        const CliResult r =
            Curl({Url(std::string("PhoneNumber=") + to + "&Sender=Orig&Text=x&User=u&Password=p")});
        ASSERT_EQ(MessageIds(r.out).size(), 1u) << r.out;
    }
    const auto submits = WaitForSubmits(2);
    std::map<std::string, PduFields> byRecipient;
    for (const auto& s : submits) {
        byRecipient[s.at("destination_addr")] = s;
    }
    ASSERT_TRUE(byRecipient.contains("447700900601")) << Diagnostics();
    EXPECT_EQ(byRecipient["447700900601"].at("source_addr"), "PreAuthSndr");
    EXPECT_EQ(byRecipient["447700900601"].at("service_type"), "CMT");
    ASSERT_TRUE(byRecipient.contains("447700900602")) << Diagnostics();
    EXPECT_EQ(byRecipient["447700900602"].at("source_addr"), "SendSndr");
    // The route the service named does not exist: the message is failed into the error queue,
    // never sent elsewhere.
    const auto errorCopy = [&] {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / "Q/")) {
            if (entry.path().extension() == ".ERR") {
                return ReadFile(entry.path()).value_or("");
            }
        }
        return std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return !errorCopy().empty(); }, 20s)) << Diagnostics();
    EXPECT_NE(errorCopy().find("PhoneNumber=447700900503\r\n"), std::string::npos) << errorCopy();
    for (const auto& s : Submits()) {
        EXPECT_NE(s.at("destination_addr"), "447700900503");
        EXPECT_NE(s.at("destination_addr"), "447700900501");
        EXPECT_NE(s.at("destination_addr"), "447700900502");
    }
}

}  // namespace
}  // namespace msgrelay::testing
