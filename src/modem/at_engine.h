// The AT command engine of a modem route: commands out in chunks, answers in through the
// collector (at_collector.h), the ways of opening serial and IP modems, and the recovery steps
// for a modem that stops answering. One engine belongs to one route thread.
//
// Every exchange goes to the debug log, with SIM PINs, the IP modem's login and password
// masked: they never reach a log, echoed back by the modem or not.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modem/at_collector.h"
#include "modem/at_port.h"

namespace msgrelay::modem {

struct AtSettings {
    unsigned maxBytesPerSend = 16;        // ModemMaxBytesPerSend: serial chunk size
    unsigned ipModemMaxBytes = 1;         // IPModemMaxBytes: socket chunk size
    unsigned sendDelayMs = 0;             // ModemSendDelay
    bool oldModemHandler = false;         // OldModemHandler: the simple reader, no filtering
    bool acknowledgeIndications = false;  // send AT+CNMA after each +CMT/+CDS
    // Milliseconds in one of the engine's "seconds": 1000 in service; tests shorten every wait
    // of the ladder and the negotiations at once.
    unsigned msPerSecond = 1000;

    bool operator==(const AtSettings&) const = default;
};

struct AtAnswer {
    std::string text;  // indications removed
    AnswerState state = AnswerState::kPending;
    bool newMessage = false;  // +CMTI/+CDSI seen
    bool readFailed = false;
};

// The login script of an IP modem (route keys Username, Password, IPModemInitWaitFor%u,
// IPModemInitSend%u with backslash-r and backslash-n already made CR and LF).
struct IpModemLogin {
    std::string username;
    std::string password;
    std::vector<std::pair<std::string, std::string>> initSteps;  // wait for, then send

    bool operator==(const IpModemLogin&) const = default;
};

class AtEngine {
public:
    AtEngine(std::unique_ptr<ModemPort> port, AtSettings settings, ModemLog log);

    // Texts that must never be logged (the IP modem's login and password, the PIN).
    void AddSecret(std::string secret);
    // Complete +CMT/+CDS indications go here as they are cut out of answers.
    void SetIndicationHandler(std::function<void(const UnsolicitedMessage&)> handler) {
        onIndication_ = std::move(handler);
    }
    // Asked at least every 200 ms during every wait; true ends the wait (the gateway stops).
    void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

    // Writes the text in chunks; true when every byte went out.
    bool SendModemCommand(std::string_view text);
    // Collects the answer: until a final answer (OK after `waitFor`, ERROR with a line end, or
    // the prompt in prompt mode), the time-out, or a stop. In prompt mode a stored-message
    // notice (+CMTI/+CDSI) also ends the wait: the message in progress is then started again.
    AtAnswer ReceiveModemCommand(bool promptMode, std::string_view waitFor, double timeoutSeconds);
    // Reads the modem's own traffic for up to `seconds` with no command outstanding; ends early
    // when a stored-message notice arrives (newMessage set).
    AtAnswer Listen(double seconds);
    // Sends a command and collects its answer; a failed write gives readFailed.
    AtAnswer Command(std::string_view text, double timeoutSeconds, std::string_view waitFor = {});
    // Waits for any of `prompts` (login dialogues).
    bool WaitForPrompt(const std::vector<std::string>& prompts, double timeoutSeconds);
    // Discards input pending for up to 100 ms.
    void FlushInput();
    // Tries a speed: CR twice, "ATE0V1", and once more after "+++ATH0" and ESC.
    bool TestModemSpeed(unsigned baud);
    // Serial speed negotiation: the first of 115200, 57600, 38400, 19200, 9600 and 2400 at
    // which the modem answers; 0 when none works.
    unsigned NegotiateSpeed();
    // The IP modem's login script, then "ATE1" and "AT" answered with OK.
    bool LogIn(const IpModemLogin& login, std::string* error);
    // Is the modem there and registered? Recovers a silent one with ESC and, failing that, a
    // DTR drop. With `receiveCheck` the message storages must answer too.
    bool ModemTest(const std::string& route, bool receiveCheck);
    // The reset ladder (+CFUN=1,1, *E2RESET, !RESET, soft reset); true when one answered OK.
    bool ModemHardReset();

    ModemPort& Port() { return *port_; }
    void Sleep(double seconds);

private:
    AtAnswer Collect(bool promptMode, std::string_view waitFor, double timeoutSeconds,
                     bool listenOnly);
    bool Stopping() const { return stop_ && stop_(); }
    int Ms(double seconds) const { return static_cast<int>(seconds * settings_.msPerSecond); }
    void Log(std::string_view source, std::string_view text) const;
    std::string Mask(std::string_view text) const;

    std::unique_ptr<ModemPort> port_;
    AtSettings settings_;
    ModemLog log_;
    std::vector<std::string> secrets_;
    std::function<void(const UnsolicitedMessage&)> onIndication_;
    std::function<bool()> stop_;
};

}  // namespace msgrelay::modem
