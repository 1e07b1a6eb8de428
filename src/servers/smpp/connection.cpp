/*
 * Runs one accepted SMPP client connection on its own thread: socket options, an optional TLS
 * accept, the wait for the bind, the account and connection-limit checks, then the bound loop
 * until the client leaves, the link fails or shutdown begins. A refused bind is handed with its
 * socket and TLS session to the server's rejection thread. While bound, the connection holds an
 * active-connection record, an account connection slot, a user marker and a cuttable-link
 * registration, released in reverse order when the inner block ends. BoundClient interleaves
 * delivery passes, library yields, liveness checks and periodic account re-checks.
 */
#include "servers/smpp/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "accounts/login_failures.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "routing/smpp_link_registry.h"
#include "servers/shared/connection_priority.h"
#include "servers/smpp/account_slots.h"
#include "servers/smpp/active_connections.h"
#include "servers/smpp/delivery_loop.h"
#include "servers/smpp/login_check.h"
#include "servers/smpp/marker_files.h"
#include "servers/smpp/setting_keys.h"

namespace msgrelay::smppsrv {
namespace {

constexpr const char* kSource = "ThreadProcessSMPPConnection";
constexpr int kLoginWaitSeconds = 120;
constexpr int kTransmitterYieldSeconds = 2;
constexpr int kReceiverYieldSeconds = 1;
// With these defaults a silent client is sent an enquire_link after 58 s, before the 120 s
// inactivity close.
constexpr long kDefaultInactivitySeconds = 120;
constexpr long kDefaultKeepAliveSeconds = 58;
constexpr long kDefaultMaxConnections = 4;
constexpr long kDefaultValidateSeconds = 60;

struct Peer {
    std::string ip;
    unsigned port = 0;
};

// A failed getpeername, or a family other than IPv4 and IPv6, yields an empty address and port 0.
Peer PeerOf(int socket) {
    Peer peer;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return peer;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        peer.port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            // An IPv4-mapped IPv6 address keeps its IPv4 part in the last four bytes, so it is
            // shown as plain dotted IPv4, as an IPv4 client would be.
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
        peer.port = ntohs(v6->sin6_port);
    }
    peer.ip = text;
    return peer;
}

long NumberSetting(SettingKey key, long defaultValue) {
    const std::string value = GatewaySetting(key);
    // Only an absent or empty setting takes the default; any other text goes to ParseNumberSetting
    // as it stands.
    return value.empty() ? defaultValue : ParseNumberSetting(value);
}

// The settings a connection reads when it starts (and its time-outs again at each re-check).
struct ConnectionSettings {
    uint64_t inactivityMs = 0;  // 0: never
    uint64_t keepAliveMs = 0;   // 0: no enquire_link to the client
    uint32_t maxConnections = kDefaultMaxConnections;
    uint64_t validateMs = kDefaultValidateSeconds * 1000;
    uint32_t window = 0;

