/*
 * Runs a kill -9 soak against the gateway process. It fills a queue directory with request files
 * and starts the gateway, and each time the SMSC peer has printed the next equal share of
 * submissions it kills the gateway with SIGKILL and restarts it at once. Each kill is tied to the
 * SMSC output line where the killed transmitter session closed, and those line indexes split the
 * output into runs. Once the queue is empty and no writer temporaries remain, the gateway is
 * stopped with SIGTERM. Analyse then counts lost and repeated submissions per run, and CountedSent
 * sums the gateway's own sent counters.
 */
#include "e2e/kill_soak.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "e2e/gateway_process.h"
#include "platform/files.h"
#include "support/node_peer.h"
#include "support/test_support.h"

namespace msgrelay::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Analyse counts only submit_sm whose short_message starts with this prefix, so unrelated
// submissions never touch the figures.
constexpr std::string_view kTextPrefix = "soak-";

// Zero-padded to seven digits, e.g. i=42 gives "soak-0000042". Analyse uses this exact text to
// match submissions back to queued messages.
std::string MessageText(size_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "soak-%07zu", i);
    return text;
}

// Queues message `i` as the submission side does: written hidden, renamed into place.
void QueueMessage(const std::string& queue, size_t i) {
    // The name is in hex and the recipient in decimal, e.g. i=255 gives "K000000FF.req" to
    // 447700000255. Writing under a dot-prefixed name and then renaming keeps a half-written
    // request out of the queue's view.
    char name[32];
    std::snprintf(name, sizeof name, "K%08zX.req", i);
    char recipient[32];
    std::snprintf(recipient, sizeof recipient, "4477%08zu", i);
    WriteFile(queue + "." + name, "[SMS]\r\nPhoneNumber=" + std::string(recipient) +
                                      "\r\nData=" + MessageText(i) + "\r\n");
    std::filesystem::rename(queue + "." + name, queue + name);
}

bool IsSubmitLine(const std::string& line) {
    return line.find("\"pdu\":\"submit_sm\"") != std::string::npos;
}

// Only a close of a bind_transmitter session marks where a killed run's submissions end; other
// session closes are ignored.
bool IsTransmitterClosed(const std::string& line) {
    return line.find("\"event\":\"closed\"") != std::string::npos &&
           line.find("\"bind\":\"bind_transmitter\"") != std::string::npos;
}

// Counts the submissions the SMSC has printed, reading only the lines not read before.
class SubmitCounter {
public:
    explicit SubmitCounter(const NodePeer& smsc) : smsc_(smsc) {}
    // read_ holds how many lines were already consumed, so each call scans only new lines and
    // returns the running total.
    size_t Update() {
        for (const std::string& line : smsc_.LinesFrom(read_)) {
            ++read_;
            submits_ += IsSubmitLine(line) ? 1 : 0;
        }
        return submits_;
    }

private:
    const NodePeer& smsc_;
    size_t read_ = 0;
    size_t submits_ = 0;
};

