// What an SMPP route puts on the wire and takes from it when the SMSC is not the plainest one,
// with the real msgrelay against node-smpp (tests/peers/smsc.mjs), once over the synchronous
// send loop and once over the windowed one: a submit_sm_resp that carries optional parameters
// after its message_id still gives the SMSC's id, a forwarded receipt names the message it
// reports on, and an accounting service on loopback hears of every delivery attempt.
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "e2e/route_fixture.h"
#include "servers/http_client/http_test_server.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

struct SendPath {
    const char* name;
    const char* routeKeys;
};

void PrintTo(const SendPath& path, std::ostream* os) {
    *os << path.name;
}

const SendPath kPaths[] = {
    {"synchronous", ""},
    {"windowed", "WindowSize=5\r\n"},
};

class RouteWireTest : public RouteFixture, public ::testing::WithParamInterface<SendPath> {
protected:
    // `globalKeys` and `routeKeys` (CR LF lines) join [SMSGW] and the route's section.
    void Start(const std::vector<std::string>& flags, const std::string& globalKeys = "",
               const std::string& routeKeys = "") {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, GetParam().routeKeys + routeKeys), globalKeys);
        StartGateway();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
    }
    // The submit_sm the SMSC received for `destination`, once it is there.
    PduFields SubmitTo(const std::string& destination) const {
        PduFields found;
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const PduFields& submit : PdusOf(*smsc_, "submit_sm")) {
                    if (submit.count("destination_addr") &&
                        submit.at("destination_addr") == destination) {
                        found = submit;
                        return true;
                    }
                }
                return false;
            },
            20s))
            << destination << "\n"
            << Diagnostics();
        return found;
    }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

// node-smpp answers with exactly 00000023 80000004 00000000 <seq> "PM00001\0" 001D 0007
// "queued\0": the id is read past the TLV, logged and recorded for the receipts that quote it.
TEST_P(RouteWireTest, AResponseWithOptionalParametersStillGivesTheSmscsId) {
    Start({"--resp-tlv"});
    const std::string path =
        Queue("W0000001.req", "[SMS]\r\nPhoneNumber=447700900031\r\nData=tlv answer\r\n");
    SubmitTo("447700900031");
    ASSERT_TRUE(WaitFor([&] { return !Exists(path); })) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- " + route_) != std::string::npos; }))
        << OutLog();
    EXPECT_NE(OutLog().find("SMSCMsgId=PM00001"), std::string::npos) << OutLog();
    const ScopedEnv home("MSGRELAY_HOME", home_.Path());
    SmsMessageIdRecord record{};
    EXPECT_TRUE(WaitFor([&] { return SMSCMessageIdGetQuick(route_.c_str(), "PM00001", &record); }))
        << Diagnostics();
    EXPECT_STREQ(record.gatewayId, "W0000001");
    SMSCMessageIdCloseAll();
}

// A receipt the gateway forwards to an SMSC carries its outcome as message_state (2 delivered,
// 5 failed, 1 en route) and the id of the message it reports on as receipted_message_id.
TEST_P(RouteWireTest, AForwardedReceiptCarriesItsReceiptedMessageId) {
    Start({});
    struct Receipt {
        const char* key;
        const char* id;
        const char* destination;
        const char* messageState;
    };
    const Receipt receipts[] = {
        {"ReceiptDelivered", "ABC123", "447700900041", "2"},
        {"ReceiptFailed", "ABC124", "447700900042", "5"},
        {"ReceiptIntransit", "ABC125", "447700900043", "1"},
    };
    int n = 0;
    for (const Receipt& r : receipts) {
        Queue("W000010" + std::to_string(++n) + ".req",
              std::string("[SMS]\r\nPhoneNumber=") + r.destination + "\r\nSender=12345\r\n" +
                  "Data=id:" + r.id + " sub:001 dlvrd:001 stat:DELIVRD\r\n" + r.key +
                  "=Yes\r\nReceiptMessageId=" + r.id + "\r\n");
    }
    for (const Receipt& r : receipts) {
        SCOPED_TRACE(r.key);
        const PduFields submit = SubmitTo(r.destination);
        ASSERT_TRUE(submit.count("receipted_message_id")) << ::testing::PrintToString(submit);
        EXPECT_EQ(submit.at("receipted_message_id"), r.id);
        EXPECT_EQ(submit.count("message_state") ? submit.at("message_state") : "",
                  r.messageState);
        EXPECT_EQ(submit.at("esm_class"), "8");  // the SMSC delivery receipt bit
    }
}

