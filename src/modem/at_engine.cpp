// The AT engine: chunked writes, the collecting reader with its one extension for an indication
// cut by a read, and the recovery and opening dialogues. All waits are bounded and checked
// against the stop flag at least every 200 ms.
#include "modem/at_engine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

namespace msgrelay::modem {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait: reads and sleeps are cut into slices of at most this length so Stopping()
// is checked often.
constexpr int kSliceMs = 200;
// Tried in this order, fastest first, by NegotiateSpeed.
constexpr unsigned kNegotiatedSpeeds[] = {115200, 57600, 38400, 19200, 9600, 2400};

// Case-insensitive search; an empty `what` always matches and one longer than `text` never does.
bool ContainsNoCase(std::string_view text, std::string_view what) {
    if (what.empty() || what.size() > text.size()) {
        return what.empty();
    }
    return std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// The number after "<tag>" and a ',' ("+CREG: 0,1" -> 1): the field after the first comma.
int SecondField(std::string_view text, std::string_view tag) {
    // The comma must be on the same line as the tag and only one digit is read, so the result is 0
    // to 9, or -1 when the tag, the comma or the digit is missing.
    const size_t at = text.find(tag);
    if (at == std::string_view::npos) {
        return -1;
    }
    const size_t comma = text.find(',', at);
    const size_t line = text.find_first_of("\r\n", at);
    if (comma == std::string_view::npos || (line != std::string_view::npos && comma > line)) {
        return -1;
    }
    size_t i = comma + 1;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
        return -1;
    }
    return text[i] - '0';
}

}  // namespace

// The engine owns the port; when `log_` is empty nothing is logged.
AtEngine::AtEngine(std::unique_ptr<ModemPort> port, AtSettings settings, ModemLog log)
    : port_(std::move(port)), settings_(settings), log_(std::move(log)) {}

// Empty strings are skipped; each kept secret is masked in every later log line.
void AtEngine::AddSecret(std::string secret) {
    if (!secret.empty()) {
        secrets_.push_back(std::move(secret));
    }
}

// Masks in two passes: first any value following "+CPIN=", then each registered secret wherever it
// occurs.
std::string AtEngine::Mask(std::string_view text) const {
    std::string masked(text);
    // A PIN after "+CPIN=" (sent, or echoed back by the modem) up to the line end.
    for (size_t at = 0; (at = masked.find("+CPIN=", at)) != std::string::npos;) {
        // Example: "AT+CPIN=1234\r" becomes "AT+CPIN=****\r"; with no line end the mask runs to
        // the end of the text.
        const size_t value = at + 6;
        size_t end = masked.find_first_of("\r\n", value);
        if (end == std::string::npos) {
            end = masked.size();
        }
        masked.replace(value, end - value, "****");
        // Continues after the inserted "****" so the search cannot match the mask itself.
        at = value + 4;
    }
    for (const std::string& secret : secrets_) {
        for (size_t at = 0; (at = masked.find(secret, at)) != std::string::npos;) {
            masked.replace(at, secret.size(), "****");
            at += 4;
        }
    }
    return masked;
}

// Every line goes through Mask, so the callback only ever sees masked text.
void AtEngine::Log(std::string_view source, std::string_view text) const {
    if (log_) {
        log_(source, Mask(text));
    }
}

// Sleeps in slices of at most kSliceMs and returns early once Stopping() is true.
void AtEngine::Sleep(double seconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(Ms(seconds));
    while (!Stopping() && Clock::now() < until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kSliceMs)));
    }
}

bool AtEngine::SendModemCommand(std::string_view text) {
    // This optional pause runs before every write and is not cut short by the stop flag.
    if (settings_.sendDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settings_.sendDelayMs));
    }
    const bool socket = port_->IsSocket();
    // Socket and serial ports have separate chunk sizes; a setting of 0 becomes 1 so the loop
    // always advances.
    const size_t chunk =
        std::max(1u, socket ? settings_.ipModemMaxBytes : settings_.maxBytesPerSend);
    const char* source = socket ? "SendModemCommandIPModem" : "SendModemCommand";
    size_t written = 0;
    while (written < text.size()) {
        const size_t size = std::min(chunk, text.size() - written);
        const ssize_t wrote = port_->Write(text.data() + written, size, Ms(11));
        if (wrote < 0) {
            char line[96];
            std::snprintf(line, sizeof line, "WriteFile failed, error %u (%X)",
                          static_cast<unsigned>(errno), static_cast<unsigned>(errno));
            Log(source, line);
            return false;
        }
        // A write that moves no bytes ends the loop; the short count is then logged and false
        // returned.
        if (wrote == 0) {
            Log(source, "CancelIo");
            break;
        }
        written += static_cast<size_t>(wrote);
    }
    // The text is logged even after a short write, masked like every line.
    Log(source, "OUT: " + std::string(text));
    if (written < text.size()) {
        char line[96];
        std::snprintf(line, sizeof line, "Wrote %zu bytes, expected %zu bytes", written,
                      text.size());
        Log(source, line);
        return false;
    }
    return true;
}

