/*
 * Sends the e-mail a two-way "mailto:" command asks for, over SMTP with libcurl. ParseMailto
 * splits the URL into address, subject and body; the body falls back to the message text and the
 * subject to a default. RunMailCommand checks the address, reads the SMTP settings afresh on every
 * call, builds the message with FormatMail and streams it to libcurl through ReadUpload. An
 * invalid address is not reported as a failure: the outcome carries a reply text for the sender
 * instead. A missing server, a libcurl error or an SMTP error gives a failed outcome with an error
 * text.
 */
#include "inbound/mail_command.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "inbound/setting_keys.h"
#include "platform/loopback_host.h"
#include "servers/http_client/client_settings.h"
#include "servers/http_client/curl_util.h"
#include "store/unique_ids.h"
#include "textcodec/text_codec.h"

namespace msgrelay::inbound {
namespace {

constexpr const char* kSource = "ThreadProcessInboundSMS";
constexpr std::string_view kMailto = "mailto:";
// The upper limit on the length of an address, at-sign and domain included.
constexpr size_t kMaxAddress = 254;
constexpr long kSmtpTimeoutSeconds = 60;
constexpr long kSmtpImplicitTlsPort = 465;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// A '%' followed by two hex digits becomes that byte, and any other '%' is kept as it is. Example:
// "a%20b" gives "a b", while "%zz" stays "%zz".
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = textcodec::HexDigitValue(text[i + 1]);
            const int low = textcodec::HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high << 4 | low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Letters, digits, the atext symbols and '.'; quoted local parts are not accepted.
bool IsLocalPartChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr;
}

bool IsDomainChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// Control characters (line ends above all) become blanks: a header value stays one line.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return line;
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Standard Base64 with '=' padding. Example: "ab" gives v = 0x616200, whose sextets 24, 22 and 8
// give "YWI", plus one '=' for "YWI=".
std::string Base64(std::string_view data) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                           static_cast<unsigned char>(data[i + 1]) << 8 |
                           static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < data.size()) {
        uint32_t v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) {
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        }
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The subject as a header value: one line, and RFC 2047 encoded when it is not ASCII.
std::string SubjectHeader(std::string_view subject) {
    const std::string line = OneLine(subject);
    if (IsAscii(line)) {
        return line;
    }
    // The whole subject becomes a single encoded word.
    return "=?UTF-8?B?" + Base64(line) + "?=";
}

// The body with every line ending written as CR LF.
std::string BodyLines(std::string_view body) {
    // A CR LF pair counts as one line ending. Example: "a\r\nb\rc" gives "a\r\nb\r\nc\r\n". A
    // final CR LF is added when it is missing, so an empty body becomes "\r\n".
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < body.size() && body[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) {
        out += "\r\n";
    }
    return out;
}

struct MailSettings {
    std::string server;
    long port = 25;
    bool useTls = false;
    std::string user;
    std::string password;
    std::string from;
};

MailSettings ReadMailSettings() {
    // The batch object is held while all the SMTP keys are read.
    const SmsIniBatch batch;
    MailSettings s;
    s.server = GatewaySetting(InboundKey("AlertEMailSMTPServer"));
    const long port = ParseNumberSetting(GatewaySetting(InboundKey("AlertEMailSMTPPort")));
    // A port outside 1 to 65535, or one that is not a number, falls back to 25.
    s.port = port > 0 && port < 65536 ? port : 25;
    s.useTls = IsTrueSetting(GatewaySetting(InboundKey("AlertEMailSMTPUseSSL")));
    s.user = GatewaySetting(InboundKey("AlertEMailSMTPUser"));
    s.password = GatewaySetting(InboundKey("AlertEMailSMTPPass"));
    s.from = GatewaySetting(InboundKey("2WayEMailSender"));
    if (s.from.empty()) {
        s.from = GatewaySetting(InboundKey("AlertEMailSender"));
    }
    if (s.from.empty()) {
        // The rest of the buffer is zero from its initialisation, and gethostname gets one byte
        // less than the buffer. The last byte therefore stays a terminator even when the name is
        // cut.
        char host[256] = "localhost";
        gethostname(host, sizeof host - 1);
        s.from = std::string("msgrelay@") + host;
    }
    return s;
}

struct UploadSource {
    std::string_view data;
    size_t at = 0;
};

// The libcurl read callback. It copies as many of the remaining bytes as fit and moves `at` on;
// returning 0 ends the upload.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<UploadSource*>(user);
    const size_t n = std::min(size * count, source->data.size() - source->at);
    std::memcpy(buffer, source->data.data() + source->at, n);
    source->at += n;
    return n;
}

}  // namespace

bool IsValidMailAddress(std::string_view address) {
    // The split is at the last '@', so only the domain part can never hold one.
    const size_t at = address.rfind('@');
    if (address.empty() || address.size() > kMaxAddress || at == std::string_view::npos ||
        at == 0 || at + 1 >= address.size()) {
        return false;
    }
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    for (const char c : local) {
        if (!IsLocalPartChar(c)) {
            return false;
        }
    }
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
        return false;
    }
    for (const char c : domain) {
        if (!IsDomainChar(c)) {
            return false;
        }
    }
    // The domain may not start with '.' or '-', end with '.', or hold "..". Example: "user@-x.com"
    // is rejected.
    return domain.front() != '.' && domain.back() != '.' && domain.front() != '-' &&
           domain.find("..") == std::string_view::npos;
}

