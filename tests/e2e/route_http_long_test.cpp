// Long messages over HTTP SMSC routes with the real msgrelay: with SendLongMessage the segments
// of a long text go as one request holding the whole text; with CDMATemplateWap the segments of
// a port-addressed (WAP) message are joined and the datagram sent as CDMA WDP segments, one
// request each.
#include <string>
#include <vector>

#include "e2e/route_http_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteHttpLongTest : public RouteHttpTest {
protected:
    size_t Count(const std::string& text, const std::string& part) const {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
    // The queue files left (any name, any case of "req").
    size_t QueuedFiles() const {
        return platform::ListDirectory(home_ / "Q/", "*.req").size() +
               platform::ListDirectory(home_ / "Q/RT_-_" + RouteDir() + "_-_/", "*.req").size();
    }
    std::string RouteDir() const {
        std::string dir = route_;
        for (char& c : dir) {
            c = c == ':' ? '-' : c;
        }
        return dir;
    }
};

TEST_F(RouteHttpLongTest, ALongTextGoesAsOneRequestWithTheWholeText) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    Start(smsc, "SendLongMessage=Yes\r\nTemplateText=/?to=@@PhoneNumber@@&text=@@Text@@\r\n");
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    const CliResult sent =
        RunMsgrelay(home_.Path(), {"send", "--to", "+4477", "--text", text, "--route", route_});
    ASSERT_EQ(sent.exitStatus, 0) << sent.out << sent.err;
    ASSERT_TRUE(smsc.WaitForRequests(1, 20s)) << Diagnostics();
    // Every segment file is completed by that one request.
    ASSERT_TRUE(WaitFor([&] {
        return Count(OutLog(), "OK -- " + route_) == 2 && QueuedFiles() == 0;
    })) << OutLog()
        << Diagnostics();
    const std::vector<HttpExchange> requests = smsc.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.at(0).RequestLine(), "GET /?to=%2B4477&text=" + text + " HTTP/1.1");
}

// A final refusal of the joined message gives up every segment: none is left to wait for the
// others.
TEST_F(RouteHttpLongTest, AFinalRefusalGivesUpEverySegment) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "ERR no route"); });
    Start(smsc, "SendLongMessage=Yes\r\nParseFailure=ERR\r\n");
    const CliResult sent = RunMsgrelay(home_.Path(), {"send", "--to", "+4477", "--text",
                                                      std::string(300, 'x'), "--route", route_});
    ASSERT_EQ(sent.exitStatus, 0) << sent.out << sent.err;
    const std::string routeQueue = home_ / "Q/RT_-_" + RouteDir() + "_-_/";
    ASSERT_TRUE(WaitFor([&] { return platform::ListDirectory(routeQueue, "*.ERR").size() == 2; }))
        << OutLog() << Diagnostics();
    EXPECT_EQ(QueuedFiles(), 0u);
    EXPECT_EQ(smsc.Requests().size(), 1u);
}

// Two GSM segments of one WAP datagram (octets 01 to 0A, to port 2948 from 9200) become the two
// WDP segments a CDMASizeLimit of 10 octets allows.
TEST_F(RouteHttpLongTest, AWapMessageGoesAsCdmaWdpSegments) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    Start(smsc,
          "CDMATemplateWap=/wap?to=@@PhoneNumber@@&pdu=@@CDMAWAPPDU@@&more=@@CDMAWAPMMTS@@"
          "&ts=@@Teleservice@@&st=@@ServiceType@@\r\nCDMASizeLimit=10\r\n");
    const char* const data[] = {"0102030405", "060708090A"};
    for (int i = 1; i <= 2; ++i) {
        Queue("SAR-4477-a5-2-" + std::to_string(i) + ".req",
              "[SMS]\r\nPhoneNumber=4477\r\nUDH=0B05040B8423F00003A502" + std::string("0") +
                  std::to_string(i) + "\r\nData=" + data[i - 1] + "\r\nBinary=1\r\ndcs=4\r\n");
    }
    ASSERT_TRUE(smsc.WaitForRequests(2, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return Count(OutLog(), "OK -- " + route_) == 2; }))
        << OutLog() << Diagnostics();
    const std::vector<HttpExchange> requests = smsc.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.at(0).RequestLine(),
              "GET /wap?to=4477&pdu=00020023F00B84010203&more=1&ts=WAP&st=WAP HTTP/1.1");
    EXPECT_EQ(requests.at(1).RequestLine(),
              "GET /wap?to=4477&pdu=0002010405060708090A&more=0&ts=WAP&st=WAP HTTP/1.1");
}

}  // namespace
}  // namespace msgrelay::testing
