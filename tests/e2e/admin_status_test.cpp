// The status document and the monitoring figures of a running gateway whose messages pass to a
// node-smpp SMSC, read as their consumers read them: the document with a real XML parser
// (python3's xml.etree) and compared with `msgrelay status` on the same data directory, the
// figures with the exposition format's rules (a strict parser below) before and after
// messages, which must move the counters by exactly the messages sent.
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

// An SMPP route whose host cannot be resolved: its connection error quotes the host, so the
// recorded error text holds markup and an ampersand.
const std::string kBrokenRoute = "SMPP - no<script>&x.invalid:2775";
const std::string kRouteName = "Main <hub> & \"co\"";

// ---- The text exposition format, read strictly ------------------------------------------

struct Series {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

struct Exposition {
    std::map<std::string, std::string> types;  // family -> type
    std::vector<Series> series;
    std::vector<std::string> errors;  // every rule broken, with its line

    // The value of the one series named `name` whose labels include `labels`; NaN when there
    // is none or more than one.
    double Value(const std::string& name,
                 const std::map<std::string, std::string>& labels = {}) const {
        double found = NAN;
        int matches = 0;
        for (const Series& s : series) {
            bool match = s.name == name;
            for (const auto& [key, value] : labels) {
                match = match && s.labels.count(key) && s.labels.at(key) == value;
            }
            if (match) {
                found = s.value;
                ++matches;
            }
        }
        return matches == 1 ? found : NAN;
    }
};

bool ValidName(const std::string& name, bool label) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && (label || c != ':')) {
            return false;
        }
    }
    return true;
}

Exposition ParseExposition(const std::string& text) {
    Exposition out;
    std::map<std::string, bool> sampled;  // families that have samples already
    std::set<std::string> seen;           // series, to find duplicates
    if (!text.empty() && text.back() != '\n') {
        out.errors.push_back("the text does not end with a line feed");
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto fail = [&](const std::string& why) { out.errors.push_back(why + ": " + line); };
        if (line.empty()) {
            continue;
        }
        if (line[0] == '#') {
            std::istringstream words(line.substr(1));
            std::string keyword, name, rest;
            words >> keyword >> name;
            std::getline(words >> std::ws, rest);
            if (keyword == "TYPE") {
                if (out.types.count(name) || sampled[name]) {
                    fail("TYPE repeated or after the family's samples");
                }
                if (rest != "counter" && rest != "gauge" && rest != "untyped" &&
                    rest != "histogram" && rest != "summary") {
                    fail("unknown type");
                }
                if (rest == "counter" && !name.ends_with("_total")) {
                    fail("a counter's name does not end in _total");
                }
                if (!name.starts_with("msgrelay_")) {
                    fail("a family without the msgrelay_ prefix");
                }
                out.types[name] = rest;
            } else if (keyword == "HELP" && (rest.empty() || !ValidName(name, false))) {
                fail("HELP without a name or text");
            }
            continue;
        }
        Series s;
        size_t at = 0;
        while (at < line.size() && line[at] != '{' && line[at] != ' ') {
            ++at;
        }
        s.name = line.substr(0, at);
        if (!ValidName(s.name, false)) {
            fail("bad metric name");
            continue;
        }
        if (at < line.size() && line[at] == '{') {
            ++at;
            while (at < line.size() && line[at] != '}') {
                const size_t equals = line.find('=', at);
                if (equals == std::string::npos || equals + 1 >= line.size() ||
                    line[equals + 1] != '"') {
                    fail("label without =\"");
                    break;
                }
                const std::string key = line.substr(at, equals - at);
                if (!ValidName(key, true)) {
                    fail("bad label name");
                }
                std::string value;
                size_t i = equals + 2;
                bool closed = false;
                for (; i < line.size(); ++i) {
                    if (line[i] == '\\') {
                        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
                        if (next == '\\' || next == '"') {
                            value += next;
                        } else if (next == 'n') {
                            value += '\n';
                        } else {
                            fail("an escape the format does not have");
                        }
                        ++i;
                    } else if (line[i] == '"') {
                        closed = true;
                        break;
                    } else {
                        value += line[i];
                    }
                }
                if (!closed) {
                    fail("unterminated label value");
                    break;
                }
                s.labels[key] = value;
                at = i + 1;
                if (at < line.size() && line[at] == ',') {
                    ++at;
                }
            }
            ++at;  // the "}"
        }
        if (at >= line.size() || line[at] != ' ') {
            fail("no blank before the value");
            continue;
        }
        const std::string valueText = line.substr(at + 1);
        char* end = nullptr;
        s.value = std::strtod(valueText.c_str(), &end);
        if (end == valueText.c_str() || (*end != '\0' && *end != ' ')) {
            fail("the value is not a number");
        }
        std::string family = s.name;
        if (!out.types.count(family)) {
            fail("a sample before its family's TYPE");
        }
        sampled[family] = true;
        std::string key = s.name;
        for (const auto& [k, v] : s.labels) {
            key += "\x01" + k + "=" + v;
        }
        if (!seen.insert(key).second) {
            fail("the same series twice");
        }
        out.series.push_back(std::move(s));
    }
    return out;
}

