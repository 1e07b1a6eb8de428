// The AT engine against the simulated modem: on a pty pair for the serial path (exclusive open,
// speed negotiation, DTR drop) and on TCP with a telnet login for IP modems; chunked writes and
// the collecting reader; secrets kept out of the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modem/at_engine.h"
#include "modem_simulator.h"
#include "support/test_support.h"

namespace msgrelay::modem {
namespace {

using testing::IpLogin;
using testing::ModemSimulator;
using testing::SimulatorFaults;

// Everything the engine logs, for the checks on what must never appear.
class LogSink {
public:
    ModemLog Log() {
        // The callback captures this. Each test declares the sink before the engine, so the sink
        // outlives every engine that holds the callback.
        return [this](std::string_view source, std::string_view text) {
            // The same mutex guards all_ here and in All(), so a read never sees a half-done
            // append.
            std::lock_guard<std::mutex> lock(mutex_);
            all_ += std::string(source) + ": " + std::string(text) + "\n";
        };
    }
    std::string All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return all_;
    }

private:
    // The mutex is mutable so that the const All() can lock it.
    mutable std::mutex mutex_;
    std::string all_;
};

// Waits in the engine are in its "seconds"; 40 ms each keeps the ladders short.
AtSettings Fast() {
    AtSettings settings;
    // A wait of n engine seconds lasts n × 40 ms, so a 5-second command timeout is 200 ms.
    settings.msPerSecond = 40;
    return settings;
}

// Returns nullptr when the port won't open, after recording the failure; callers then stop on
// ASSERT_NE.
std::unique_ptr<AtEngine> OpenEngine(const ModemSimulator& sim, LogSink& sink,
                                     AtSettings settings = Fast()) {
    std::string error;
    std::unique_ptr<ModemPort> port = OpenSerialPort(sim.SlavePath(), &error);
    EXPECT_NE(port, nullptr) << error;
    if (!port) {
        return nullptr;
    }
    return std::make_unique<AtEngine>(std::move(port), settings, sink.Log());
}

TEST(SerialPortTest, ADeviceIsOpenedOnceWhateverItsName) {
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty();
    ASSERT_NE(sim, nullptr);
    std::string error;
    std::unique_ptr<ModemPort> first = OpenSerialPort(sim->SlavePath(), &error);
    ASSERT_NE(first, nullptr) << error;

    // The first port is still held, so a second open of the same path is refused with the message
    // below.
    std::unique_ptr<ModemPort> second = OpenSerialPort(sim->SlavePath(), &error);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, "Unable to open device " + sim->SlavePath() +
                         ", this device is already open by another application");

    // A stable link name (as under /dev/serial/by-id) reaches the same device and the same lock.
    msgrelay::testing::TempDir dir;
    const std::string link = dir / "usb-Sim_Modem-if00";
    ASSERT_EQ(symlink(sim->SlavePath().c_str(), link.c_str()), 0);
    EXPECT_EQ(OpenSerialPort(link, &error), nullptr);
    EXPECT_NE(error.find("already open by another application"), std::string::npos);

    // Closing the first port releases the device, so opening it through the link then succeeds.
    first.reset();
    EXPECT_NE(OpenSerialPort(link, &error), nullptr) << error;
    EXPECT_EQ(OpenSerialPort(dir / "missing", &error), nullptr);
    // find returning 0 means the error starts with this prefix, followed by the system's own error
    // text.
    EXPECT_EQ(error.find("Unable to open device " + (dir / "missing") + ", error "), 0u);
}

TEST(AtEngineTest, AModemAnsweringOnlyAt2400IsFoundThereAfterTheFasterSpeeds) {
    SimulatorFaults faults;
    faults.onlySpeed = 2400;
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty(faults);
    LogSink sink;
    std::unique_ptr<AtEngine> engine = OpenEngine(*sim, sink);
    ASSERT_NE(engine, nullptr);
    // Speeds are tried from 115200 downwards, through 57600, 38400, 19200 and 9600, before 2400.
    // The log names only the speed that answered.
    EXPECT_EQ(engine->NegotiateSpeed(), 2400u);
    EXPECT_NE(sink.All().find("Initialised modem at 2400 bps"), std::string::npos);
    for (const unsigned failed : {115200, 57600, 38400, 19200, 9600}) {
        EXPECT_EQ(sink.All().find("Initialised modem at " + std::to_string(failed)),
                  std::string::npos);
    }
    // After negotiation the port stays at 2400, so ordinary commands go through.
    EXPECT_EQ(engine->Command("AT\r", 1).state, AnswerState::kOk);
}

