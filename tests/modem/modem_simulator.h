// A GSM modem for the tests, on the master side of a pty pair (the gateway opens the slave as
// its serial device) or on a loopback TCP port with a telnet login (an IP modem). It answers the
// AT commands the gateway uses, keeps a message storage, takes SMS-SUBMITs after the ">" prompt,
// and has the faults real modems show: answering at one speed only, silence until DTR drops,
// "ERROR" cut before its line end, +CMT split across reads, CMS errors, indications during the
// prompt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace msgrelay::modem::testing {

struct SimulatorFaults {
    unsigned onlySpeed = 0;           // answer only when the line runs at this speed
    bool silentUntilDtrDrop = false;  // say nothing until the line is hung up once
    int cms512 = 0;                   // this many AT+CMGS fail with +CMS ERROR: 512
    bool cms330UntilSmscSet = false;  // AT+CMGS fails with 330 until AT+CSCA? was asked
    bool cmtDuringPrompt = false;     // push a +CMT right after the first ">" prompt
    bool rejectPduMode = false;       // AT+CMGF=0 answers ERROR
    int deleteDelayMs = 0;            // AT+CMGD takes this long (a slow SIM)
};

struct StoredMessage {
    unsigned index = 0;
    std::string pdu;
    bool read = false;
};

struct IpLogin {
    std::string username;
    std::string password;
    bool telnetNoise = false;  // DO/DONT for odd options, repeated, before the prompt
};

class ModemSimulator {
public:
    // A pty pair; SlavePath() is the device to open.
    static std::unique_ptr<ModemSimulator> OnPty(SimulatorFaults faults = {});
    // A TCP listener on 127.0.0.1; Port() is where to connect.
    static std::unique_ptr<ModemSimulator> OnTcp(IpLogin login, SimulatorFaults faults = {});
    ~ModemSimulator();
    ModemSimulator(const ModemSimulator&) = delete;
    ModemSimulator& operator=(const ModemSimulator&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    uint16_t Port() const { return port_; }

    // Commands received, each as sent (its CR included), in order.
    std::vector<std::string> Commands() const;
    // PDUs (or texts) taken after the ">" prompt, Ctrl-Z removed.
    std::vector<std::string> Submitted() const;
    // Raw bytes received from the gateway (telnet commands included on TCP).
    std::string Received() const;
    bool HungUp() const { return hungUp_.load(); }

    // Puts a message into the storage ("SM"), as a received SMS would.
    void Store(const std::string& pdu);
    std::vector<StoredMessage> Storage() const;
    // Sends bytes to the gateway now; with `splitAt` > 0 the first part, a pause, the rest.
    void Push(const std::string& bytes, size_t splitAt = 0);
    // Answers to a command starting with `prefix` (checked before the built-in ones); the
    // answer is sent as given.
    void Answer(const std::string& prefix, const std::string& answer);

private:
    ModemSimulator() = default;
    void Run();
    void Handle(const std::string& command);
    void HandleSubmitData(const std::string& data);
    void Send(const std::string& bytes);
    bool LineSpeedMatches() const;
    bool TcpLogin();

    SimulatorFaults faults_;
    std::optional<IpLogin> login_;
    int masterFd_ = -1;
    int slaveKeepFd_ = -1;  // keeps the pty alive between the gateway's opens
    int listenFd_ = -1;
    int clientFd_ = -1;
    std::string slavePath_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};

    mutable std::mutex mutex_;  // guards everything below
    std::vector<std::string> commands_;
    std::vector<std::string> submitted_;
    std::string received_;
    std::vector<StoredMessage> storage_;
    std::vector<std::pair<std::string, std::string>> answers_;
    unsigned nextIndex_ = 1;
    unsigned nextReference_ = 0;
    bool echo_ = false;
    bool textMode_ = false;
    bool inSubmit_ = false;
    bool smscAsked_ = false;
    bool promptIndicationSent_ = false;
    int cms512Left_ = 0;
    std::string pending_;
};

}  // namespace msgrelay::modem::testing