std::optional<MailRequest> ParseMailto(std::string_view url, std::string_view textBody,
                                       std::string_view defaultSubject) {
    // The scheme is matched without regard to case. Anything else is not a mail command and gives
    // no request.
    if (!StartsWithNoCase(url, kMailto)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kMailto.size());
    const size_t question = rest.find('?');
    MailRequest mail;
    mail.to = PercentDecode(rest.substr(0, question));
    std::optional<std::string> subject;
    std::optional<std::string> body;
    if (question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string_view field = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
            const size_t equals = field.find('=');
            if (equals == std::string_view::npos) {
                // A field without '=' is skipped. For a repeated name the last value wins.
                continue;
            }
            const std::string_view name = field.substr(0, equals);
            const std::string value = PercentDecode(field.substr(equals + 1));
            if (name.size() == 7 && strncasecmp(name.data(), "subject", 7) == 0) {
                subject = value;
            } else if (name.size() == 4 && strncasecmp(name.data(), "body", 4) == 0) {
                body = value;
            }
        }
    }
    // A subject or body given as an empty value stays empty: the fallbacks apply only when the
    // field is absent.
    mail.subject = subject.value_or(std::string(defaultSubject));
    mail.body = body.value_or(std::string(textBody));
    return mail;
}

std::string FormatMail(const MailRequest& mail, std::string_view from, int64_t now,
                       std::string_view messageId) {
    const std::time_t when = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&when, &local);
    char date[64];
    // The date is written in local time with its numeric UTC offset.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);
    std::string text;
    // Header values pass through OneLine, so a line end inside them cannot start another header.
    text += "From: <" + OneLine(from) + ">\r\n";
    text += "To: <" + OneLine(mail.to) + ">\r\n";
    text += "Subject: " + SubjectHeader(mail.subject) + "\r\n";
    text += std::string("Date: ") + date + "\r\n";
    text += "Message-ID: <" + OneLine(messageId) + ">\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n";
    text += "\r\n";
    text += BodyLines(mail.body);
    return text;
}

std::string InvalidAddressReply(std::string_view address) {
    return "Invalid e-mail recipient:  " + std::string(address) +
           ".  Please specify a valid e-mail address to start the text of your message.";
}

CommandOutcome RunMailCommand(const MailRequest& mail) {
    CommandOutcome outcome;
    // The outcome's status stays as constructed and only the reply is set, so the sender is told
    // about the bad address.
    if (!IsValidMailAddress(mail.to)) {
        outcome.reply = InvalidAddressReply(OneLine(mail.to));
        return outcome;
    }
    const MailSettings settings = ReadMailSettings();
    // A sender address that fails the same check stops the send, just as a missing server does.
    if (settings.server.empty() || !IsValidMailAddress(settings.from)) {
        DebugLog(kSource, "No SMTP server (AlertEMailSMTPServer) or sender address for e-mail");
        outcome.status = CommandStatus::kFailed;
        outcome.error = "No SMTP server configured";
        return outcome;
    }
    const http_client::ClientSettings tls = http_client::ReadClientSettings();
    http_client::CurlEasy curl = http_client::NewCurlEasy();
    if (!curl) {
        outcome.status = CommandStatus::kFailed;
        outcome.error = "libcurl cannot make a handle";
        return outcome;
    }
    char id[64];
    // Eight hex digits of a process-wide counter plus the current time give each message its own
    // Message-ID.
    std::snprintf(id, sizeof id, "%08X.%ld@msgrelay", ProcessUniqueIds().Next(),
                  static_cast<long>(std::time(nullptr)));
    const std::string text = FormatMail(mail, settings.from, std::time(nullptr), id);
    UploadSource source{text};
    const bool implicitTls = settings.port == kSmtpImplicitTlsPort;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + settings.server +
                            ":" + std::to_string(settings.port);
    const std::string from = "<" + settings.from + ">";
    // The recipient list holds just this one address, and CurlSlist owns it.
    http_client::CurlSlist recipients(curl_slist_append(nullptr, ("<" + mail.to + ">").c_str()));
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadUpload);
    // `source` stays on the stack until curl_easy_perform returns, which is the last point libcurl
    // calls ReadUpload.
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kSmtpTimeoutSeconds);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters because this runs
    // on worker threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A login goes in clear only to a server on this machine: elsewhere STARTTLS is required.
    const bool tlsRequired = settings.useTls || implicitTls ||
                             (!settings.user.empty() && !platform::IsLoopbackHost(settings.server));
    if (tlsRequired) {
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, tls.verifyPeer ? 1L : 0L);
        // With peer checks on, the host name in the certificate must also match (value 2). With
        // them off, both checks are dropped.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, tls.verifyPeer ? 2L : 0L);
        if (!tls.caFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, tls.caFile.c_str());
        }
    }
    if (!settings.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings.password.c_str());
    }
    // This blocks the calling thread until the transfer ends or the 60-second timeout passes.
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        DebugLogF(kSource, "E-mail to %s through %s failed: %s", mail.to.c_str(), url.c_str(),
                  curl_easy_strerror(rc));
        outcome.status = CommandStatus::kFailed;
        outcome.error = std::string("SMTP: ") + curl_easy_strerror(rc);
        return outcome;
    }
    DebugLogF(kSource, "E-mail sent to %s", mail.to.c_str());
    return outcome;
}

}  // namespace msgrelay::inbound
