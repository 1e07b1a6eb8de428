// The status document and the monitoring figures rendered from fixed facts: the exact document,
// escaping of everything that came from outside, the exposition format's label escaping; and
// the small parsers and line rules the handlers use.
#include <gtest/gtest.h>

#include "admin/metrics_text.h"
#include "admin/process_figures.h"
#include "admin/template_lines.h"
#include "admin/xml_status.h"
#include "admin/xml_text.h"
#include "servers/http/response_counts.h"

namespace msgrelay::admin {
namespace {

// The first route has no error, and its routeName equals its id, so no RouteName is shown. The
// second has an error, and its name and error carry characters XML must escape.
StatusFacts TwoRoutes() {
    StatusFacts facts;
    RouteFacts up;
    up.number = 1;
    up.id = "SMPP - 127.0.0.1:2775";
    up.routeName = "SMPP - 127.0.0.1:2775";  // the same as the id: not shown
    // The three values are today, the last 7 days and the last 30 days, in the order of the
    // Messages elements.
    up.sent = {3, 10, 40};
    RouteFacts down;
    down.number = 2;
    down.id = "SMPP - hub:1";
    down.routeName = "Hub \"A\" & <B>";
    // The trailing control byte and the invalid byte each come out as one '?' in StatusDetail.
    down.error = "<script>alert(1)</script> & co\x01\xff";
    facts.routes = {up, down};
    facts.outboundQueue = 7;
    facts.inboundQueue = 2;
    facts.receiptQueue = 1;
    facts.counters.smsSubmitted = {5, 6, 7};
    facts.counters.smsRetried = {1, 2, 3};
    return facts;
}

TEST(XmlStatusTest, TheDocumentLineByLine) {
    StatusFacts facts = TwoRoutes();
    // The fields are name, connection type and IP address, in the order of their elements.
    SmppClientFacts client{"nina<", "T", "127.0.0.1"};
    facts.smppClients = std::vector<SmppClientFacts>{client};
    const std::string document = RenderXmlStatus(facts);
    const std::string zeros =
        "<MessagesToday>0</MessagesToday>\r\n<MessagesLast7Days>0</MessagesLast7Days>\r\n"
        "<MessagesLast30Days>0</MessagesLast30Days>";
    // This wraps a block of three counts in the named element, with CRLF after each tag.
    const auto total = [&](const char* name, const std::string& counts) {
        return std::string("<") + name + ">\r\n" + counts + "</" + name + ">\r\n";
    };
    const std::string expected =
        "<QorSMSStatus>\r\n"
        "<SMSCStatus>\r\n<Name>SMPP - 127.0.0.1:2775</Name>\r\n<Status>OK</Status>\r\n"
        "<MessagesToday>3</MessagesToday>\r\n<MessagesLast7Days>10</MessagesLast7Days>\r\n"
        "<MessagesLast30Days>40</MessagesLast30Days>\r\n</SMSCStatus>\r\n"
        "<SMSCStatus>\r\n<Name>SMPP - hub:1</Name>\r\n"
        "<RouteName>Hub &quot;A&quot; &amp; &lt;B&gt;</RouteName>\r\n<Status>ERROR</Status>\r\n"
        "<StatusDetail>&lt;script&gt;alert(1)&lt;/script&gt; &amp; co?\?</StatusDetail>\r\n" +
        zeros +
        "\r\n</SMSCStatus>\r\n"
        "<SMSOUTQ>7</SMSOUTQ>\r\n<SMSINQ>2</SMSINQ>\r\n<SMSRCPTQ>1</SMSRCPTQ>\r\n"
        "<MMSOUTQ>0</MMSOUTQ>\r\n" +
        total("SMSSubmitted",
              "<MessagesToday>5</MessagesToday>\r\n<MessagesLast7Days>6</MessagesLast7Days>\r\n"
              "<MessagesLast30Days>7</MessagesLast30Days>") +
        total("SMSSent", zeros) + total("SMSReceived", zeros) + total("SMSFailed", zeros) +
        total("SMSRetried",
              "<MessagesToday>1</MessagesToday>\r\n<MessagesLast7Days>2</MessagesLast7Days>\r\n"
              "<MessagesLast30Days>3</MessagesLast30Days>") +
        total("MMSProcessedUser", zeros) + total("MMSProcessedVASP", zeros) +
        total("MMSSentMMSC", zeros) + total("MMSSentVASP", zeros) + total("MMSRetrieved", zeros) +
        "<SMPPClientList>\r\n<ActiveConnectionCount>1</ActiveConnectionCount>\r\n"
        "<ActiveConnection><Name>nina&lt;</Name><ConnectionType>T</ConnectionType>"
        "<IPAddress>127.0.0.1</IPAddress></ActiveConnection>\r\n</SMPPClientList>\r\n"
        "</QorSMSStatus>\r\n";
    EXPECT_EQ(document, expected);
    // Without the SMPP server there is no client list at all.
    facts.smppClients.reset();
    // nullopt removes the client list element entirely, unlike an empty list.
    EXPECT_EQ(RenderXmlStatus(facts).find("SMPPClientList"), std::string::npos);
}

// The five XML specials become entities, including &apos;. Tab, LF and CR are kept, and any other
// control character becomes '?'. Each byte of ill-formed UTF-8 becomes one '?': one for the cut
// sequence, two for the overlong pair.
TEST(XmlStatusTest, EscapingKeepsUtf8AndDropsWhatXmlCannotCarry) {
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"a&b", "a&amp;b"},
        {"'\"<>", "&apos;&quot;&lt;&gt;"},
        {"tab\tnew\nline\r", "tab\tnew\nline\r"},
        {"bell\x07", "bell?"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // well-formed UTF-8 passes
        {"cut \xC3", "cut ?"},           // a sequence cut short
        {"over\xC0\xAF", "over??"},      // an overlong "/"
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
    }
}

// In the exposition format's label values only backslash, double quote and newline are escaped.
// The tab passes unchanged.
TEST(MetricsTextTest, LabelValuesEscapeBackslashQuoteAndNewlineOnly) {
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"tab\tstays", "tab\tstays"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(EscapeLabelValue(c.in), c.out) << c.in;
    }
}