    static ConnectionSettings Read() {
        ConnectionSettings s;
        s.inactivityMs = InactivityMs();
        s.keepAliveMs = KeepAliveMs();
        const long max = NumberSetting(SmppServerKey("SMPPServerMaxConnectionsPerUser"),
                                       kDefaultMaxConnections);
        // A non-positive value becomes 0, and TryAcquire admits nothing under a limit of 0 unless
        // the account's throughput names its own connection count.
        s.maxConnections = max > 0 ? static_cast<uint32_t>(max) : 0;
        const long validate = NumberSetting(SmppServerKey("SMPPServerValidateUserInterval"),
                                            kDefaultValidateSeconds);
        // A non-positive interval falls back to 60 s; 0 would otherwise re-check on every pass of
        // the loop.
        s.validateMs = validate > 0 ? static_cast<uint64_t>(validate) * 1000
                                    : kDefaultValidateSeconds * 1000;
        const long window = NumberSetting(SmppServerKey("SMPPServerAsyncWindowSize"), 0);
        s.window = window > 0 ? static_cast<uint32_t>(window) : 0;
        return s;
    }
    static uint64_t InactivityMs() {
        const long seconds =
            NumberSetting(SmppServerKey("SMPPServerEnquireLink"), kDefaultInactivitySeconds);
        // SMPPServerEnquireLink sets the inactivity limit, not the probe interval; 0 or less
        // disables the inactivity close.
        return seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
    }
    static uint64_t KeepAliveMs() {
        const long seconds =
            NumberSetting(SmppServerKey("SMPPServerKeepAlive"), kDefaultKeepAliveSeconds);
        return seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
    }
};

struct Login {
    std::string systemId;
    std::string password;
    unsigned sequence = 0;
    unsigned commandId = 0;
    unsigned char interfaceVersion = 0;
};

// Waits for the bind in one-second steps, so that a stop is never held up by a silent client.
std::optional<Login> WaitForBind(const SmppServerApi& api, int socket, SslSession* tls) {
    // The library fills these zeroed fixed-size buffers; they are copied into strings only once a
    // bind has arrived.
    char systemId[PDULINK_SYSTEM_ID_SIZE] = {};
    char password[PDULINK_PASSWORD_SIZE] = {};
    Login login;
    // At most kLoginWaitSeconds one-second waits, about 120 s, ending early at shutdown; a client
    // that never binds gets nullopt.
    for (int waited = 0; waited < kLoginWaitSeconds && !ShutdownRequested(); ++waited) {
        if (api.waitForLogin(socket, tls, 1, systemId, password, &login.sequence,
                             &login.commandId, &login.interfaceVersion) != 0) {
            login.systemId = systemId;
            login.password = password;
            return login;
        }
        // A link status of 0 means the client is gone, so the wait ends at once.
        if (api.checkLinkStatus(socket, tls, "") == 0) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The bound part of a connection, from the accepted login to the end of its loop.
class BoundClient {
public:
    BoundClient(SmppServerContext& server, int socket, SslSession* tls, const Peer& peer,
                const Login& login, SmppAccountProfile profile, ConnectionSettings settings)
        : api_(server.api),
          socket_(socket),
          tls_(tls),
          peer_(peer),
          login_(login),
          account_(profile.name),
          profile_(std::move(profile)),
          settings_(settings) {}

    void Run() {
        // Any bind whose command is not PDULINK_BIND_TRANSMITTER gets a delivery loop, so
        // receivers and transceivers both get one.
        const bool receives = login_.commandId != PDULINK_BIND_TRANSMITTER;
        std::optional<DeliveryLoop> delivery;
        if (receives) {
            delivery.emplace(api_, socket_, tls_, account_,
                             DeliverWindowSize(api_, account_, settings_.window));
        }
        uint64_t validatedAt = platform::MonotonicMs();
        while (!ShutdownRequested()) {
            // Checked at the top of each pass: an unbind seen by the activity callback, or a dead
            // link, ends the loop before another yield.
            if (Closing() || api_.checkLinkStatus(socket_, tls_, "") == 0) {
                break;
            }
            int linkError = 0;
            if (delivery) {
                if (!delivery->Pass()) {
                    break;
                }
                // Receivers yield with kReceiverYieldSeconds (1) and transmitters with
                // kTransmitterYieldSeconds (2), so a receiver comes back to its delivery pass more
                // often.
                api_.yield(socket_, tls_, kReceiverYieldSeconds, account_.c_str(), &linkError);
                delivery->ProcessCompletions();
            } else {
                api_.yield(socket_, tls_, kTransmitterYieldSeconds, account_.c_str(), &linkError);
            }
            // A link error from the yield, an inactivity time-out or an unanswered enquire_link
            // ends the loop; Inactive is checked first, so a client past both limits is logged as
            // inactive.
            if (linkError != 0 || Inactive() || !KeptAlive()) {
                break;
            }
            // Every validateMs the time-outs are re-read, so their changes reach open connections;
            // the connection limit and window stay as read at the start. validatedAt is reset
            // before the re-check, so a slow re-check does not start the next one at once.
            if (platform::MonotonicMs() - validatedAt >= settings_.validateMs) {
                validatedAt = platform::MonotonicMs();
                settings_.inactivityMs = ConnectionSettings::InactivityMs();
                settings_.keepAliveMs = ConnectionSettings::KeepAliveMs();
                if (!Revalidate()) {
                    break;
                }
            }
        }
        // Drain runs after the loop whatever ended it: shutdown, a link failure, a time-out or a
        // failed re-check.
        if (delivery) {
            delivery->Drain();
        }
    }

private:
    bool Closing() const {
        const auto activity = ProcessActiveConnections().Find(socket_);
        // A socket without a record counts as not closing.
        return activity && activity->closing;
    }

    bool Inactive() const {
        if (settings_.inactivityMs == 0) {
            return false;
        }
        const auto activity = ProcessActiveConnections().Find(socket_);
        // Strictly greater: with a 120000 ms limit and last activity at 10000, the close comes
        // from 130001 on.
        if (activity && platform::MonotonicMs() - activity->lastActivityMs > settings_.inactivityMs) {
            DebugLog(kSource, "Closing inactive connection");
            return true;
        }
        return false;
    }

    // After keepAliveMs without a PDU from the client, an enquire_link asks whether it is still
    // there. The library waits [SMPP] CommandTimeout for the answer (handling whatever else the
    // client sends meanwhile); a client that does not answer in that time, or whose link fails,
    // is closed. The answer is the client's activity: the library hands the awaited response to
    // this call rather than to the activity callback.
    bool KeptAlive() const {
        if (settings_.keepAliveMs == 0) {
            return true;
        }
        const auto activity = ProcessActiveConnections().Find(socket_);
        // With a 58000 ms interval and last activity at 10000, the probe is sent from 68000 on; a
        // missing record skips it.
        if (!activity || platform::MonotonicMs() - activity->lastActivityMs < settings_.keepAliveMs) {
            return true;
        }
        if (api_.enquireLink(socket_, tls_, account_.c_str()) < 0) {
            DebugLog(kSource, "Closing connection, no answer to enquire_link");
            return false;
        }
        // Touching restarts the silence window, so the next probe waits another keepAliveMs
        // instead of going out on the next pass.
        ProcessActiveConnections().Touch(socket_, platform::MonotonicMs());
        return true;
    }

    bool Revalidate() {
        const AccountCheck check = RecheckSmppAccount(login_.password, peer_.ip, &profile_);
        if (check == AccountCheck::kOk) {
            // The table entry is shared, so the new pacing and forced senders apply to every
            // connection of this account.
            ProcessAccountSlots().SetProfile(
                account_, ParseThroughput(profile_.throughput).intervalMs, profile_.forcedSenders);
            return true;
        }
        const char* text = TerminationText(check);
        // An empty termination text marks a check outcome that keeps the connection open.
        if (text[0] == '\0') {
            return true;
        }
        DebugLog(kSource, text);
        return false;
    }

    const SmppServerApi& api_;
    int socket_;
    SslSession* tls_;
    Peer peer_;
    Login login_;
    const std::string account_;   // the record's spelling, for the connection's whole life
    SmppAccountProfile profile_;  // from the login and the latest re-check
    ConnectionSettings settings_;
};

// The TLS session of a connection, freed when the connection thread ends (unless handed to the
// rejection thread).
class TlsSession {
public:
    // Starts empty for plain connections; Reset installs the accepted session, and Release hands
    // it out so this destructor no longer frees it.
    TlsSession(const SmppTlsCalls& calls, SslSession* session) : calls_(calls), session_(session) {}
    ~TlsSession() {
        if (session_ != nullptr) {
            calls_.free(session_);
        }
    }
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;
    SslSession* Get() const { return session_; }
    void Reset(SslSession* session) { session_ = session; }
    SslSession* Release() {
        SslSession* session = session_;
        session_ = nullptr;
        return session;
    }

private:
    const SmppTlsCalls& calls_;
    SslSession* session_;
};

}  // namespace

void SetSmppSocketOptions(int socket) {
    const int receiveBuffer = 32768;
    // A fixed 32 KiB receive buffer; with SMPPNoDelay on, Nagle's algorithm is turned off instead
    // of the send buffer being set to 16 KiB.
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (IsTrueSetting(GatewaySetting(SmppServerKey("SMPPNoDelay")))) {
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    } else {
        const int sendBuffer = 16384;
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }
    const int on = 1;
    const int idleSeconds = 60;
    const int intervalSeconds = 10;
    const int probes = 6;
    // Keep-alive probes start after 60 s idle and repeat every 10 s, 6 times, so the kernel gives
    // up on a vanished peer after about 60 + 6 × 10 = 120 s.
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void RunSmppConnection(SmppServerContext& server, platform::UniqueFd socket, bool tls,
                       servers::ConnectionGate::Ticket* place) {
    servers::LowerConnectionThreadPriority();
    const SmppServerApi& api = server.api;
    // The address is read and the options set before the TLS handshake, so the options cover the
    // handshake and every log line can name the peer.
    const Peer peer = PeerOf(socket.Get());
    SetSmppSocketOptions(socket.Get());

    TlsSession session(server.tls, nullptr);
    if (tls) {
        char error[1024] = {};
        SslSession* accepted = server.tls.accept(socket.Get(), error, sizeof error);
        if (accepted == nullptr) {
            DebugLog("ThreadProcessSSLSMPPConnection", error);
            // A failed handshake returns before any record or slot exists.
            return;
        }
        session.Reset(accepted);
    }
    DebugLogF(kSource, "Processing SMPP connection from %s...", peer.ip.c_str());
    // Read once per connection; the bound loop re-reads only its time-outs.
    const ConnectionSettings settings = ConnectionSettings::Read();
    {
        // The record exists from before the bind, so activity during the wait is tracked; the
        // inner block removes it before the final log line.
        ActiveConnectionRecord record(socket.Get());
        const std::optional<Login> login = WaitForBind(api, socket.Get(), session.Get());
        if (!login) {
            DebugLogF(kSource, "Releasing SMPP connection from %s", peer.ip.c_str());
            return;
        }

        SmppAccountProfile profile;
        AccountCheck check = CheckSmppAccount(login->systemId, login->password, peer.ip, &profile);
        const Throughput throughput = ParseThroughput(profile.throughput);
        // A non-zero connection count in the account's throughput overrides the global per-user
        // limit: "10/1/2" allows 2 connections whatever SMPPServerMaxConnectionsPerUser says.
        const uint32_t limit =
            throughput.connections != 0 ? throughput.connections : settings.maxConnections;
        ConnectionSlot slot;
        bool accepted = check == AccountCheck::kOk;
        uint32_t ownFailures = 0;
        if (!accepted) {
            DebugLogF(kSource, "%s: %s", RefusalText(check), login->systemId.c_str());
            // Failed credentials are counted by system id and address; the count goes to the
            // rejection thread as ownFailures.
            ownFailures = accounts::ProcessLoginFailures().Fail(login->systemId, peer.ip,
                                                                platform::MonotonicMs());
        } else {
            uint32_t held = 0;
            // Check and take happen under one lock; on success the slot's destructor releases it
            // when the block ends, whichever way it ends.
            if (ProcessAccountSlots().TryAcquire(profile.name, limit, &held)) {
                slot = ConnectionSlot(&ProcessAccountSlots(), profile.name);
            } else {
                DebugLogF(kSource,
                          "SMPP Connection rejected, connection count for user %s exceeds maximum "
                          "of %u",
                          profile.name.c_str(), limit);
                accepted = false;
            }
        }
        if (!accepted) {
            RefusedLogin refused;
            // Release moves the TLS session out of TlsSession, so it is not freed here; freeTls
            // lets the receiver free it.
            refused.tls = session.Release();
            refused.freeTls = server.tls.free;
            refused.sequence = login->sequence;
            refused.bindCommandId = login->commandId;
            refused.clientIp = peer.ip;
            refused.ownFailures = ownFailures;
            // The record goes before the socket is handed over: the descriptor number may be
            // reused as soon as the rejection thread closes it.
            record.Dismiss();
            refused.socket = std::move(socket);
            server.rejections.Refuse(std::move(refused));
            return;
        }

        // A successful bind resets the rejection counters and clears this account's login
        // failures.
        server.rejections.ResetFailures();
        accounts::ProcessLoginFailures().Succeed(profile.name);
        // Must follow TryAcquire: SetProfile ignores accounts without an entry, and the slot just
        // taken keeps one alive.
        ProcessAccountSlots().SetProfile(profile.name, throughput.intervalMs, profile.forcedSenders);
        if (api.acceptLogin(socket.Get(), session.Get(), login->sequence, login->commandId,
                            login->interfaceVersion) < 0) {
            // The slot, record and TLS session are released by their destructors on this return.
            DebugLogF(kSource, "Releasing SMPP connection from %s", peer.ip.c_str());
            return;
        }
        if (place != nullptr) {
            place->LoggedIn();  // a bound client no longer counts against its address
        }
        const ActiveUserMarker marker =
            ActiveUserMarker::Create(peer.ip, peer.port, BindMode(login->commandId), profile.name);
        // A client that stopped answering holds a deliver_sm or an enquire_link in the library
        // for up to CommandTimeout; a stop cuts the link after ShutdownTimeout as it cuts SMSC
        // links.
        const routing::CuttableLink cuttable(socket.Get());
        // Run blocks for the life of the bound connection; afterwards cuttable, marker, slot and
        // record are destroyed in reverse order of construction.
        BoundClient(server, socket.Get(), session.Get(), peer, *login, profile, settings).Run();
    }
    // Reached only after a bound connection ends; every earlier path returns from inside the
    // block.
    DebugLogF(kSource, "Releasing SMPP connection from %s", peer.ip.c_str());
}

}  // namespace msgrelay::smppsrv
