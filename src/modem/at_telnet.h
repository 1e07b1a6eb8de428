// The telnet dialogue of IP modems (terminal servers, cellular routers): commands starting with
// IAC are taken out of the data, and option requests answered so that no answer can start a
// loop: the gateway agrees to suppress go-ahead, refuses every other option it is asked to do
// once, and answers a DONT only when it had agreed to that option before.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace msgrelay::modem {

class TelnetFilter {
public:
    // `log` receives the "Telnet IN:  ..." and "Telnet OUT:  ..." lines.
    explicit TelnetFilter(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

    // Takes bytes as read (a command may be split across reads) and returns the data in them;
    // answers to send back accumulate in Replies().
    std::string Feed(std::string_view bytes);
    // The bytes to send to the peer, taken once.
    std::string TakeReplies();

    // Data written to the peer: a 255 byte must go doubled.
    static std::string EscapeData(std::string_view data);

private:
    void Command(uint8_t command, uint8_t option);
    void Send(uint8_t command, uint8_t option, const char* logText);

    std::function<void(std::string_view)> log_;
    std::string pending_;  // an IAC sequence cut by the end of a read
    std::string replies_;
    bool sentGoAheadOffer_ = false;
    bool inSubnegotiation_ = false;
    std::array<bool, 256> weDo_{};     // options the gateway has agreed to (WILL sent)
    std::array<bool, 256> refused_{};  // options the gateway has said WONT to
};

// The name of a telnet option for the log ("Echo", "Suppress Go Ahead", ...).
const char* TelnetOptionName(uint8_t option);

}  // namespace msgrelay::modem
