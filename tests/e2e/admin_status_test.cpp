// The status document and the monitoring figures of a running gateway whose messages pass to a
// node-smpp SMSC, read as their consumers read them: the document with a real XML parser
// (python3's xml.etree) and compared with `msgrelay status` on the same data directory, the
// figures with the exposition format's rules (a strict parser below) and by Debian's prometheus
// itself (started by the test on loopback) before and after messages, which must move the
// counters by exactly the messages sent; and the receipt-time histogram moved by one receipt
// that came back from the SMSC, into the bucket of its time.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "e2e/route_fixture.h"
#include "store/receipt_times.h"

extern char** environ;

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

// Each histogram series: its buckets in rising order of le, never falling, the last "+Inf"
// and equal to its _count.
void CheckHistograms(Exposition& out) {
    for (const auto& [family, type] : out.types) {
        if (type != "histogram") {
            continue;
        }
        std::map<std::map<std::string, std::string>, std::vector<const Series*>> buckets;
        std::map<std::map<std::string, std::string>, double> counts;
        for (const Series& s : out.series) {
            std::map<std::string, std::string> labels = s.labels;
            if (s.name == family + "_bucket") {
                labels.erase("le");
                buckets[labels].push_back(&s);
            } else if (s.name == family + "_count") {
                counts[labels] = s.value;
            }
        }
        for (const auto& [labels, series] : buckets) {
            double le = -INFINITY;
            double value = 0;
            for (const Series* bucket : series) {
                const std::string& text = bucket->labels.at("le");
                const double bound = text == "+Inf" ? INFINITY : std::strtod(text.c_str(), nullptr);
                if (bound <= le || bucket->value < value) {
                    out.errors.push_back(family +
                                         ": buckets out of order or falling at le=" + text);
                }
                le = bound;
                value = bucket->value;
            }
            if (le != INFINITY || !counts.count(labels) || counts.at(labels) != value) {
                out.errors.push_back(family + ": no +Inf bucket equal to _count");
            }
        }
    }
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
        // A histogram's samples belong to the family without their _bucket, _sum or _count.
        std::string family = s.name;
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string base = s.name.substr(0, s.name.size() - std::strlen(suffix));
            if (s.name.ends_with(suffix) && out.types.count(base) &&
                out.types.at(base) == "histogram") {
                family = base;
                if (std::string(suffix) == "_bucket" && !s.labels.count("le")) {
                    fail("a bucket without le");
                }
            }
        }
        if (out.types.count(family) && out.types.at(family) == "histogram" && family == s.name) {
            fail("a histogram sample without _bucket, _sum or _count");
        }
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
    CheckHistograms(out);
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

// ---- Debian's prometheus, and what its query API answers -----------------------------

// Prints each series of a query answer as "label=value" pairs (sorted by label, separated by
// "\x1f") then "\x1f" and the sample's value, one series a line; "error <text>" when the query
// failed.
constexpr char kFlattenQuery[] = R"(
import json, sys
answer = json.load(sys.stdin)
if answer.get("status") != "success":
    print("error", answer.get("error"))
    sys.exit(0)
for series in answer["data"]["result"]:
    labels = "\x1f".join("%s=%s" % (k, v) for k, v in sorted(series["metric"].items()))
    print(labels + "\x1f" + series["value"][1])
)";

struct Sample {
    std::map<std::string, std::string> labels;
    double value = 0;
};