AtAnswer AtEngine::ReceiveModemCommand(bool promptMode, std::string_view waitFor,
                                       double timeoutSeconds) {
    // Waits for a command's answer; Listen uses the same loop without judging the answer.
    return Collect(promptMode, waitFor, timeoutSeconds, false);
}

AtAnswer AtEngine::Listen(double seconds) {
    return Collect(false, {}, seconds, true);
}

AtAnswer AtEngine::Collect(bool promptMode, std::string_view waitFor, double timeoutSeconds,
                           bool listenOnly) {
    // A fresh collector per call keeps text and indications of an earlier command out of this
    // answer.
    AtAnswer answer;
    ResponseCollector collector;
    auto deadline = Clock::now() + std::chrono::milliseconds(Ms(timeoutSeconds));
    bool extended = false;
    bool noticed = false;
    int reads = 0;
    // Each pass reads for at most one slice or the time left, whichever is smaller; a read that
    // brings nothing just loops until the deadline.
    while (!Stopping() && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::string chunk;
        const ssize_t got =
            port_->Read(&chunk, static_cast<int>(std::min<int64_t>(left.count(), kSliceMs)));
        if (got < 0) {
            Log("ReceiveModemCommand", "Error - read failed");
            answer.readFailed = true;
            break;
        }
        if (got == 0) {
            continue;
        }
        if (settings_.oldModemHandler) {
            // The simple reader: the first read that brings data is the answer.
            collector.Add(chunk);
            if (++reads >= 1) {
                break;
            }
            continue;
        }
        collector.Add(chunk);
        if (collector.NewMessageNoticed() && !noticed) {
            noticed = true;
            Log("ReceiveModemCommand", "Received New Message Notification");
        }
        // Every complete indication is acknowledged with AT+CNMA when configured, written straight
        // to the port without waiting for an answer, and then passed to the indication handler if
        // one is set.
        for (const UnsolicitedMessage& message : collector.TakeIndications()) {
            Log("FilterCMTandCDS", "Processing +CMT: Message " + message.header);
            if (settings_.acknowledgeIndications) {
                Log("FilterCMTandCDS", "OUT: AT+CNMA");
                const std::string ack = "AT+CNMA\r";
                port_->Write(ack.data(), ack.size(), Ms(11));
            }
            if (onIndication_) {
                onIndication_(message);
            }
        }
        if (collector.IndicationIncomplete()) {
            Log("FilterCMT", "Incomplete +CMT: or +CDS: Message");
            // An indication cut by a read gets one extension per call: if less than 5 seconds
            // remain, the deadline becomes 5 seconds from now. While it is incomplete the answer
            // is not judged.
            if (!extended && deadline - Clock::now() < std::chrono::milliseconds(Ms(5))) {
                extended = true;
                deadline = Clock::now() + std::chrono::milliseconds(Ms(5));
                Log("ReceiveModemCommand", "Adjusting timeout to wait for +CMT to complete");
            }
            continue;
        }
        // In prompt and listen modes a new-message notice ends the wait; an ordinary command keeps
        // waiting for its final result.
        if ((promptMode || listenOnly) && collector.NewMessageNoticed()) {
            break;
        }
        if (listenOnly) {
            continue;
        }
        // Stops at OK, ERROR or, in prompt mode, the '>' prompt; otherwise reads on.
        answer.state = collector.State(promptMode, waitFor);
        if (answer.state != AnswerState::kPending) {
            break;
        }
    }
    answer.text = collector.Text();
    answer.newMessage = collector.NewMessageNoticed();
    // The simple reader never judged the answer inside the loop, so its state is set here from
    // what the one read brought.
    if (settings_.oldModemHandler) {
        answer.state = collector.State(promptMode, waitFor);
    }
    // A call that ends still pending, by time-out or stop flag, is logged as "Timeout IN:".
    Log("ReceiveModemCommand",
        (answer.state == AnswerState::kPending ? "Timeout IN: " : "IN: ") + answer.text);
    return answer;
}