// The line index just past the close of the transmitter session killed after line `from`.
std::optional<size_t> WaitForTransmitterClose(const NodePeer& smsc, size_t from,
                                              Clock::time_point deadline) {
    // Polls every 2 ms until the deadline. It returns the index one past the close line, so that
    // index is the first line of the next run.
    size_t index = from;
    while (Clock::now() < deadline) {
        for (const std::string& line : smsc.LinesFrom(index)) {
            ++index;
            if (IsTransmitterClosed(line)) {
                return index;
            }
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// Looks at the queue's top level and one level of subdirectories; entries are returned relative to
// the queue.
std::vector<std::string> QueueFilesLeft(const std::string& queue) {
    std::vector<std::string> left = platform::ListDirectory(queue, "*.REQ");
    for (const std::string& dir :
         platform::ListDirectory(queue, "*", platform::EntryKind::kDirectories)) {
        for (const std::string& name : platform::ListDirectory(queue + dir + "/", "*.REQ")) {
            left.push_back(dir + "/" + name);
        }
    }
    return left;
}

std::vector<std::string> WriterTempsUnder(const std::string& home) {
    std::vector<std::string> found;
    std::error_code error;
    // An iteration error ends the walk quietly, and unreadable directories are skipped.
    for (auto it = std::filesystem::recursive_directory_iterator(
             home, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (platform::IsWriterTempName(it->path().filename().string())) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// A timed-out wait (no status) or a normal exit both count as not killed.
bool KilledBySigkill(const std::optional<int>& status) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
}

// Splits the SMSC's lines into runs at `boundaries` and counts per message.
void Analyse(const std::vector<std::string>& lines, const std::vector<size_t>& boundaries,
             size_t messages, SoakResult* result) {
    std::map<std::string, std::vector<size_t>> runsOf;  // message text -> run of each submission
    // There are kills+1 runs, numbered 0 to kills.
    result->submittedPerRun.assign(boundaries.size() + 1, 0);
    size_t run = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        while (run < boundaries.size() && i >= boundaries[run]) {
            ++run;
        }
        if (!IsSubmitLine(lines[i])) {
            continue;
        }
        const auto fields = ParseFlatJson(lines[i]);
        if (!fields) {
            continue;
        }
        const auto text = fields->find("short_message");
        if (text == fields->end() || text->second.rfind(kTextPrefix, 0) != 0) {
            continue;
        }
        ++result->submissions;
        ++result->submittedPerRun[run];
        runsOf[text->second].push_back(run);
    }
    result->duplicatesPerKill.assign(boundaries.size(), 0);
    for (size_t i = 0; i < messages; ++i) {
        const auto found = runsOf.find(MessageText(i));
        if (found == runsOf.end()) {
            ++result->lost;
            continue;
        }
        const std::vector<size_t>& runs = found->second;
        // Runs are recorded in line order, so they never decrease. For runs {0,1}, duplicated and
        // duplicatesPerKill[0] each rise by one; for {1,1}, the repeat falls in one run and counts
        // as duplicatedWithinARun.
        for (size_t j = 1; j < runs.size(); ++j) {
            ++result->duplicated;
            // Sent again by the run after the one that sent it last: that run's kill is why.
            if (runs[j] == runs[j - 1]) {
                ++result->duplicatedWithinARun;
            } else {
                ++result->duplicatesPerKill[runs[j - 1]];
            }
        }
    }
}

// The total of every SMSSENT counter file in `stats` (little-endian 32-bit day slots).
uint64_t CountedSent(const std::string& stats) {
    uint64_t total = 0;
    for (const std::string& name : platform::ListDirectory(stats, "SMSSENT-*.CTR")) {
        const std::string bytes = ReadFile(stats + name).value_or("");
        // A tail shorter than four bytes is ignored. The bytes 10 01 00 00 (hex) add 272.
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const auto byte = [&](size_t k) {
                return uint64_t{static_cast<unsigned char>(bytes[i + k])};
            };
            total += byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        }
    }
    return total;
}

}  // namespace

SoakResult RunKillSoak(const SoakOptions& options) {
    SoakResult result;
    const auto started = Clock::now();
    const auto deadline = started + options.timeout;
    // Records the reason and the elapsed time and returns a copy whose finished is still false.
    const auto fail = [&](std::string why) {
        result.failure = std::move(why);
        result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        return result;
    };

    TempDir home;
    NodePeer smsc(options.smscPeer, {});
    // A port of 0 is taken to mean the peer did not start.
    if (smsc.Port() == 0) {
        return fail("the SMSC did not start");
    }
    const std::string route = "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
    WriteFile(home / "SMSGW.INI",
              "[SMSGW]\r\nInitRetryDelay=1\r\nModem1=" + route + "\r\n[" + route +
                  "]\r\nUserName=msgrelay\r\nPassword=secret\r\nWindowSize=" +
                  std::to_string(options.windowSize) + "\r\n");
    const std::string queue = home / "Q/";
    platform::CreateDirectories(queue);
    // Everything is queued before the first start, so the first run begins with a full queue.
    for (size_t i = 0; i < options.messages; ++i) {
        QueueMessage(queue, i);
    }
    result.queued = options.messages;

    GatewayProcess gateway(home.Path());
    gateway.Start();
    SubmitCounter counter(smsc);
    std::vector<size_t> boundaries;
    for (unsigned kill = 1; kill <= options.kills; ++kill) {
        // Spreads kills evenly over the messages: 3000 messages with 3 kills give targets 750,
        // 1500 and 2250.
        const size_t target = kill * options.messages / (options.kills + 1);
        while (counter.Update() < target) {
            if (Clock::now() > deadline) {
                return fail("run " + std::to_string(kill) + " never reached " +
                            std::to_string(target) + " submissions:\n" + gateway.Output());
            }
            std::this_thread::sleep_for(1ms);
        }
        // The line count is taken before the signal, so the search for the close begins no later
        // than the kill.
        const size_t linesBefore = smsc.LineCount();
        gateway.Signal(SIGKILL);
        const std::optional<int> status = gateway.WaitExit(10s);
        if (!KilledBySigkill(status)) {
            return fail("run " + std::to_string(kill) + " had ended before its kill:\n" +
                        gateway.Output());
        }
        const std::optional<size_t> end = WaitForTransmitterClose(smsc, linesBefore, deadline);
        if (!end) {
            return fail("the SMSC never saw the killed run's transmitter close");
        }
        boundaries.push_back(*end);
        if (options.progress) {
            std::fprintf(stderr, "kill %u after %zu submissions\n", kill, counter.Update());
        }
        // The restart is immediate, so the next run must clean up after the kill it follows.
        gateway.Start();
    }
    // The last run drains the queue and cleans up after the kills.
    std::vector<std::string> left;
    // On timeout the loop breaks, and `left` keeps the last listing, which is reported as
    // leftovers.
    while (!(left = QueueFilesLeft(queue)).empty() || !WriterTempsUnder(home.Path()).empty()) {
        if (Clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Submissions whose lines are still on their way from the SMSC.
    WaitFor([&] { return counter.Update() >= options.messages; }, 10s);
    gateway.Signal(SIGTERM);
    const std::optional<int> status = gateway.WaitExit(30s);
    // -1 stands for a gateway that did not exit within 30 s.
    result.lastExitStatus = status.value_or(-1);
    result.leftovers = left;
    for (const std::string& temp : WriterTempsUnder(home.Path())) {
        result.leftovers.push_back(temp);
    }
    // Analysis runs after the stop, so every SMSC line is already present.
    Analyse(smsc.Lines(), boundaries, options.messages, &result);
    result.countedSent = CountedSent(home / "STATS/");
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.finished = true;
    return result;
}

void PrintSoakResult(const SoakOptions& options, const SoakResult& result, std::FILE* out) {
    std::fprintf(out, "kill -9 soak: %zu messages, %u kills, WindowSize %u, %.1f s\n",
                 options.messages, options.kills, options.windowSize, result.seconds);
    if (!result.finished) {
        std::fprintf(out, "  did not finish: %s\n", result.failure.c_str());
        return;
    }
    std::fprintf(out, "  submissions %zu, lost %zu, duplicated %zu (within one run %zu)\n",
                 result.submissions, result.lost, result.duplicated, result.duplicatedWithinARun);
    // duplicatesPerKill has one entry fewer than submittedPerRun, so the last run's count is
    // printed separately below. That count is present whenever finished is set.
    for (size_t i = 0; i < result.duplicatesPerKill.size(); ++i) {
        std::fprintf(out, "  kill %2zu: run submitted %zu, sent again after the kill %zu\n", i + 1,
                     result.submittedPerRun[i], result.duplicatesPerKill[i]);
    }
    std::fprintf(out, "  counted as sent %llu (the SMSC received %zu submissions)\n",
                 static_cast<unsigned long long>(result.countedSent), result.submissions);
    std::fprintf(out, "  last run submitted %zu, stopped with status %d\n",
                 result.submittedPerRun.back(), result.lastExitStatus);
    std::fprintf(out, "  left behind: %zu file(s)\n", result.leftovers.size());
    for (const std::string& path : result.leftovers) {
        std::fprintf(out, "    %s\n", path.c_str());
    }
}

}  // namespace msgrelay::testing