// Debian's prometheus with a data directory and a configuration of its own (scraping the
// gateway at `targetPort` every second as the administrator), listening on a free loopback port;
// stopped (SIGTERM, then SIGKILL) when the test ends.
class Prometheus {
public:
    Prometheus(const std::string& directory, unsigned targetPort) : port_(FreeLoopbackPort()) {
        const std::string config = directory + "prometheus.yml";
        std::ofstream(config) << "global:\n"
                                 "  scrape_interval: 1s\n"
                                 "  scrape_timeout: 1s\n"
                                 "scrape_configs:\n"
                                 "  - job_name: msgrelay\n"
                                 "    basic_auth: {username: admin, password: pw}\n"
                                 "    static_configs:\n"
                                 "      - targets: ['127.0.0.1:"
                              << targetPort << "']\n";
        const std::vector<std::string> args = {
            "/usr/bin/prometheus",
            "--config.file=" + config,
            "--storage.tsdb.path=" + directory + "tsdb",
            "--web.listen-address=127.0.0.1:" + std::to_string(port_),
            "--log.level=warn",
        };
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO,
                                         (directory + "prometheus.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        log_ = directory + "prometheus.log";
        if (spawned != 0) {
            ADD_FAILURE() << "prometheus could not be started: " << strerror(spawned)
                          << " (scripts/packages.sh installs it)";
            pid_ = -1;
        }
    }
    ~Prometheus() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    Prometheus(const Prometheus&) = delete;
    Prometheus& operator=(const Prometheus&) = delete;

    bool Started() const { return pid_ > 0; }
    std::string Log() const { return ReadFile(log_).value_or(""); }

    // The series of the instant query `query`; `error` gets what went wrong, if anything.
    std::vector<Sample> Query(const std::string& query, std::string* error = nullptr) const {
        CliRun curl;
        curl.binary = "/usr/bin/curl";
        curl.args = {"-s",
                     "--max-time",
                     "10",
                     "--get",
                     "--data-urlencode",
                     "query=" + query,
                     "http://127.0.0.1:" + std::to_string(port_) + "/api/v1/query"};
        const CliResult answer = RunCli(curl);
        CliRun flatten;
        flatten.binary = "/usr/bin/python3";
        flatten.args = {"-c", kFlattenQuery};
        flatten.input = answer.out;
        const CliResult flat = RunCli(flatten);
        std::vector<Sample> samples;
        if (answer.exitStatus != 0 || flat.exitStatus != 0 || flat.out.starts_with("error")) {
            if (error) {
                *error = answer.out + flat.out + flat.err;
            }
            return samples;
        }
        std::istringstream lines(flat.out);
        std::string line;
        while (std::getline(lines, line)) {
            Sample sample;
            std::istringstream fields(line);
            std::string field;
            while (std::getline(fields, field, '\x1f')) {
                const size_t equals = field.find('=');
                if (equals == std::string::npos) {
                    sample.value = std::stod(field);
                } else {
                    sample.labels[field.substr(0, equals)] = field.substr(equals + 1);
                }
            }
            samples.push_back(std::move(sample));
        }
        return samples;
    }

    // The value of the one series `query` answers with; NaN for none or several.
    double Value(const std::string& query) const {
        const std::vector<Sample> samples = Query(query);
        return samples.size() == 1 ? samples[0].value : NAN;
    }

private:
    pid_t pid_ = -1;
    unsigned port_;
    std::string log_;
};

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

// Debian's prometheus scrapes the figures (as the administrator, with basic_auth, every second)
// and its query API gives back every route's series under its route id and its RouteName
// (markup and quotes, as the labels' escaping must carry them), the link state of the working
// and the failing route, and the submitted and sent totals moving by exactly the messages that
// passed.
TEST_F(AdminStatusTest, PrometheusScrapesTheRoutesAndSeesTheFiguresMove) {
    std::filesystem::create_directories(home_ / "prometheus/");
    const Prometheus prometheus(home_ / "prometheus/", port_);
    ASSERT_TRUE(prometheus.Started());
    const auto selector = [](const std::string& name, const std::string& route) {
        return name + "{job=\"msgrelay\",route=\"" + route + "\"}";
    };
    // Scraped, and the scrape was read whole: "up" is prometheus's own verdict on the target.
    ASSERT_TRUE(WaitFor([&] { return prometheus.Value("up{job=\"msgrelay\"}") == 1; }, 60s))
        << prometheus.Log() << Diagnostics();
    ASSERT_TRUE(WaitFor(
        [&] {
            return prometheus.Value(selector("msgrelay_route_up", kBrokenRoute)) == 0 &&
                   prometheus.Value(selector("msgrelay_route_up", route_)) == 1;
        },
        30s))
        << prometheus.Log();

    // Both routes, each under its route id and its RouteName as written.
    std::string error;
    const std::vector<Sample> up = prometheus.Query("msgrelay_route_up", &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(up.size(), 2u);
    std::map<std::string, const Sample*> byRoute;
    for (const Sample& sample : up) {
        byRoute[sample.labels.at("route")] = &sample;
        EXPECT_EQ(sample.labels.at("job"), "msgrelay");
        EXPECT_EQ(sample.labels.at("instance"), "127.0.0.1:" + std::to_string(port_));
    }
    ASSERT_EQ(byRoute.count(route_), 1u);
    ASSERT_EQ(byRoute.count(kBrokenRoute), 1u);
    EXPECT_EQ(byRoute[route_]->labels.at("name"), kRouteName);
    EXPECT_EQ(byRoute[route_]->value, 1);
    EXPECT_EQ(byRoute[kBrokenRoute]->value, 0);
    // The label set of a route: its id, its name (the id when it has none), job and instance.
    EXPECT_EQ(byRoute[kBrokenRoute]->labels.size(), 5u) << "__name__, route, name, job, instance";
    // The receipt-time histogram is taken whole: every bucket of both routes.
    EXPECT_EQ(prometheus.Query("msgrelay_route_receipt_seconds_bucket").size(),
              2 * (std::size(kReceiptTimeBounds) + 1));

    // Three messages pass: the route's and the gateway's totals move by exactly three.
    const std::string submitted = selector("msgrelay_route_submitted_total", route_);
    const double before = prometheus.Value(submitted);
    const double sentBefore = prometheus.Value("msgrelay_messages_sent_total");
    ASSERT_FALSE(std::isnan(before));
    ASSERT_FALSE(std::isnan(sentBefore));
    constexpr int kSent = 3;
    for (int i = 0; i < kSent; ++i) {
        ASSERT_TRUE(Submit("44770090070" + std::to_string(i), route_));
    }
    ASSERT_EQ(PdusSeen(*smsc_, "submit_sm", kSent).size(), static_cast<size_t>(kSent))
        << Diagnostics();
    EXPECT_TRUE(WaitFor(
        [&] {
            return prometheus.Value(submitted) == before + kSent &&
                   prometheus.Value("msgrelay_messages_sent_total") == sentBefore + kSent;
        },
        30s))
        << prometheus.Value(submitted) << " " << prometheus.Value("msgrelay_messages_sent_total");
    // Nothing moved on the route that is down, and prometheus saw no reset of a counter.
    EXPECT_EQ(prometheus.Value("increase(" +
                               selector("msgrelay_route_submitted_total", kBrokenRoute) + "[1m])"),
              0);
    EXPECT_EQ(prometheus.Value("resets(" + submitted + "[5m])"), 0);
}

// How long receipts take: the node-smpp SMSC sends each receipt 1.5 s after accepting the
// message, and the route's receipt-time histogram counts it once, in the bucket up to 2 s, with
// a sum near 1.5 s; the count stays at one once the receipt has been dealt with, and after the
// gateway is killed (kill -9) and started again.
class AdminReceiptTimesTest : public RouteFixture {
protected:
    void SetUp() override {
        smsc_ = std::make_unique<NodePeer>(
            MSGRELAY_SMSC_PEER, std::vector<std::string>{"--receipt", "--receipt-after", "1500"});
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        port_ = FreeLoopbackPort();
        WriteIni({route_}, SmppRouteSection(route_),
                 "ReceiveSMS=Yes\r\nIPAddress=127.0.0.1\r\nWebPort=" + std::to_string(port_) +
                     "\r\nMetricsIPAddressList=127.0.0.5\r\n");
        Start();
    }
    void Start() {
        StartGateway();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(port_)))
            << Diagnostics();
    }
    Exposition Scrape() const {
        CliRun run;
        run.binary = "/usr/bin/curl";
        run.args = {"-s",        "--max-time",
                    "30",        "--interface",
                    "127.0.0.5", "http://127.0.0.1:" + std::to_string(port_) + "/metrics"};
        const CliResult got = RunCli(run);
        Exposition figures = ParseExposition(got.out);
        EXPECT_TRUE(figures.errors.empty()) << ::testing::PrintToString(figures.errors) << got.out;
        return figures;
    }
    double Receipts(const Exposition& figures, const std::string& suffix = "_count",
                    const std::string& le = "") const {
        std::map<std::string, std::string> labels = {{"route", route_}};
        if (!le.empty()) {
            labels["le"] = le;
        }
        return figures.Value("msgrelay_route_receipt_seconds" + suffix, labels);
    }