TEST(AtEngineTest, ASilentModemRecoversAfterDtrDrops) {
    SimulatorFaults faults;
    faults.silentUntilDtrDrop = true;
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty(faults);
    LogSink sink;
    std::unique_ptr<AtEngine> engine = OpenEngine(*sim, sink);
    ASSERT_NE(engine, nullptr);
    // The simulator ignores everything until DTR drops. ModemTest succeeding and HungUp() both
    // show that the drop happened.
    EXPECT_TRUE(engine->ModemTest("/dev/ttyUSB0", true));
    EXPECT_TRUE(sim->HungUp());
    EXPECT_NE(sink.All().find("ModemTest: OK"), std::string::npos);
    // Before the drop it had been tried with ESC and a plain AT.
    const std::vector<std::string> commands = sim->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT\r"), commands.end());
}

TEST(AtEngineTest, ModemMaxBytesPerSendOneWritesByteByByte) {
    // A port that records each write: a pty cannot show where writes began and ended.
    class RecordingPort : public ModemPort {
    public:
        // Each Write is kept as its own string, so the test sees exactly where every chunk began
        // and ended.
        explicit RecordingPort(std::vector<std::string>* writes) : writes_(writes) {}
        bool IsSocket() const override { return socket; }
        ssize_t Write(const char* data, size_t size, int) override {
            writes_->emplace_back(data, size);
            // The whole chunk is reported as written, so the engine moves straight on to the next
            // one.
            return static_cast<ssize_t>(size);
        }
        // Nothing is ever read: the test only sends.
        ssize_t Read(std::string*, int) override { return 0; }
        bool socket = false;

    private:
        std::vector<std::string>* writes_;
    };
    struct Case {
        bool socket;
        unsigned serialChunk, ipChunk;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {false, 1, 9, {"A", "T", "+", "C", "S", "Q", "\r"}},
        {false, 16, 1, {"AT+CSQ\r"}},
        {false, 3, 1, {"AT+", "CSQ", "\r"}},
        {true, 16, 1, {"A", "T", "+", "C", "S", "Q", "\r"}},
        {true, 1, 4, {"AT+C", "SQ\r"}},
    };
    // A serial port is split by maxBytesPerSend and a socket by ipModemMaxBytes. "AT+CSQ\r" is 7
    // bytes, so chunk 3 gives "AT+", "CSQ", "\r" and chunk 4 gives "AT+C", "SQ\r".
    for (const Case& c : cases) {
        std::vector<std::string> writes;
        auto port = std::make_unique<RecordingPort>(&writes);
        port->socket = c.socket;
        AtSettings settings;
        settings.maxBytesPerSend = c.serialChunk;
        settings.ipModemMaxBytes = c.ipChunk;
        // The engine runs here with no log callback.
        AtEngine engine(std::move(port), settings, nullptr);
        EXPECT_TRUE(engine.SendModemCommand("AT+CSQ\r"));
        EXPECT_EQ(writes, c.writes);
    }
}

TEST(AtEngineTest, ACmtSplitAcrossReadsIsCompletedAndHandedOver) {
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty();
    LogSink sink;
    AtSettings settings = Fast();
    // With acknowledgeIndications set, the engine answers a received +CMT with AT+CNMA, which the
    // last check waits for.
    settings.acknowledgeIndications = true;
    std::unique_ptr<AtEngine> engine = OpenEngine(*sim, sink, settings);
    ASSERT_NE(engine, nullptr);
    std::vector<UnsolicitedMessage> handed;
    engine->SetIndicationHandler([&](const UnsolicitedMessage& m) { handed.push_back(m); });
    const std::string pdu =
        "07919730071111F1000B919746121611F10000811170021222230DC8329BFD6681EE6F399B1C02";
    sim->Answer("AT+CSQ", "\r\n+CSQ: 20,99\r\n");
    ASSERT_TRUE(engine->SendModemCommand("AT+CSQ\r"));
    // The simulator must have seen AT+CSQ before the indication is pushed, so the pushed text
    // comes after the command.
    ASSERT_TRUE(msgrelay::testing::WaitFor([&] { return sim->Commands().size() == 1; }));
    // The indication's PDU is cut in the middle, 150 ms apart: longer than the engine's
    // whole second (40 ms), so only the extension for an incomplete +CMT keeps it waiting. The
    // command's OK is held back behind the indication.
    std::thread modem([&] { sim->Push("\r\n+CMT: ,31\r\n" + pdu + "\r\n\r\nOK\r\n", 30); });
    // The timeout is one engine second, 40 ms, much shorter than the 150 ms gap inside the PDU.
    const AtAnswer answer = engine->ReceiveModemCommand(false, {}, 1);
    modem.join();
    EXPECT_EQ(answer.state, AnswerState::kOk);
    EXPECT_NE(answer.text.find("+CSQ: 20,99"), std::string::npos);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].body, pdu);
    EXPECT_NE(sink.All().find("Adjusting timeout to wait for +CMT to complete"), std::string::npos);
    // AT+CNMA is polled for because it may reach the simulator only after ReceiveModemCommand has
    // returned.
    EXPECT_TRUE(msgrelay::testing::WaitFor([&] {
        const std::vector<std::string> c = sim->Commands();
        return std::find(c.begin(), c.end(), "AT+CNMA\r") != c.end();
    }));
}

