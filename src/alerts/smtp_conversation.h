// What an SMTP exchange reached, and what its failure is called in the debug log.
//
// libcurl speaks the protocol (EHLO, STARTTLS, AUTH, MAIL FROM, RCPT TO, DATA, dot-stuffing) and
// reports a failure as one error code; the administrator needs to know which step failed and for
// which address. SmtpConversation follows the command lines libcurl sends and the replies it
// reads (its debug callback's header lines) and keeps only the step and the envelope address it
// names: never an AUTH line's content.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace msgrelay::alerts {

enum class SmtpStage {
    kConnect,   // no byte from the server yet
    kGreeting,  // greeting and EHLO/HELO
    kTls,       // STARTTLS sent
    kAuth,      // AUTH sent
    kMailFrom,  // MAIL FROM sent
    kRcptTo,    // RCPT TO sent
    kData,      // DATA sent, no 354 yet
    kBody,      // the message is being sent or was sent and waits for its reply
    kAccepted,  // the server accepted the message
};

class SmtpConversation {
public:
    // One line libcurl sent, without or with its line end.
    void Sent(std::string_view line);
    // One reply line the server sent.
    void Received(std::string_view line);

    SmtpStage Stage() const { return stage_; }
    // The address of the last MAIL FROM or RCPT TO, without its angle brackets.
    const std::string& Address() const { return address_; }

private:
    SmtpStage stage_ = SmtpStage::kConnect;
    std::string address_;
};

// The debug-log line for a mail that failed with `code` at `stage` (`address` as the
// conversation kept it; `detail` libcurl's error text).
std::string SmtpFailureText(CURLcode code, SmtpStage stage, std::string_view address,
                            std::string_view server, unsigned port, std::string_view detail);

}  // namespace msgrelay::alerts