    std::unique_ptr<NodePeer> smsc_;
    std::string route_;
    unsigned port_ = 0;
};

TEST_F(AdminReceiptTimesTest, AReceiptIsCountedOnceInTheBucketOfItsTimeAndSurvivesAKill) {
    const Exposition before = Scrape();
    EXPECT_EQ(before.types.at("msgrelay_route_receipt_seconds"), "histogram");
    EXPECT_EQ(Receipts(before), 0);
    EXPECT_EQ(Receipts(before, "_bucket", "+Inf"), 0);
    EXPECT_EQ(Receipts(before, "_sum"), 0);

    Queue("M0000901.req",
          "[SMS]\r\nPhoneNumber=447700900901\r\nSender=12345\r\nData=receipt please\r\n"
          "ReceiptRequested=Yes\r\n");
    Exposition after;
    ASSERT_TRUE(WaitFor(
        [&] {
            after = Scrape();
            return Receipts(after) == 1;
        },
        30s))
        << Diagnostics();
    // Matched to the message, as the inbound log records it.
    EXPECT_NE(ReadAll(home_.Path(), "SMSIN-*.LOG").find("SMSCReceiptMsgIdOrig="),
              std::string::npos);
    const auto check = [&](const Exposition& figures) {
        EXPECT_EQ(Receipts(figures), 1);
        EXPECT_EQ(Receipts(figures, "_bucket", "1"), 0);
        EXPECT_EQ(Receipts(figures, "_bucket", "2"), 1);
        EXPECT_EQ(Receipts(figures, "_bucket", "86400"), 1);
        EXPECT_EQ(Receipts(figures, "_bucket", "+Inf"), 1);
        EXPECT_GE(Receipts(figures, "_sum"), 1.4);
        EXPECT_LE(Receipts(figures, "_sum"), 2.0);
    };
    check(after);

    // Once the receipt has been dealt with (nothing of it left waiting), still one.
    ASSERT_TRUE(WaitFor(
        [&] {
            return platform::ListDirectory(home_ / "SMS-IN/", "*.r*").empty() &&
                   Scrape().Value("msgrelay_queue_messages", {{"queue", "receipts"}}) == 0;
        },
        30s))
        << Diagnostics();
    check(Scrape());

    // kill -9 and a new start: the count is in its file already.
    gateway_->Signal(SIGKILL);
    const auto status = gateway_->WaitExit();
    ASSERT_TRUE(status && WIFSIGNALED(*status)) << Diagnostics();
    Start();
    check(Scrape());
}

}  // namespace
}  // namespace msgrelay::testing
