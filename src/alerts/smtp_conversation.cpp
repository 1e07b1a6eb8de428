/*
 * Follows an SMTP dialogue line by line to know which stage it reached, then turns a libcurl error
 * code and that stage into the administrator's failure text. Sent moves the stage on each command
 * the client writes and keeps the envelope address of MAIL FROM or RCPT TO. Received moves it on
 * the server's final reply lines for DATA and for the body. SmtpFailureText looks at the code
 * first (shutdown cut, TLS, login, connect) and only then at the stage, so a specific code
 * outranks where the dialogue stood.
 */
#include "alerts/smtp_conversation.h"

#include <strings.h>

namespace msgrelay::alerts {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size check comes first so strncasecmp never reads past the end of text.
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// "MAIL FROM:<a@b> SIZE=10" -> "a@b".
std::string EnvelopeAddress(std::string_view argument) {
    while (!argument.empty() && argument.front() == ' ') {
        argument.remove_prefix(1);
    }
    if (!argument.empty() && argument.front() == '<') {
        const size_t close = argument.find('>');
        // Without '>' everything after '<' is kept; "<a@b> SIZE=10" gives "a@b".
        return std::string(
            argument.substr(1, close == std::string_view::npos ? argument.npos : close - 1));
    }
    // Without angle brackets the address runs to the first blank: "a@b SIZE=10" gives "a@b".
    return std::string(argument.substr(0, argument.find(' ')));
}

bool IsTlsFailure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

// "host:port" as the texts name the server.
std::string ServerName(std::string_view server, unsigned port) {
    return std::string(server) + ":" + std::to_string(port);
}

}  // namespace

void SmtpConversation::Sent(std::string_view line) {
    line = WithoutLineEnd(line);
    // Only the command verbs move the stage. The lines after "AUTH" are credentials (base64);
    // none of them can begin with "MAIL FROM:" or "RCPT TO:" (':' is not a base64 character),
    // and nothing of them is kept.
    if (StartsWithNoCase(line, "EHLO") || StartsWithNoCase(line, "HELO")) {
        // A second EHLO, such as one sent after STARTTLS, sets the stage back to greeting.
        stage_ = SmtpStage::kGreeting;
    } else if (StartsWithNoCase(line, "STARTTLS")) {
        stage_ = SmtpStage::kTls;
    } else if (StartsWithNoCase(line, "AUTH ")) {
        stage_ = SmtpStage::kAuth;
    } else if (StartsWithNoCase(line, "MAIL FROM:")) {
        stage_ = SmtpStage::kMailFrom;
        // 10 is the length of "MAIL FROM:", as 8 is of "RCPT TO:" below.
        address_ = EnvelopeAddress(line.substr(10));
    } else if (StartsWithNoCase(line, "RCPT TO:")) {
        stage_ = SmtpStage::kRcptTo;
        address_ = EnvelopeAddress(line.substr(8));
    } else if (stage_ == SmtpStage::kRcptTo && line.size() == 4 && StartsWithNoCase(line, "DATA")) {
        stage_ = SmtpStage::kData;
    }
}

void SmtpConversation::Received(std::string_view line) {
    // Any line from the server ends the connect stage, because the connection is up.
    if (stage_ == SmtpStage::kConnect) {
        stage_ = SmtpStage::kGreeting;
    }
    // The last line of a reply ("354 ...", "250 ..."): the code and a blank.
    if (line.size() < 4 || line[3] != ' ') {
        return;
    }
    if (stage_ == SmtpStage::kData && line.substr(0, 3) == "354") {
        stage_ = SmtpStage::kBody;
    } else if (stage_ == SmtpStage::kBody && line[0] == '2') {
        stage_ = SmtpStage::kAccepted;
    }
}

std::string SmtpFailureText(CURLcode code, SmtpStage stage, std::string_view address,
                            std::string_view server, unsigned port, std::string_view detail) {
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        // A transfer aborted by a callback is reported as the shutdown's cut, ahead of every other
        // cause.
        return "Mail to SMTP server " + ServerName(server, port) + " cut short by the shutdown";
    }
    if (IsTlsFailure(code)) {
        return "SSL Connection failed for SMTP server " + ServerName(server, port) + " (" +
               std::string(detail) + ")";
    }
    // Any failure while the stage is kAuth counts as bad credentials, whatever the code.
    if (code == CURLE_LOGIN_DENIED || stage == SmtpStage::kAuth) {
        return "SMTP Authentication failed.  User name and/or password incorrect.";
    }
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
        stage == SmtpStage::kConnect) {
        return "Unable to connect to SMTP server " + ServerName(server, port);
    }
    switch (stage) {
        case SmtpStage::kMailFrom:
            return "SMTP Server rejected sender address:  " + std::string(address);
        case SmtpStage::kRcptTo:
            return "SMTP Server rejected recipient address:  " + std::string(address);
        case SmtpStage::kData:
            return "SMTP Server rejected message submission";
        case SmtpStage::kBody:
            return "SMTP Server rejected message";
        // Other stages, such as kGreeting, kTls and kAccepted, fall here with libcurl's detail
        // text.
        default:
            return "Mail to SMTP server " + ServerName(server, port) + " failed (" +
                   std::string(detail) + ")";
    }
}

}  // namespace msgrelay::alerts