// A failed write is reported as a failed read with the state left pending, and nothing is read.
AtAnswer AtEngine::Command(std::string_view text, double timeoutSeconds, std::string_view waitFor) {
    if (!SendModemCommand(text)) {
        AtAnswer failed;
        failed.readFailed = true;
        return failed;
    }
    return ReceiveModemCommand(false, waitFor, timeoutSeconds);
}

// True as soon as any of the prompts appears in the input, ignoring case; false on a read error,
// the stop flag or the time-out.
bool AtEngine::WaitForPrompt(const std::vector<std::string>& prompts, double timeoutSeconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(Ms(timeoutSeconds));
    std::string seen;
    while (!Stopping() && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (port_->Read(&seen, static_cast<int>(std::min<int64_t>(left.count(), kSliceMs))) < 0) {
            return false;
        }
        for (const std::string& prompt : prompts) {
            if (ContainsNoCase(seen, prompt)) {
                Log("ReceiveModemCommandWaitForPrompt", "IN: " + seen);
                return true;
            }
        }
    }
    Log("ReceiveModemCommandWaitForPrompt", "Timeout IN: " + seen);
    return false;
}

void AtEngine::FlushInput() {
    std::string discarded;
    // One read of up to 100 ms; whatever arrives is thrown away.
    port_->Read(&discarded, 100);
}

// Two carriage returns and a one-second read clear anything half-typed; then ATE0V1 (echo off,
// verbose results) must answer OK within 5 seconds.
bool AtEngine::TestModemSpeed(unsigned baud) {
    if (!port_->SetSpeed(baud)) {
        Log("TestModemSpeed", "Cannot set " + std::to_string(baud) + " bps");
        return false;
    }
    SendModemCommand("\r");
    SendModemCommand("\r");
    ReceiveModemCommand(false, {}, 1);
    if (Command("ATE0V1\r", 5).state == AnswerState::kOk) {
        Log("TestModemSpeed", "Initialised modem at " + std::to_string(baud) + " bps");
        return true;
    }
    // Second try for a modem left in a data call or at a message prompt: the escape with hang-up
    // and an ESC are sent before ATE0V1 is repeated.
    SendModemCommand("+++ATH0\r");
    SendModemCommand("\x1b\r");
    ReceiveModemCommand(false, {}, 1);
    if (Command("ATE0V1\r", 5).state == AnswerState::kOk) {
        Log("TestModemSpeed", "Initialised modem at " + std::to_string(baud) + " bps");
        return true;
    }
    return false;
}

// Returns the first speed at which the modem answers, or 0 when none does or stopping was
// requested.
unsigned AtEngine::NegotiateSpeed() {
    for (const unsigned baud : kNegotiatedSpeeds) {
        if (Stopping()) {
            return 0;
        }
        if (TestModemSpeed(baud)) {
            return baud;
        }
    }
    Log("OpenDevice", "Could not negotate modem speed");
    return 0;
}

bool AtEngine::LogIn(const IpModemLogin& login, std::string* error) {
    // Registered before anything is sent, so the credentials are masked in every log line, echoes
    // included.
    AddSecret(login.username);
    AddSecret(login.password);
    if (!login.username.empty()) {
        if (!WaitForPrompt({"Username", "User name", "User", "Login"}, 10)) {
            *error = "IP Modem connection failed, waiting for login/username prompt";
            return false;
        }
        SendModemCommand(login.username + "\r");
    }
    if (!login.password.empty()) {
        if (!WaitForPrompt({"Password", "pass"}, 10)) {
            *error = "IP Modem connection failed, waiting for password prompt";
            return false;
        }
        SendModemCommand(login.password + "\r");
    }
    // Each configured step waits up to 30 seconds for its prompt, sends its text when it has one,
    // and pauses for a second.
    for (const auto& [waitFor, send] : login.initSteps) {
        if (!WaitForPrompt({waitFor}, 30)) {
            *error = "IP Modem connection failed, waiting for prompt:  " + waitFor;
            return false;
        }
        if (!send.empty()) {
            SendModemCommand(send);
        }
        Sleep(1);
    }
    // After login: a pause, a flush of pending input, two carriage returns and ATE1 (echo on). If
    // that gets no OK within 30 seconds, AT+CFUN=1 is tried, and plain AT must then answer OK.
    Sleep(3);
    FlushInput();
    SendModemCommand("\r");
    Sleep(1);
    SendModemCommand("\r");
    Sleep(1);
    SendModemCommand("ATE1\r");
    Sleep(0.1);
    if (ReceiveModemCommand(false, {}, 30).state == AnswerState::kOk) {
        Log("OpenDevice", "IP modem, got OK.  Trying another command");
    } else {
        Log("OpenDevice", "IP Modem connection failed, waiting for prompt:  OK");
        Command("AT+CFUN=1\r", 30);
    }
    if (Command("AT\r", 30).state != AnswerState::kOk) {
        *error = "IP Modem connection failed, waiting for prompt:  OK";
        return false;
    }
    return true;
}