TEST(MetricsTextTest, EveryRouteSeriesCarriesItsIdAndName) {
    MetricsFacts facts;
    facts.status = TwoRoutes();
    // With its routeName cleared, the first route's name label falls back to its id.
    facts.status.routes[0].routeName.clear();
    facts.status.routes[1].id = "SMPP - a\\b:1";
    facts.status.routes[1].routeName = "Hub \"A\"\nnew";
    facts.status.routes[1].sentThisYear = 12;
    // Element i counts responses of class (i+1)xx, so the value 2 at index 3 is the 4xx count.
    facts.httpResponses = {0, 4, 0, 2, 1};
    facts.process.residentBytes = 4096;
    const std::string text = RenderMetrics(facts);
    // A route without a RouteName is named by its id.
    EXPECT_NE(text.find("msgrelay_route_up{route=\"SMPP - 127.0.0.1:2775\",name=\"SMPP - "
                        "127.0.0.1:2775\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("msgrelay_route_up{route=\"SMPP - a\\\\b:1\",name=\"Hub \\\"A\\\"\\nnew\"} 0\n"),
        std::string::npos)
        << text;
    // The submitted counter takes sentThisYear (12), not the day, week or month counts.
    EXPECT_NE(text.find("msgrelay_route_submitted_total{route=\"SMPP - a\\\\b:1\",name=\"Hub "
                        "\\\"A\\\"\\nnew\"} 12\n"),
              std::string::npos);
    EXPECT_NE(text.find("# TYPE msgrelay_route_submitted_total counter\n"), std::string::npos);
    EXPECT_NE(text.find("msgrelay_http_responses_total{class=\"4xx\"} 2\n"), std::string::npos);
    EXPECT_NE(text.find("msgrelay_process_resident_memory_bytes 4096\n"), std::string::npos);
    // A figure that could not be read is left out, not reported as 0.
    EXPECT_EQ(text.find("msgrelay_process_open_fds"), std::string::npos);
}

// The receipt-time histogram: cumulative buckets in rising order of le ending in "+Inf", which
// equals _count, and the sum in seconds with its milliseconds; a route with no receipts has
// every series at 0.
TEST(MetricsTextTest, ReceiptTimesAreOneHistogramWithCumulativeBuckets) {
    MetricsFacts facts;
    facts.status = TwoRoutes();
    ReceiptTimes& times = facts.status.routes[1].receiptTimes;
    // Index 0 has le 1 and index 2 has le 5. Index 14 lies past 86400, so it counts only toward
    // +Inf.
    times.buckets[0] = 2;   // up to 1 s
    times.buckets[2] = 1;   // up to 5 s
    times.buckets[14] = 1;  // beyond a day
    // 90004321 milliseconds is printed as the sum 90004.321 seconds, with three decimals.
    times.sumMilliseconds = 90000000 + 4321;
    const std::string text = RenderMetrics(facts);
    const std::string labels = "route=\"SMPP - hub:1\",name=\"Hub \\\"A\\\" & <B>\"";
    const std::string expected =
        "# TYPE msgrelay_route_receipt_seconds histogram\n"
        "msgrelay_route_receipt_seconds_bucket{route=\"SMPP - 127.0.0.1:2775\",name=\"SMPP - "
        "127.0.0.1:2775\",le=\"1\"} 0\n";
    // The route with no receipts starts its buckets at 0, and its sum below reads 0.000.
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    const std::string bucket = "msgrelay_route_receipt_seconds_bucket{" + labels + ",le=\"";
    // The buckets are cumulative: 2 up to 2 s, 2+1=3 from 5 s through 86400, and 3+1=4 at +Inf.
    // That last value equals _count.
    const char* rows[] = {"1\"} 2",    "2\"} 2",    "5\"} 3",     "10\"} 3",    "30\"} 3",
                          "60\"} 3",   "120\"} 3",  "300\"} 3",   "600\"} 3",   "1800\"} 3",
                          "3600\"} 3", "7200\"} 3", "21600\"} 3", "86400\"} 3", "+Inf\"} 4"};
    std::string series;
    for (const char* row : rows) {
        series += bucket + row + "\n";
    }
    series += "msgrelay_route_receipt_seconds_sum{" + labels + "} 90004.321\n";
    series += "msgrelay_route_receipt_seconds_count{" + labels + "} 4\n";
    EXPECT_NE(text.find(series), std::string::npos) << text;
    EXPECT_NE(text.find("msgrelay_route_receipt_seconds_sum{route=\"SMPP - 127.0.0.1:2775\",name="
                        "\"SMPP - 127.0.0.1:2775\"} 0.000\n"),
              std::string::npos);
}

// @@PostURL@@ becomes the given path and @@QuitURL@@ becomes "/". Every line ends in CRLF,
// including an unterminated last line. The marker lines vanish whole, and the lines between them
// lose their line ends, so "one", "two" and "last" join.
TEST(TemplateLinesTest, PlaceholdersLineEndsAndRunsWithoutThem) {
    const std::string text =
        "<form action=\"@@PostURL@@\">\n"
        "<a href=\"@@QuitURL@@\">quit</a> @@PostURL@@\r\n"
        "x @@BeginNoCrlf@@ dropped\n"
        "one\n"
        "two\n"
        "@@EndNoCrlf@@\n"
        "last";
    EXPECT_EQ(RenderTemplateLines(text, "/ADMIN"),
              "<form action=\"/ADMIN\">\r\n<a href=\"/\">quit</a> /ADMIN\r\nonetwolast\r\n");
}

// Counting fields from the last ')', the state is field 3. The 20th token after it, 987654, is
// therefore field 22, whatever blanks or parentheses the name holds.
TEST(ProcessFiguresTest, StartTimeIsFieldTwentyTwoWhateverTheCommandName) {
    // The command name may hold blanks and parentheses; fields count from the last ")".
    const std::string stat =
        "4242 (msg relay) (x)) S 1 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 7 0 "
        "987654 123456789 900";
    EXPECT_EQ(StartTicksFromStat(stat), 987654u);
    // Too few fields, or no parenthesis at all, gives nullopt instead of a wrong field.
    EXPECT_FALSE(StartTicksFromStat("4242 (cut) S 1 2"));
    EXPECT_FALSE(StartTicksFromStat("no parenthesis"));
    // This needs the platform to expose the figure for the running test process.
    EXPECT_TRUE(ReadProcessFigures().startTimeSeconds.has_value());
}

TEST(ResponseCountsTest, CountsByClassFromAStatusOrAStatusLine) {
    // The counts accumulate for the whole process, so only the difference across this test is
    // checked.
    const auto before = http::ResponseCounts();
    for (const char* status : {"HTTP/1.0 404 Not Found", "200 OK", "HTTP/1.1 503 Busy\r\n",
                               "302 Redirect", "401 Auth Required"}) {
        http::CountResponse(status);
    }
    // These are refused: no code, two digits, 600, four digits and an empty string. A status
    // counts only as a three-digit code from 100 to 599, with or without an HTTP/x.y prefix.
    for (const char* notAStatus : {"HTTP/1.0", "OK", "20 short", "600 Nope", "2000 long", ""}) {
        http::CountResponse(notAStatus);
    }
    const auto after = http::ResponseCounts();
    // The codes 404 and 401 add 2 to 4xx, while 200, 302 and 503 add 1 each to their classes. No
    // 1xx was sent.
    const std::array<uint64_t, 5> added = {0, 1, 1, 2, 1};
    for (size_t i = 0; i < added.size(); ++i) {
        // The failure message names the class: index 0 is 1xx.
        EXPECT_EQ(after[i] - before[i], added[i]) << i + 1 << "xx";
    }
}

}  // namespace
}  // namespace msgrelay::admin