// The items of a request's query, unescaped ("%20" and the like back to their bytes).
std::map<std::string, std::string> QueryOf(const HttpExchange& request) {
    const std::string line = request.RequestLine();
    const size_t start = line.find('?');
    const size_t end = line.rfind(' ');
    std::map<std::string, std::string> items;
    if (start == std::string::npos || end == std::string::npos || end <= start) {
        return items;
    }
    std::istringstream query(line.substr(start + 1, end - start - 1));
    for (std::string item; std::getline(query, item, '&');) {
        std::string text;
        for (size_t i = 0; i < item.size(); ++i) {
            if (item[i] == '%' && i + 2 < item.size()) {
                text += static_cast<char>(std::strtol(item.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                text += item[i];
            }
        }
        const size_t eq = text.find('=');
        items[text.substr(0, eq)] = eq == std::string::npos ? "" : text.substr(eq + 1);
    }
    return items;
}

// Every delivery attempt the route settles is reported to the accounting service as "SMSOut",
// with the status of its activity line and the route that made it: the message the SMSC took
// once, with the SMSC's id and "OK"; the one it refused for good once, with the error; and the
// throttled one for each attempt, the retries inside one visit included.
TEST_P(RouteWireTest, TheAccountingServiceHearsOfEveryDeliveryAttempt) {
    HttpTestServer accounting([](const HttpExchange&) { return Respond(200, "ok"); });
    const std::string port = std::to_string(accounting.Port());
    Start({"--status-for", "447700900052=0x0B", "--status-for", "447700900053=0x58"},
          "SMSAccountingURL=http://127.0.0.1:" + port + "/acct\r\n",
          "RouteName=Wire Route\r\nSMPPThrottleErrorDelay=0\r\n");
    const std::string sent = Queue("W0000201.req",
                                   "[SMS]\r\nPhoneNumber=447700900051\r\nSender=12345\r\n"
                                   "Data=count me\r\nSubmitUser=bob\r\nAcctInfo=dept 7\r\n");
    const std::string refused =
        Queue("W0000202.req", "[SMS]\r\nPhoneNumber=447700900052\r\nData=nobody\r\n");
    const std::string throttled =
        Queue("W0000203.req", "[SMS]\r\nPhoneNumber=447700900053\r\nData=busy\r\n");
    // A file leaves the queue only after its attempt was reported; a throttled one waits 30 s
    // after its second visit.
    ASSERT_TRUE(WaitFor(
        [&] {
            return !Exists(sent) && !Exists(refused) &&
                   ReadFile(throttled).value_or("").find("RetryCount=2") != std::string::npos;
        },
        30s))
        << Diagnostics();

    const auto reported = [&](const std::string& messageId) {
        std::vector<std::map<std::string, std::string>> found;
        for (const HttpExchange& request : accounting.Requests()) {
            auto query = QueryOf(request);
            if (query["MessageID"] == messageId) {
                found.push_back(std::move(query));
            }
        }
        return found;
    };
    const auto sentReports = reported("W0000201");
    ASSERT_EQ(sentReports.size(), 1u);
    EXPECT_EQ(sentReports[0],
              (std::map<std::string, std::string>{{"Type", "SMSOut"},
                                                  {"From", "bob"},
                                                  {"To", "447700900051"},
                                                  {"MessageID", "W0000201"},
                                                  {"Sender", "12345"},
                                                  {"Text", "count me"},
                                                  {"SMSCRouteName", "Wire Route"},
                                                  {"SMSCMsgId", "1"},
                                                  {"SMSCName", route_},
                                                  {"Status", "OK"},
                                                  {"AcctInfo", "dept 7"}}));

    const auto refusedReports = reported("W0000202");
    ASSERT_EQ(refusedReports.size(), 1u);
    EXPECT_EQ(refusedReports[0].at("Type"), "SMSOut");
    EXPECT_EQ(refusedReports[0].at("Status"), "ERROR: Invalid Dest Addr - ESME_RINVDSTADR (0x0B)");
    EXPECT_EQ(refusedReports[0].at("SMSCName"), route_);
    EXPECT_EQ(refusedReports[0].count("SMSCMsgId"), 0u);

    // One report per "Retry Pending" line, and at least the five attempts of each of two visits.
    const std::string retryStatus =
        "Retry Pending - ERROR: Throttling error (ESME has exceeded allowed message limits) - "
        "ESME_RTHROTTLED (0x58)";
    const auto retryLines = [&] {
        std::istringstream log(OutLog());
        size_t lines = 0;
        for (std::string line; std::getline(log, line);) {
            lines += line.find("W0000203") != std::string::npos &&
                     line.find("Retry Pending - ") != std::string::npos;
        }
        return lines;
    };
    EXPECT_TRUE(WaitFor([&] {
        return retryLines() >= 10 && reported("W0000203").size() == retryLines();
    })) << retryLines() << " lines, " << reported("W0000203").size() << " reports\n"
        << OutLog();
    for (const auto& report : reported("W0000203")) {
        EXPECT_EQ(report.at("Type"), "SMSOut");
        EXPECT_EQ(report.at("Status"), retryStatus);
        EXPECT_EQ(report.at("SMSCName"), route_);
    }
}

INSTANTIATE_TEST_SUITE_P(SendPaths, RouteWireTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<SendPath>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace msgrelay::testing
