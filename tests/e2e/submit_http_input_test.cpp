// What a submission request may hold, end to end with curl and a raw socket: recipients and
// senders that cannot be delivered are refused before anything is queued, a text must be the
// character set it claims, the query is read as name=value pairs, and only GET and POST submit.
#include <map>
#include <set>

#include "e2e/submit_fixture.h"

namespace msgrelay::testing {
namespace {

// Each request is refused with 400 naming what was wrong, and nothing reaches the queue or the
// SMSC; the one good request after them is the only message that arrives.
TEST_F(SubmitHttpTest, UndeliverableRecipientsSendersAndTextsAreRefusedWhole) {
    Start();
    struct Case {
        std::string query;
        std::string says;
    };
    const std::vector<Case> cases = {
        // Letters in a number are not cleaned away into some other number.
        {"PhoneNumber=4477009OO123&Text=x", "Invalid format for telephone number: 4477009OO123"},
        {"PhoneNumber=447700900123,12&Text=x", "Invalid format for telephone number: 12"},
        {"PhoneNumber=0800-FLOWERS&Text=x", "Invalid format for telephone number: 0800-FLOWERS"},
        // A sender the SMSC cannot carry.
        {"PhoneNumber=447700900123&Text=x&Sender=ThisSenderIsFarTooLong",
         "Invalid format for Sender"},
        {"PhoneNumber=447700900123&Text=x&Sender=447700900123456789012",
         "Invalid format for Sender"},
        // Latin-1 bytes sent as if they were UTF-8.
        {"PhoneNumber=447700900123&Text=caf%E9+au+lait", "charset"},
    };
    for (const Case& c : cases) {
        const CliResult r = Curl({Url(c.query + "&User=u&Password=p")});
        EXPECT_TRUE(r.out.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.query << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.query << "\n" << r.out;
        EXPECT_TRUE(MessageIds(r.out).empty()) << r.out;
    }
    EXPECT_EQ(Queued(), 0u);

    // The same text named as Latin-1 is taken and arrives as written; a recipient written with
    // hyphens is one number.
    const CliResult good =
        Curl({Url("PhoneNumber=%2B44-20-7946-0000&Text=caf%E9+au+lait&charset=iso-8859-1&User=u&"
                  "Password=p")});
    ASSERT_EQ(MessageIds(good.out).size(), 1u) << good.out;
    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].at("destination_addr"), "442079460000");
    EXPECT_EQ(submits[0].at("short_message"), "caf\xC3\xA9 au lait");
}

// The query is the target after its first "?", split at "&": a "?" belongs to the value it is
// in, and a value that looks like a query never supplies another parameter.
TEST_F(SubmitHttpTest, AQuestionMarkIsTextAndAValueNeverHoldsAParameter) {
    Start();
    const CliResult question =
        Curl({Url("PhoneNumber=447700900301&Text=Are+you+there?+Call+me&User=u&Password=p")});
    ASSERT_EQ(MessageIds(question.out).size(), 1u) << question.out;
    const CliResult link =
        Curl({Url("ContinueURL=http://app/?Text=injected&PhoneNumber=447700900302&Text=real&User=u&"
                  "Password=p")});
    ASSERT_EQ(MessageIds(link.out).size(), 1u) << link.out;
    EXPECT_NE(link.out.find("href=\"http://app/?Text=injected\""), std::string::npos) << link.out;
    // The same in a form body.
    const CliResult form =
        Curl({"--data", "Note=a?Text=injected&PhoneNumber=447700900303&Text=why?&User=u&Password=p",
              "http://127.0.0.1:" + std::to_string(port_) + "/"});
    ASSERT_EQ(MessageIds(form.out).size(), 1u) << form.out;

    const auto submits = WaitForSubmits(3);
    std::map<std::string, std::string> texts;
    for (const auto& s : submits) {
        texts[s.at("destination_addr")] = s.at("short_message");
    }
    EXPECT_EQ(texts["447700900301"], "Are you there? Call me");
    EXPECT_EQ(texts["447700900302"], "real");
    EXPECT_EQ(texts["447700900303"], "why?");
}

// HEAD and OPTIONS never send. HEAD answers with the header alone, so the next request on the
// same connection is read from where it really starts.
TEST_F(SubmitHttpTest, HeadAndOptionsNeverSubmitAndHeadHasNoBody) {
    Start();
    const std::string query = "/?PhoneNumber=447700900321&Text=x&User=u&Password=p";
    RawClient client(port_);
    ASSERT_TRUE(client.Send("HEAD " + query + " HTTP/1.1\r\nHost: t\r\n\r\n"));
    // The header of the answer, then (on the same connection) an OPTIONS and a real GET.
    const std::string head = client.ReadUntil(
        [](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; });
    ASSERT_NE(head.find("\r\n\r\n"), std::string::npos) << head;
    EXPECT_FALSE(head.starts_with("HTTP/1.1 200")) << head;
    ASSERT_TRUE(client.Send("OPTIONS " + query + " HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(
        client.Send("GET /?PhoneNumber=447700900322&Text=y&User=u&Password=p HTTP/1.1\r\n"
                    "Host: t\r\n\r\n"));
    const std::string all = client.ReadUntil([](const std::string& text) {
        return text.find("Message Submitted") != std::string::npos;
    });
    // Nothing after the HEAD's header but the next answers' status lines.
    const size_t headEnd = all.find("\r\n\r\n") + 4;
    EXPECT_TRUE(all.substr(headEnd).starts_with("HTTP/1.1 200 OK\r\n")) << all;
    const std::string options = all.substr(headEnd, all.find("\r\n\r\n", headEnd) - headEnd);
    EXPECT_NE(options.find("Allow: GET, HEAD, POST, OPTIONS\r\n"), std::string::npos) << all;
    EXPECT_NE(options.find("Content-Length: 0"), std::string::npos) << all;
    EXPECT_EQ(MessageIds(all).size(), 1u) << all;

    const auto submits = WaitForSubmits(1);
    // Give a stray second message the time the first one took to show itself.
    ASSERT_TRUE(WaitFor([&] { return Queued() == 0; }));
    std::set<std::string> reached;
    for (const auto& s : Submits()) {
        reached.insert(s.at("destination_addr"));
    }
    EXPECT_EQ(reached, (std::set<std::string>{"447700900322"}));
}

}  // namespace
}  // namespace msgrelay::testing
