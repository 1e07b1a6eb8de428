#include "servers/http/request_loop.h"

#include <strings.h>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "servers/http/address_lists.h"
#include "servers/http/handler_table.h"
#include "servers/http/log_mask.h"
#include "servers/http/request_parameters.h"
#include "servers/http/request_reader.h"
#include "servers/http/setting_keys.h"

namespace msgrelay::http {
namespace {

constexpr const char* kSource = "ThreadProcessConnection";
constexpr size_t kMaxHost = 100;
constexpr size_t kMaxLoggedPath = 1024;
constexpr unsigned kDefaultTlsPort = 443;
constexpr std::string_view kDefaultRealm = "Qor SMS/MMS Gateway";

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, what.data(), what.size()) == 0) {
            return true;
        }
    }
    return false;
}

// The Host header up to its first blank or control character.
std::string HostHeader(const HttpRequest& request) {
    std::string host = GetHeaderValue(request.text, "Host:", kMaxHost);
    const size_t blank = host.find(' ');
    return blank == std::string::npos ? host : host.substr(0, blank);
}

// A plain request that must go over TLS: redirected (or refused without a Host). True when it
// was answered.
bool RedirectToTls(RequestContext& context, const ServerContext& server) {
    const unsigned tlsPort = server.tlsPort.load();
    if (context.connection.IsTls() || !server.tlsAvailable || tlsPort == 0) {
        return false;
    }
    const bool admin = StartsWithNoCase(context.request.target, "/ADMIN");
    const std::string host = HostHeader(context.request);
    if (!(admin && !host.empty()) && !Settings()->sslRedirect) {
        return false;
    }
    if (host.empty()) {
        SendSslRequired(context.connection, context.reply);
        return true;
    }
    std::string location = "https://" + host.substr(0, host.find(':'));
    if (tlsPort != kDefaultTlsPort) {
        location += ":" + std::to_string(tlsPort);
    }
    location += admin ? "/ADMIN" : "/";
    SendRedirect(context.connection, context.reply, location);
    return true;
}

std::string Realm() {
    std::string realm = MmscIniString("MMSC", HttpKey("HostName"));
    return realm.empty() ? std::string(kDefaultRealm) : realm;
}

// Login with WebAuth. True when the request may go on (with `context.account` set when a user
// logged in); false when it was answered with 401.
bool LogIn(RequestContext& context) {
    const Credentials credentials = PresentedCredentials(context.request);
    if (!context.settings.webAuth) {
        return true;  // credentials are not looked at
    }
    context.account = CheckWebLogin(credentials, context.connection.Peer());
    if (context.account) {
        context.connection.LoggedIn();
        return true;
    }
    if (!credentials.user.empty()) {
        DelayFailedLogin(credentials.user, context.connection.Peer());
    }
    SendAuthorizationRequired(context.connection, context.reply, Realm());
    return false;
}

// One request through its checks to its handler.
void Serve(RequestContext& context, const ServerContext& server) {
    const HttpRequest& request = context.request;
    context.reply.http11 = request.version == 11;
    context.reply.keepAlive = Settings()->enableKeepAlive && context.reply.http11 &&
                              !EqualsNoCase(GetHeaderValue(request.text, "Connection:"), "close");
    if (RedirectToTls(context, server)) {
        return;
    }
    const std::string agent = GetHeaderValue(request.text, "User-agent:", 100);
    context.reply.browser = ContainsNoCase(agent, "Mozilla");
    context.reply.headOnly = request.method == "HEAD";

    const auto lists = CurrentAddressLists();
    if (!IsPeerAllowed(*lists, context.connection.Peer(), context.settings.webAuth)) {
        DebugLogF(kSource, "Connection not allowed from %s...", context.connection.Peer().c_str());
        SendNotAllowed(context.connection, context.reply, context.connection.Peer());
        return;
    }
    // OPTIONS asks what the server takes; it is answered here, so it never reaches a handler
    // (a submission URL must not send a message because a client asked about it).
    if (request.method == "OPTIONS") {
        SendOptions(context.connection, context.reply);
        return;
    }
    if (Dispatch(DispatchStage::kBeforeLogin, context)) {
        return;
    }
    if (!LogIn(context)) {
        return;
    }
    if (context.account && Dispatch(DispatchStage::kAccountPages, context)) {
        return;
    }
    ResetLoginFailures();
    if (DebugEnabled()) {
        const std::string_view path = std::string_view(request.target).substr(0, kMaxLoggedPath);
        DebugLogF(kSource, "Processing request %s", MaskSecretsForLog(path).c_str());
    }
    if (IsMultipartForm(request)) {
        if (auto form = ParseMultipart(request)) {
            RewriteAsForm(context.request, *form);
            context.uploads = std::move(form->files);
            if (DebugEnabled()) {
                DebugLog("ParseMultipart", MaskSecretsForLog(context.request.text));
            }
        }
    }
    Dispatch(DispatchStage::kRequest, context);
}

}  // namespace

void ServeConnection(Connection& connection, const ServerContext& server) {
    DebugLogF(kSource, "Processing connection from %s:%u...", connection.Peer().c_str(),
              connection.PeerPort());
    std::string pipeline;
    bool keepAlive = true;
    while (keepAlive) {
        ReadLimits limits;
        {
            // The three limits are read as one unit of work (one look at SMSGW.INI), which
            // ends before the wait for the request.
            const SmsIniBatch limitsBatch;
            limits = CurrentReadLimits();
        }
        ReadResult read = ReadRequest(connection, pipeline, limits);
        if (read.kind == ReadResult::Kind::kEnded) {
            break;
        }
        if (read.kind == ReadResult::Kind::kRefused) {
            ReplyContext reply;
            reply.http11 = read.version == 11;
            reply.keepAlive = false;
            if (read.httpStatus == 503) {
                SendResponse(connection, reply, "503 Service Unavailable",
                             "Content-Type: text/html\r\n",
                             "<HTML><HEAD><TITLE>\r\n503 Service Unavailable\r\n</TITLE></HEAD>"
                             "<BODY>\r\nERROR:  the server is busy, try again later\r\n"
                             "</BODY></HTML>\r\n");
            } else {
                SendRefusal(connection, reply, read.httpStatus);
            }
            break;
        }
        // Settings read for this request are read once: an edit is seen by the next request.
        SmsIniBatch batch;
        RequestContext context{connection, read.request, {}, {}, {}, {}};
        context.settings.webAuth = IsTrueSetting(GatewaySetting(HttpKey("WebAuth")));
        context.settings.webMenu = IsTrueSetting(GatewaySetting(HttpKey("WebMenu"), "Yes"));
        context.settings.phpEnable = IsTrueSetting(GatewaySetting(HttpKey("PHPEnable")));
        Serve(context, server);
        keepAlive = context.reply.keepAlive;
    }
    DebugLog(kSource, "Request processing complete");
}

}  // namespace msgrelay::http
