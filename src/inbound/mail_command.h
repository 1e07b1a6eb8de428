// A two-way command that is an e-mail ("mailto:"): the message becomes a mail sent through the
// gateway's SMTP server (AlertEMailSMTPServer and its port, user and password; STARTTLS
// required with AlertEMailSMTPUseSSL, and TLS from the first byte on port 465; certificates
// checked as TLSCAFile and TLSVerifyPeer say), from 2WayEMailSender (else AlertEMailSender).
//
// The command is a mailto URL whose placeholders were percent-encoded (command_values.h) and are
// decoded here, after the URL was cut into its parts, so a value can never add a part:
// "mailto:" address ["?" "subject=" ... "&" "body=" ...]. Other header fields of the URL (to,
// cc, bcc, ...) are ignored: the mail goes to the one address and nowhere else. The form
// "mailto:@@SMSPREFIX@@" sends the text after the first word to the address the first word
// is. Without a body the text is the body; without a subject it is "SMS from <sender>".
//
// Nothing from the message can add a header or a recipient: the address must be a plain
// bare address (no blanks, no line ends, no "<>,;:\"()[]"), a subject's control characters become
// blanks and non-ASCII subjects are encoded (RFC 2047), and the body is only ever body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inbound/command_outcome.h"

namespace msgrelay::inbound {

struct MailRequest {
    std::string to;
    std::string subject;
    std::string body;
};

// The mailto URL's address, subject and body, percent-decoded. `textBody` is the body when the
// URL has none; `defaultSubject` the subject likewise. nullopt when it is not a mailto URL.
std::optional<MailRequest> ParseMailto(std::string_view url, std::string_view textBody,
                                       std::string_view defaultSubject);

// A plain address: local part and domain of safe characters, at most 254 characters.
bool IsValidMailAddress(std::string_view address);

// The whole mail (headers and body, CR LF lines) as it is handed to the SMTP server.
std::string FormatMail(const MailRequest& mail, std::string_view from, int64_t now,
                       std::string_view messageId);

// The answer to a message whose mailto address is not one.
std::string InvalidAddressReply(std::string_view address);

// Sends the mail. A mail the server did not take is a failure retried on the "2Way" schedule.
CommandOutcome RunMailCommand(const MailRequest& mail);

}  // namespace msgrelay::inbound
