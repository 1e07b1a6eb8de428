/*
 * Sends one alert mail through libcurl's SMTP support on a single easy handle with one blocking
 * curl_easy_perform. ChooseSmtpTls and SmtpUrl turn the settings into a transport and a URL.
 * SendAlertMailSmtp then sets the envelope, upload, timeouts and callbacks. ReadUpload feeds the
 * message from an Upload cursor and OnProgress aborts when `cut` is set. OnDebug passes protocol
 * lines to an SmtpConversation, so a failure can be logged with the stage and address reached. All
 * of this state lives on SendAlertMailSmtp's stack and outlives the perform call.
 */
#include "alerts/alert_mail_smtp.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "alerts/smtp_conversation.h"
#include "core/debug_log.h"
#include "platform/loopback_host.h"
#include "servers/http_client/curl_util.h"

namespace msgrelay::alerts {
namespace {

constexpr const char* kSource = "ReportEventToEMail";
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kReplyTimeoutSeconds = 15;
constexpr long kMailTimeoutSeconds = 60;

struct Upload {
    std::string_view data;
    size_t at = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    // Copies at most what libcurl's buffer holds; once `at` reaches the end it returns 0, which
    // ends the upload.
    const size_t n = std::min(size * count, upload->data.size() - upload->at);
    std::memcpy(buffer, upload->data.data() + upload->at, n);
    upload->at += n;
    return n;
}

// Each header line libcurl sends or reads moves the conversation on; nothing is printed.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* conversation = static_cast<SmtpConversation*>(user);
    const std::string_view text(data, size);
    // Only header lines, that is SMTP commands and replies, reach the conversation; data and TLS
    // traffic are ignored.
    if (type == CURLINFO_HEADER_OUT) {
        conversation->Sent(text);
    } else if (type == CURLINFO_HEADER_IN) {
        conversation->Received(text);
    }
    return 0;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cut = static_cast<const std::atomic<bool>*>(user);
    // A nonzero return makes libcurl abort the transfer; a null `cut` never aborts.
    return cut != nullptr && cut->load() ? 1 : 0;
}

std::string_view Unbracketed(std::string_view host) {
    // Brackets are stripped so SmtpUrl adds them exactly once: "[::1]" and "::1" both end up as
    // "[::1]".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

}  // namespace

SmtpTls ChooseSmtpTls(const AlertMailSettings& settings) {
    // Port 465 means implicit TLS whatever AlertEMailSMTPUseSSL says.
    if (settings.port == kImplicitTlsSmtpPort) {
        return SmtpTls::kImplicit;
    }
    // A user name sent to a host other than loopback forces STARTTLS, keeping the credentials off
    // a plain connection.
    if (settings.useTls || (!settings.user.empty() && !platform::IsLoopbackHost(settings.server))) {
        return SmtpTls::kStartTls;
    }
    return SmtpTls::kNone;
}

std::string SmtpUrl(const AlertMailSettings& settings, SmtpTls tls) {
    std::string host(Unbracketed(settings.server));
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return std::string(tls == SmtpTls::kImplicit ? "smtps://" : "smtp://") + host + ":" +
           std::to_string(settings.port);
}

bool SendAlertMailSmtp(const AlertMailSettings& settings, std::string_view message,
                       const std::atomic<bool>* cut) {
    http_client::CurlEasy curl = http_client::NewCurlEasy();
    if (!curl) {
        DebugLog(kSource, "libcurl cannot make a handle for the alert mail");
        return false;
    }
    const SmtpTls tls = ChooseSmtpTls(settings);
    const std::string url = SmtpUrl(settings, tls);
    const std::string from = "<" + settings.sender + ">";
    http_client::CurlSlist recipients;
    for (const std::string& recipient : settings.recipients) {
        // curl_slist_append returns the list head, or null on failure; a null result leaves the
        // old list untouched and still owned by `recipients`.
        curl_slist* grown = curl_slist_append(recipients.get(), ("<" + recipient + ">").c_str());
        if (grown == nullptr) {
            DebugLog(kSource, "Out of memory for the alert mail's recipients");
            return false;
        }
        // The returned head can be the very pointer already held, so it is released before reset;
        // otherwise reset would free the list it is handed.
        recipients.release();
        recipients.reset(grown);
    }
    Upload upload{message};
    SmtpConversation conversation;
    // libcurl writes its message here on failure; starting empty lets the check below fall back to
    // curl_easy_strerror.
    char error[CURL_ERROR_SIZE] = "";

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    // NOSIGNAL stops libcurl from using signals for its timeouts, which is required when it runs
    // off the main thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplyTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kMailTimeoutSeconds);
    // Progress reporting must be on, or XFERINFOFUNCTION is never called and `cut` would have no
    // effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, cut);
    // The debug callback only feeds the conversation; libcurl prints nothing.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &conversation);
    if (tls != SmtpTls::kNone) {
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, settings.verifyPeer ? 1L : 0L);
        // VERIFYHOST 2 checks the server name against the certificate; both checks are turned off
        // together when verifyPeer is false.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, settings.verifyPeer ? 2L : 0L);
        if (!settings.caFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile.c_str());
        }
    }
    if (!settings.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings.user.c_str());
        // The password goes only to libcurl; SmtpFailureText is never passed it.
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings.password.c_str());
    }
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // The error buffer usually holds more detail than the generic text for `rc`.
        const std::string detail = error[0] != '\0' ? error : curl_easy_strerror(rc);
        DebugLog(kSource, SmtpFailureText(rc, conversation.Stage(), conversation.Address(),
                                          settings.server, settings.port, detail));
        return false;
    }
    return true;
}

}  // namespace msgrelay::alerts