// ---- The document, through python3's xml.etree -------------------------------------------

// Prints one line per fact of the document: "route|<Name>|<RouteName>|<Status>|<StatusDetail>|
// <MessagesToday>", "value|<element>|<text>" for the queue sizes and "total|<element>|<today>".
constexpr char kFlattenXml[] = R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
assert root.tag == "QorSMSStatus", root.tag
for r in root.findall("SMSCStatus"):
    print("route|%s|%s|%s|%s|%s" % (r.findtext("Name"), r.findtext("RouteName", "-"),
          r.findtext("Status"), r.findtext("StatusDetail", "-"), r.findtext("MessagesToday")))
for name in ("SMSOUTQ", "SMSINQ", "SMSRCPTQ", "MMSOUTQ"):
    print("value|%s|%s" % (name, root.findtext(name)))
for t in root:
    if t.find("MessagesToday") is not None and t.tag != "SMSCStatus":
        print("total|%s|%s" % (t.tag, t.findtext("MessagesToday")))
clients = root.find("SMPPClientList")
if clients is not None:
    print("clients|%s" % clients.findtext("ActiveConnectionCount"))
    for c in clients.findall("ActiveConnection"):
        print("client|%s|%s|%s" % (c.findtext("Name"), c.findtext("ConnectionType"),
              c.findtext("IPAddress")))
)";

std::string UrlEscape(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

class AdminStatusTest : public RouteFixture {
protected:
    void SetUp() override {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{});
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        port_ = FreeLoopbackPort();
        smppPort_ = FreeLoopbackPort();
        WriteIni({route_, kBrokenRoute},
                 SmppRouteSection(route_, "RouteName=" + kRouteName + "\r\n") +
                     SmppRouteSection(kBrokenRoute),
                 "IPAddress=127.0.0.1\r\nWebPort=" + std::to_string(port_) +
                     "\r\nMetricsIPAddressList=127.0.0.5\r\nSMPPPort=" + std::to_string(smppPort_) +
                     "\r\n");
        const CliResult set =
            RunMsgrelay(home_.Path(), {"admin", "passwd", "--user", "admin"}, {}, "pw\n");
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        StartGateway();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(port_)))
            << Diagnostics();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
        ASSERT_TRUE(
            WaitFor([&] { return Status().find("down: SMPP Failure") != std::string::npos; }, 30s))
            << Status();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    static CliResult Curl(std::vector<std::string> args) {
        CliRun run;
        run.binary = "/usr/bin/curl";
        args.insert(args.begin(), {"-s", "--max-time", "30"});
        run.args = std::move(args);
        return RunCli(run);
    }
    std::string Status() const { return RunMsgrelay(home_.Path(), {"status"}).out; }
    // Submits a text over the web server for `route`; true when it was accepted.
    bool Submit(const std::string& recipient, const std::string& route) {
        const CliResult answer =
            Curl({"-o", "/dev/null", "-w", "%{http_code}",
                  Url("/?PhoneNumber=" + recipient + "&Text=hello&SMSCRoute=" + UrlEscape(route))});
        return answer.out == "200";
    }
    // The figures, scraped without credentials from the scraper's address.
    Exposition Scrape() {
        const CliResult got = Curl({"--interface", "127.0.0.5", Url("/metrics")});
        Exposition figures = ParseExposition(got.out);
        EXPECT_TRUE(figures.errors.empty()) << ::testing::PrintToString(figures.errors) << got.out;
        return figures;
    }
    std::map<std::string, std::string> RouteLabels(const std::string& route) const {
        return {{"route", route}};
    }

    // The document's facts through the XML parser (kFlattenXml's lines).
    std::string DocumentFacts() {
        const CliResult document = Curl({"-u", "admin:pw", Url("/ADMIN/XMLSTATUS")});
        CliRun parse;
        parse.binary = "/usr/bin/python3";
        parse.args = {"-c", kFlattenXml};
        parse.input = document.out;
        const CliResult parsed = RunCli(parse);
        EXPECT_EQ(parsed.exitStatus, 0) << parsed.err << document.out;
        return parsed.out;
    }

    std::unique_ptr<NodePeer> smsc_;
    std::string route_;
    unsigned port_ = 0;
    unsigned smppPort_ = 0;
};