bool AtEngine::ModemTest(const std::string& route, bool receiveCheck) {
    Log("ModemTest", route);
    // Recovery escalates: plain ATE0V1, then ESC and AT with their answers drained, then, on
    // serial ports only, dropping DTR and waiting 5 seconds.
    bool ok = Command("ATE0V1\r", 10).state == AnswerState::kOk;
    if (!ok) {
        // A modem left inside a half-sent message or a data call: ESC ends the first, and the
        // answers are logged to show what state it was in.
        SendModemCommand("\x1b");
        Sleep(0.1);
        SendModemCommand("\r");
        SendModemCommand("AT\r");
        // Up to ten one-second reads, stopping at the first that brings nothing.
        for (int i = 0; i < 10; ++i) {
            const AtAnswer in = ReceiveModemCommand(false, {}, 1);
            if (in.text.empty()) {
                break;
            }
        }
        ok = Command("ATE0V1\r", 10).state == AnswerState::kOk;
    }
    if (!ok && !port_->IsSocket()) {
        Log("ModemTest", "Dropping DTR");
        port_->DropDtr(Ms(5));
        Sleep(5);
        ok = Command("ATE0V1\r", 10).state == AnswerState::kOk;
    }
    if (ok) {
        const AtAnswer creg = Command("AT+CREG?\r", 10);
        // Registration status 0 (not registered) fails the test; an answer the parser cannot read
        // (-1) does not.
        if (SecondField(creg.text, "+CREG:") == 0) {
            ok = false;
        }
    }
    if (ok && receiveCheck) {
        // With receiveCheck, both storage queries must answer with "+CPMS:"; the functionality
        // check after them may power the modem up but never changes the result.
        ok = Command("AT+CPMS=?\r", 10).text.find("+CPMS:") != std::string::npos &&
             Command("AT+CPMS?\r", 10).text.find("+CPMS:") != std::string::npos;
        if (ok) {
            const AtAnswer cfun = Command("AT+CFUN?\r", 10);
            if (cfun.text.find("+CFUN: 1") == std::string::npos &&
                cfun.text.find("+CFUN:1") == std::string::npos) {
                if (Command("AT+CFUN=1\r", 10).state == AnswerState::kOk) {
                    Log("ModemPowerUp", "Powering Up Modem");
                }
            }
        }
    }
    Log("ModemTest", ok ? "OK" : "Failed");
    return ok;
}

bool AtEngine::ModemHardReset() {
    // Logs the technique that worked; every path that reaches it reports success.
    const auto resetBy = [this](const char* technique) {
        Log("ModemHardReset", technique);
        Log("ModemHardReset", "Hard reset ok");
        return true;
    };
    const AtAnswer range = Command("AT+CFUN=?\r", 10);
    const size_t close = range.text.find(')');
    // Technique #1 is tried only when the AT+CFUN=? range lists a second parameter, seen as a ','
    // after the first closing parenthesis, as in "+CFUN: (0-1),(0-1)".
    if (range.text.find('(') != std::string::npos && close != std::string::npos &&
        range.text.find(',', close) != std::string::npos &&
        Command("AT+CFUN=1,1\r", 10).state == AnswerState::kOk) {
        return resetBy("Hard reset technique #1");
    }
    // Each later technique is tried only when the one before got no OK; technique #4 sends
    // AT+CFUN=1,1 without the range check.
    if (Command("AT*E2RESET=?\r", 10).state == AnswerState::kOk &&
        Command("AT*E2RESET\r", 10).state == AnswerState::kOk) {
        return resetBy("Hard reset technique #2");
    }
    if (Command("AT!RESET\r", 10).state == AnswerState::kOk) {
        return resetBy("Hard reset technique #3");
    }
    if (Command("AT+CFUN=1,1\r", 10).state == AnswerState::kOk) {
        return resetBy("Hard reset technique #4");
    }
    Log("ModemHardReset", "Fall back to soft reset");
    // The soft reset only sets full functionality; false means no technique got OK.
    if (Command("AT+CFUN=1\r", 10).state == AnswerState::kOk) {
        Log("ModemHardReset", "Soft reset ok");
        return true;
    }
    return false;
}

}  // namespace msgrelay::modem
