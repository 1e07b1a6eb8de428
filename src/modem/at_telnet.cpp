// Telnet commands: IAC (255) then a command byte, and an option byte for WILL, WONT, DO and
// DONT. Sub-negotiations run from IAC SB to IAC SE and are dropped whole.
#include "modem/at_telnet.h"

#include <string>

namespace msgrelay::modem {
namespace {

// WILL, WONT, DO and DONT are 251 to 254 in a row, which the range check in Feed relies on.
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kSuppressGoAhead = 3;

// Gives log names for two-byte commands; a byte without a name is logged and dropped all the same.
const char* CommandName(uint8_t command) {
    switch (command) {
        case 241:
            return "NOP";
        case 242:
            return "Data Mark";
        case 243:
            return "Break";
        case 244:
            return "Interrupt Process";
        case 245:
            return "Abort Output";
        case 246:
            return "Are You There";
        case 247:
            return "Erase Character";
        case 248:
            return "Erase Line";
        case 249:
            return "Go Ahead";
        case kSe:
            return "SE";
        default:
            return "Unknown command";
    }
}

}  // namespace

// Gives log text only: an option without a name is still answered like any other.
const char* TelnetOptionName(uint8_t option) {
    switch (option) {
        case 0:
            return "Binary Transmission";
        case 1:
            return "Echo";
        case 3:
            return "Suppress Go Ahead";
        case 5:
            return "Status";
        case 6:
            return "Timing Mark";
        case 24:
            return "Terminal Type";
        case 31:
            return "Window Size";
        case 32:
            return "Terminal Speed";
        case 33:
            return "Remote Flow Control";
        case 34:
            return "Linemode";
        case 35:
            return "X Display Location";
        case 36:
            return "Environment";
        case 37:
            return "Authentication";
        case 38:
            return "Encryption";
        case 39:
            return "New Environment";
        case 44:
            return "Com Port Control";
        default:
            return "Unknown option";
    }
}

// Doubles every 255 so it reads as data, not a command: 'A', 255 becomes 'A', 255, 255. The size
// grows by the count of 255 bytes, which is how IpModemPort::Write sees whether escaping changed
// anything.
std::string TelnetFilter::EscapeData(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (const char c : data) {
        out += c;
        if (static_cast<uint8_t>(c) == kIac) {
            out += c;
        }
    }
    return out;
}

// The swap hands over the queue and leaves it empty, so each reply is sent once.
std::string TelnetFilter::TakeReplies() {
    std::string taken;
    taken.swap(replies_);
    return taken;
}

// Replies are queued, not written; IpModemPort::Read sends them after Feed returns.
void TelnetFilter::Send(uint8_t command, uint8_t option, const char* logText) {
    replies_ += static_cast<char>(kIac);
    replies_ += static_cast<char>(command);
    replies_ += static_cast<char>(option);
    log_(std::string("Telnet OUT:  ") + logText + " " + TelnetOptionName(option));
}

// With nothing agreed yet, a first DO Echo queues DO and WILL Suppress Go Ahead, then WONT Echo,
// nine bytes in all. A later DO Echo gets no answer, and a DO Suppress Go Ahead gets WILL only
// while that option is off.
void TelnetFilter::Command(uint8_t command, uint8_t option) {
    const std::string name = TelnetOptionName(option);
    switch (command) {
        case kDo:
            log_("Telnet IN:  DO " + name);
            if (!sentGoAheadOffer_) {
                // The first DO shows a telnet peer: offer character-at-a-time both ways.
                sentGoAheadOffer_ = true;
                Send(kDo, kSuppressGoAhead, "DO");
                if (!weDo_[kSuppressGoAhead]) {
                    weDo_[kSuppressGoAhead] = true;
                    Send(kWill, kSuppressGoAhead, "WILL");
                }
                if (option == kSuppressGoAhead) {
                    return;
                }
            }
            if (option == kSuppressGoAhead) {
                if (!weDo_[option]) {
                    weDo_[option] = true;
                    Send(kWill, option, "WILL");
                }
            } else if (!refused_[option]) {
                // Refused once; a repeated DO for it is not answered again.
                refused_[option] = true;
                Send(kWont, option, "WONT");
            }
            return;
        case kDont:
            log_("Telnet IN:  DONT " + name);
            // Only a change of state is acknowledged: a DONT for an option already off gets
            // no WONT, so two sides that both refuse cannot bounce refusals forever.
            if (weDo_[option]) {
                weDo_[option] = false;
                refused_[option] = true;
                Send(kWont, option, "WONT");
            }
            return;
        // The peer's WILL and WONT are only logged, never acknowledged.
        case kWill:
            log_("Telnet IN:  WILL " + name);
            return;
        case kWont:
            log_("Telnet IN:  WONT " + name);
            return;
        // Feed calls this only with 251 to 254, so other bytes do not arrive here.
        default:
            return;
    }
}

// `pending_` keeps a command cut off at the end of a read: a lone IAC, or IAC with WILL to DONT
// but no option byte. It is put in front of the next bytes, so 255 253 at the end of one read and
// 1 at the start of the next are handled as DO Echo.
std::string TelnetFilter::Feed(std::string_view bytes) {
    std::string input = pending_;
    input.append(bytes);
    pending_.clear();
    std::string data;
    size_t i = 0;
    while (i < input.size()) {
        const uint8_t byte = static_cast<uint8_t>(input[i]);
        if (byte != kIac) {
            // Inside a sub-negotiation every byte is dropped until IAC SE, escaped 255s and option
            // commands included.
            if (!inSubnegotiation_) {
                data += input[i];
            }
            ++i;
            continue;
        }
        if (i + 1 >= input.size()) {
            pending_ = input.substr(i);
            break;
        }
        const uint8_t command = static_cast<uint8_t>(input[i + 1]);
        // IAC IAC is one data byte, 255.
        if (command == kIac) {
            if (!inSubnegotiation_) {
                data += static_cast<char>(kIac);
            }
            i += 2;
            continue;
        }
        if (command >= kWill && command <= kDont) {
            if (i + 2 >= input.size()) {
                pending_ = input.substr(i);
                break;
            }
            // An option command inside a sub-negotiation is skipped unanswered, all three bytes.
            if (!inSubnegotiation_) {
                Command(command, static_cast<uint8_t>(input[i + 2]));
            }
            i += 3;
            continue;
        }
        if (command == kSb) {
            inSubnegotiation_ = true;
            log_("Telnet IN:  SB");
        } else if (command == kSe) {
            inSubnegotiation_ = false;
            log_("Telnet IN:  SE");
        } else {
            // Any other command is two bytes, logged and dropped.
            log_(std::string("Telnet IN:  ") + CommandName(command));
        }
        i += 2;
    }
    return data;
}

}  // namespace msgrelay::modem