TEST_F(AdminStatusTest, TheDocumentParsesAndAgreesWithMsgrelayStatus) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Submit("44770090010" + std::to_string(i), route_));
    }
    ASSERT_TRUE(Submit("447700900199", kBrokenRoute));  // waits: its route is down
    ASSERT_EQ(PdusSeen(*smsc_, "submit_sm", 3).size(), 3u) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return Status().find("today: sent 3,") != std::string::npos; }, 20s))
        << Status();

    const CliResult document = Curl({"-u", "admin:pw", Url("/ADMIN/XMLSTATUS")});
    const std::string facts = DocumentFacts();
    const std::string status = Status();

    // The route that works: its RouteName as written, OK, and the count status shows.
    EXPECT_NE(facts.find("route|" + route_ + "|" + kRouteName + "|OK|-|3\n"), std::string::npos)
        << facts;
    // The route that is down: the same error text status shows, escaped on the wire.
    const size_t down = status.find("down: ");
    ASSERT_NE(down, std::string::npos) << status;
    const std::string error = status.substr(down + 6, status.find('\n', down) - down - 6);
    EXPECT_NE(error.find("<script>&x"), std::string::npos) << error;
    EXPECT_NE(facts.find("route|" + kBrokenRoute + "|-|ERROR|" + error + "|0\n"), std::string::npos)
        << facts;
    EXPECT_EQ(document.out.find("<script>"), std::string::npos) << document.out;
    EXPECT_NE(document.out.find("no&lt;script&gt;&amp;x.invalid"), std::string::npos);
    // Queues: the message for the route that is down waits, as status counts it.
    EXPECT_NE(status.find("    queued 1, error queue 0\n", down), std::string::npos) << status;
    EXPECT_NE(facts.find("value|SMSOUTQ|1\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("total|SMSSubmitted|4\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("total|SMSSent|3\n"), std::string::npos) << facts;
}