TEST(AtEngineTest, ErrorWithoutALineEndIsNotFinalUntilTheLineEnds) {
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty();
    LogSink sink;
    std::unique_ptr<AtEngine> engine = OpenEngine(*sim, sink);
    ASSERT_NE(engine, nullptr);
    // The scripted answer stops right after the word, with no line end.
    sim->Answer("AT+CMEE", "\r\nERROR");
    ASSERT_TRUE(engine->SendModemCommand("AT+CMEE=1\r"));
    std::thread modem([&] {
        ASSERT_TRUE(msgrelay::testing::WaitFor([&] { return sim->Commands().size() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sim->Push("\r\n");
    });
    // A 20-second timeout is 800 ms, well past the 150 ms delay, so the answer ends with the line
    // end and not with the timeout.
    const AtAnswer answer = engine->ReceiveModemCommand(false, {}, 20);
    modem.join();
    EXPECT_EQ(answer.state, AnswerState::kError);
    // Taken as final only with its line end, which came 150 ms after the word.
    EXPECT_EQ(answer.text, "\r\nERROR\r\n");
}

TEST(AtEngineTest, APinNeverReachesTheLogEvenWhenEchoed) {
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty();
    LogSink sink;
    std::unique_ptr<AtEngine> engine = OpenEngine(*sim, sink);
    ASSERT_NE(engine, nullptr);
    // ATE1 turns echo on, so the PIN comes back in the answer text.
    ASSERT_EQ(engine->Command("ATE1\r", 5).state, AnswerState::kOk);
    const AtAnswer answer = engine->Command("AT+CPIN=\"4711\"\r", 5);
    EXPECT_EQ(answer.state, AnswerState::kOk);
    EXPECT_NE(answer.text.find("4711"), std::string::npos);  // the echo did come back
    EXPECT_EQ(sink.All().find("4711"), std::string::npos);
    // The log shows the command with its value masked instead.
    EXPECT_NE(sink.All().find("AT+CPIN=****"), std::string::npos);
}

TEST(AtEngineTest, AnIpModemLogsInThroughTelnetWithoutLoopsOrLoggedSecrets) {
    IpLogin login{"gwuser", "s3cret-pw", true};
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnTcp(login);
    ASSERT_NE(sim, nullptr);
    LogSink sink;
    std::string error;
    std::unique_ptr<ModemPort> port = ConnectIpModem("127.0.0.1", sim->Port(), sink.Log(), &error);
    ASSERT_NE(port, nullptr) << error;
    ASSERT_TRUE(port->IsSocket());
    AtEngine engine(std::move(port), Fast(), sink.Log());
    IpModemLogin script{"gwuser", "s3cret-pw", {{"Welcome", ""}}};
    ASSERT_TRUE(engine.LogIn(script, &error)) << error << "\n" << sink.All();
    EXPECT_EQ(engine.Command("AT+CSQ\r", 5).state, AnswerState::kOk);

    // The gateway's answers to the option noise: DO/WILL suppress-go-ahead, one WONT for each
    // option asked for, nothing for the DONTs of options that were never on.
    const std::string received = sim->Received();
    // The search moves on one byte past each match, so every occurrence of the bytes is counted.
    const auto count = [&](std::string_view bytes) {
        size_t n = 0;
        for (size_t at = 0; (at = received.find(bytes, at)) != std::string::npos; ++at) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("\xFF\xFC\x01"), 1u);  // WONT ECHO
    EXPECT_EQ(count("\xFF\xFC\x18"), 1u);  // WONT TERMINAL-TYPE, though asked twice
    EXPECT_EQ(count("\xFF\xFC\x1F"), 0u);  // no WONT NAWS for its DONTs
    EXPECT_EQ(count("\xFF\xFB\x03"), 1u);  // WILL SUPPRESS-GO-AHEAD
    EXPECT_NE(received.find("gwuser\r"), std::string::npos);

    const std::string log = sink.All();
    // Neither the password nor the user name appears in the log, though the user name did reach
    // the modem.
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(log.find("gwuser"), std::string::npos);
    EXPECT_NE(log.find("Telnet IN:  DO Echo"), std::string::npos);
    EXPECT_NE(log.find("IP modem, got OK.  Trying another command"), std::string::npos);
}

TEST(AtEngineTest, AWrongPasswordEndsTheLogin) {
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnTcp(IpLogin{"", "right", false});
    LogSink sink;
    std::string error;
    std::unique_ptr<ModemPort> port = ConnectIpModem("127.0.0.1", sim->Port(), sink.Log(), &error);
    ASSERT_NE(port, nullptr) << error;
    AtEngine engine(std::move(port), Fast(), sink.Log());
    // The login fails, and the password it tried is kept out of the log as well.
    EXPECT_FALSE(engine.LogIn(IpModemLogin{"", "wrong", {}}, &error));
    EXPECT_EQ(sink.All().find("wrong"), std::string::npos);
}

// The reset ladder takes the first technique the modem answers OK to.
TEST(AtEngineTest, HardResetTakesTheFirstTechniqueTheModemKnows) {
    // Commands with no scripted answer get the simulator's default answer. In case 2 that is an OK
    // to AT*E2RESET without any +CFUN list, so technique #1 is skipped.
    struct Case {
        std::vector<std::pair<std::string, std::string>> answers;
        const char* logged;
        std::string lastCommand;
    };
    const std::string error = "\r\nERROR\r\n";
    // When AT+CFUN=? lists a reset option, technique #1 (AT+CFUN=1,1) is taken. Otherwise
    // AT*E2RESET, AT!RESET and AT+CFUN=1,1 are tried in turn, and the soft AT+CFUN=1 is the last
    // resort.
    const Case cases[] = {
        {{{"AT+CFUN=?", "\r\n+CFUN: (0,1,4),(0-1)\r\n\r\nOK\r\n"}},
         "Hard reset technique #1",
         "AT+CFUN=1,1\r"},
        {{}, "Hard reset technique #2", "AT*E2RESET\r"},
        {{{"AT*E2RESET", error}}, "Hard reset technique #3", "AT!RESET\r"},
        {{{"AT*E2RESET", error}, {"AT!RESET", error}}, "Hard reset technique #4", "AT+CFUN=1,1\r"},
        {{{"AT*E2RESET", error}, {"AT!RESET", error}, {"AT+CFUN=1,1", error}},
         "Soft reset ok",
         "AT+CFUN=1\r"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty();
        for (const auto& [prefix, answer] : c.answers) {
            sim->Answer(prefix, answer);
        }
        LogSink sink;
        std::unique_ptr<AtEngine> engine = OpenEngine(*sim, sink);
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(engine->ModemHardReset()) << c.logged;
        EXPECT_NE(sink.All().find(c.logged), std::string::npos) << sink.All();
        // The last command sent is the one of the technique that got OK.
        EXPECT_EQ(sim->Commands().back(), c.lastCommand) << c.logged;
    }
}

// The gateway stopping ends any wait, even the ten minutes an answer may be given.
TEST(AtEngineTest, AStopEndsTheLongestWait) {
    std::unique_ptr<ModemSimulator> sim = ModemSimulator::OnPty();
    LogSink sink;
    // The default AtSettings are used, so engine seconds are real and the 600 below is ten
    // minutes.
    std::unique_ptr<AtEngine> engine = OpenEngine(*sim, sink, AtSettings{});
    ASSERT_NE(engine, nullptr);
    std::atomic<bool> stop{false};
    // The stop check is consulted during the wait; the other thread sets it after 100 ms.
    engine->SetStopCheck([&] { return stop.load(); });
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const auto begin = std::chrono::steady_clock::now();
    const AtAnswer answer = engine->ReceiveModemCommand(false, {}, 600);
    stopper.join();
    // A wait ended by a stop returns kPending, and well inside a minute.
    EXPECT_EQ(answer.state, AnswerState::kPending);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
}

TEST(AtEngineTest, ConnectingWhereNoModemListensFails) {
    // The port is free on loopback, so nothing listens there and the connect is refused.
    const unsigned port = msgrelay::testing::FreeLoopbackPort();
    std::string error;
    EXPECT_EQ(ConnectIpModem("127.0.0.1", static_cast<uint16_t>(port), nullptr, &error), nullptr);
    EXPECT_EQ(error, "Cannot connect to IP Modem at 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace msgrelay::modem
