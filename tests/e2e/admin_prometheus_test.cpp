// The monitoring figures as Debian's prometheus reads them: the test starts prometheus on
// loopback with a scrape configuration of its own pointing at the gateway's "/metrics" (scraped
// every second from the address the figures admit without credentials), waits for a scrape, and
// asks prometheus's query API what it stored: every route's series under its route id and its
// RouteName (markup, quotes and all, as the labels' escaping must carry them), the link state of
// a working and of a failing route, and the submitted and sent totals moving by exactly the
// messages that passed to a node-smpp SMSC.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e/route_fixture.h"

extern char** environ;

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

const std::string kBrokenRoute = "SMPP - no<script>&x.invalid:2775";
const std::string kRouteName = "Main <hub> & \"co\" \\ x";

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

// Debian's prometheus with a data directory and a configuration of its own, listening on a free
// loopback port; stopped (SIGTERM, then SIGKILL) when the test ends.
class Prometheus {
public:
    Prometheus(const std::string& directory, unsigned targetPort) : port_(FreeLoopbackPort()) {
        const std::string config = directory + "prometheus.yml";
        std::ofstream(config) << "global:\n"
                                 "  scrape_interval: 1s\n"
                                 "  scrape_timeout: 1s\n"
                                 "scrape_configs:\n"
                                 "  - job_name: msgrelay\n"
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

class AdminPrometheusTest : public RouteFixture {
protected:
    void SetUp() override {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{});
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        port_ = FreeLoopbackPort();
        WriteIni({route_, kBrokenRoute},
                 SmppRouteSection(route_, "RouteName=" + kRouteName + "\r\n") +
                     SmppRouteSection(kBrokenRoute),
                 "IPAddress=127.0.0.1\r\nWebPort=" + std::to_string(port_) +
                     "\r\nMetricsIPAddressList=127.0.0.1\r\n");
        StartGateway();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(port_)))
            << Diagnostics();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
        std::filesystem::create_directories(home_ / "prometheus/");
        prometheus_ = std::make_unique<Prometheus>(home_ / "prometheus/", port_);
        ASSERT_TRUE(prometheus_->Started());
    }
    void TearDown() override {
        prometheus_.reset();
        RouteFixture::TearDown();
    }
    bool Submit(const std::string& recipient) {
        const CliResult sent = RunMsgrelay(
            home_.Path(), {"send", "--to", recipient, "--text", "hello", "--route", route_},
            gateway_->InstanceName());
        return sent.exitStatus == 0;
    }
    std::string Selector(const std::string& name, const std::string& route) const {
        return name + "{job=\"msgrelay\",route=\"" + route + "\"}";
    }

    std::unique_ptr<NodePeer> smsc_;
    std::unique_ptr<Prometheus> prometheus_;
    std::string route_;
    unsigned port_ = 0;
};

TEST_F(AdminPrometheusTest, PrometheusScrapesTheRoutesAndSeesTheFiguresMove) {
    // Scraped, and the scrape was read whole: "up" is prometheus's own verdict on the target.
    ASSERT_TRUE(WaitFor([&] { return prometheus_->Value("up{job=\"msgrelay\"}") == 1; }, 60s))
        << prometheus_->Log() << Diagnostics();
    ASSERT_TRUE(WaitFor(
        [&] {
            return prometheus_->Value(Selector("msgrelay_route_up", kBrokenRoute)) == 0 &&
                   prometheus_->Value(Selector("msgrelay_route_up", route_)) == 1;
        },
        30s))
        << prometheus_->Log();

    // Both routes, each under its route id and its RouteName as written.
    std::string error;
    const std::vector<Sample> up = prometheus_->Query("msgrelay_route_up", &error);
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

    // Three messages pass: the route's and the gateway's totals move by exactly three.
    const std::string submitted = Selector("msgrelay_route_submitted_total", route_);
    const double before = prometheus_->Value(submitted);
    const double sentBefore = prometheus_->Value("msgrelay_messages_sent_total");
    ASSERT_FALSE(std::isnan(before));
    ASSERT_FALSE(std::isnan(sentBefore));
    constexpr int kSent = 3;
    for (int i = 0; i < kSent; ++i) {
        ASSERT_TRUE(Submit("44770090070" + std::to_string(i)));
    }
    ASSERT_EQ(PdusSeen(*smsc_, "submit_sm", kSent).size(), static_cast<size_t>(kSent))
        << Diagnostics();
    EXPECT_TRUE(WaitFor(
        [&] {
            return prometheus_->Value(submitted) == before + kSent &&
                   prometheus_->Value("msgrelay_messages_sent_total") == sentBefore + kSent;
        },
        30s))
        << prometheus_->Value(submitted) << " "
        << prometheus_->Value("msgrelay_messages_sent_total");
    // Nothing moved on the route that is down, and prometheus saw no reset of a counter.
    EXPECT_EQ(prometheus_->Value(
                  "increase(" + Selector("msgrelay_route_submitted_total", kBrokenRoute) + "[1m])"),
              0);
    EXPECT_EQ(prometheus_->Value("resets(" + submitted + "[5m])"), 0);
}

}  // namespace
}  // namespace msgrelay::testing