TEST_F(AdminStatusTest, TheFiguresMoveByExactlyTheMessagesSent) {
    const Exposition before = Scrape();
    const auto route = RouteLabels(route_);
    const auto broken = RouteLabels(kBrokenRoute);
    EXPECT_EQ(before.Value("msgrelay_route_up", route), 1);
    EXPECT_EQ(before.Value("msgrelay_route_up", broken), 0);
    EXPECT_EQ(before.Value("msgrelay_route_up", {{"name", kRouteName}}), 1);
    EXPECT_EQ(before.types.at("msgrelay_route_submitted_total"), "counter");
    EXPECT_GT(before.Value("msgrelay_process_resident_memory_bytes"), 0);
    EXPECT_GT(before.Value("msgrelay_process_open_fds"), 0);
    EXPECT_NEAR(before.Value("msgrelay_process_start_time_seconds"),
                static_cast<double>(std::time(nullptr)), 120);

    constexpr int kSent = 3;
    for (int i = 0; i < kSent; ++i) {
        ASSERT_TRUE(Submit("44770090020" + std::to_string(i), route_));
    }
    ASSERT_EQ(PdusSeen(*smsc_, "submit_sm", kSent).size(), static_cast<size_t>(kSent));
    Exposition after;
    ASSERT_TRUE(WaitFor(
        [&] {
            after = Scrape();
            return after.Value("msgrelay_route_submitted_total", route) ==
                       before.Value("msgrelay_route_submitted_total", route) + kSent &&
                   after.Value("msgrelay_messages_sent_total") ==
                       before.Value("msgrelay_messages_sent_total") + kSent;
        },
        20s));
    // Once more, after the dust settled: nothing counted twice, nothing else moved.
    after = Scrape();
    const auto moved = [&](const std::string& name, const std::map<std::string, std::string>& l) {
        return after.Value(name, l) - before.Value(name, l);
    };
    EXPECT_EQ(moved("msgrelay_route_submitted_total", route), kSent);
    EXPECT_EQ(moved("msgrelay_messages_submitted_total", {}), kSent);
    EXPECT_EQ(moved("msgrelay_messages_sent_total", {}), kSent);
    EXPECT_EQ(moved("msgrelay_route_submitted_total", broken), 0);
    EXPECT_EQ(moved("msgrelay_route_failed_total", route), 0);
    EXPECT_EQ(moved("msgrelay_messages_failed_total", {}), 0);
    EXPECT_EQ(after.Value("msgrelay_route_queued_messages", route), 0);
    EXPECT_EQ(after.Value("msgrelay_queue_messages", {{"queue", "outbound"}}), 0);
    // Three accepted submissions and the scrapes before this one, each answered 200.
    const double scrapes = moved("msgrelay_http_responses_total", {{"class", "2xx"}}) - kSent;
    EXPECT_GE(scrapes, 1);
    EXPECT_EQ(moved("msgrelay_http_responses_total", {{"class", "5xx"}}), 0);

    // A message for the route that is down waits in its queue.
    ASSERT_TRUE(Submit("447700900299", kBrokenRoute));
    ASSERT_TRUE(
        WaitFor([&] { return Scrape().Value("msgrelay_route_queued_messages", broken) == 1; }));
    EXPECT_EQ(Scrape().Value("msgrelay_queue_messages", {{"queue", "outbound"}}), 1);

    // Without the scraper's address, the figures need an administrator.
    EXPECT_EQ(Curl({"-o", "/dev/null", "-w", "%{http_code}", Url("/metrics")}).out, "401");
    EXPECT_EQ(
        Curl({"-o", "/dev/null", "-w", "%{http_code}", "-u", "admin:pw", Url("/metrics")}).out,
        "200");
}

// The SMPP server's clients: listed by the document while they are bound (by the marker each
// bound connection holds) and counted by the figures; gone once the client has left.
TEST_F(AdminStatusTest, BoundSmppClientsAreListedAndCounted) {
    EXPECT_NE(DocumentFacts().find("clients|0\n"), std::string::npos);
    ASSERT_EQ(
        RunMsgrelay(home_.Path(), {"user", "add", "Nina", "--smpp"}, {}, "secret\n").exitStatus, 0);
    {
        NodePeer esme(MSGRELAY_ESME_PEER,
                      {"--port", std::to_string(smppPort_), "--system-id", "nina"});
        ASSERT_TRUE(esme.WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transceiver_resp"); }, 20s))
            << Diagnostics();
        ASSERT_TRUE(WaitFor([&] {
            return Scrape().Value("msgrelay_smpp_server_clients_bound") == 1;
        })) << Diagnostics();
        const std::string facts = DocumentFacts();
        EXPECT_NE(facts.find("clients|1\nclient|Nina|T|127.0.0.1\n"), std::string::npos) << facts;
    }
    EXPECT_TRUE(WaitFor([&] { return Scrape().Value("msgrelay_smpp_server_clients_bound") == 0; }))
        << Diagnostics();
    EXPECT_NE(DocumentFacts().find("clients|0\n"), std::string::npos);
}

}  // namespace
}  // namespace msgrelay::testing
