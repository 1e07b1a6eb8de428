// What running a two-way command came to, for the inbound thread that ran it.
#pragma once

#include <optional>
#include <string>

namespace msgrelay::inbound {

enum class CommandStatus {
    kHandled,      // done (a reply, when there is one, is sent)
    kFailed,       // try again later, on the "2Way" retry schedule up to its limit
    kNoAnswer,     // the server never answered: try again later, without a limit
    kRefusedOnce,  // cannot ever work (a program that cannot be started): the sender is told
                   // once and the message is not tried again
};

struct CommandOutcome {
    CommandStatus status = CommandStatus::kHandled;
    std::optional<std::string> reply;  // text to send back to the message's sender
    std::string error;                 // why it failed, for the file's [ErrorDetail]
};

// The answers the gateway itself gives to a message whose command did not complete.
inline constexpr const char* kInvalidContentTypeReply =
    "Command not completed.  Request returned invalid content type:  ";
inline constexpr const char* kCannotRunReply =
    "Command not completed.  System error executing associated command.";
inline constexpr const char* kBlankResponseLog = "Command response is blank, no reply will be sent";

// The text with every trailing character of code 32 and below removed.
inline std::string TrimTrailingControls(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) {
        text.pop_back();
    }
    return text;
}

}  // namespace msgrelay::inbound
