// How many connections a server holds, in total and per client address before login, and the
// admission of each new one against its caps.
//
// Every connection costs a descriptor and a thread (one thread per connection is the servers'
// design), and descriptors are shared with everything else the gateway does: queue files, logs,
// SMSC links. A client that opens connections and sends nothing must not be able to take them
// all. So a server admits a connection only while it holds fewer than its total cap, and fewer
// than its per-address cap from the same address among the connections that have not logged in;
// a connection that logged in no longer counts against its address. Both caps are also held
// below what the process's descriptor limit allows (CapsWithinDescriptors), so the caps run out
// before the descriptors do.
//
//     ConnectionGate::Ticket ticket = gate.Admit(peerAddress, caps);
//     if (!ticket) { close(socket); return; }   // refused: logged at most once a minute
//     ...                                        // the ticket lives as long as the connection
//     ticket.LoggedIn();
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "servers/shared/refusal_log.h"

namespace msgrelay::servers {

struct ConnectionCaps {
    size_t total = 1000;      // connections held at once
    size_t perAddress = 100;  // connections from one address that have not logged in
};

enum class Admission { kAdmit, kTotalFull, kAddressFull };

// The decision for a new connection, given what is held now.
Admission DecideAdmission(size_t held, size_t heldBeforeLoginFromAddress,
                          const ConnectionCaps& caps);

// `configured` held within the descriptor limit `descriptorLimit` (RLIMIT_NOFILE's soft value):
// a reserve of descriptors stays for the gateway's own work, the rest is shared by the two
// client-facing servers, and one connection takes `descriptorsPerConnection`. The per-address
// cap is at most a quarter of the total, so one address never fills a server. Both are at least
// 1.
ConnectionCaps CapsWithinDescriptors(ConnectionCaps configured, uint64_t descriptorLimit,
                                     unsigned descriptorsPerConnection);

// The process's soft descriptor limit (RLIMIT_NOFILE).
uint64_t DescriptorLimit();

class ConnectionGate {
public:
    // `source`: the debug log's source of the refusal lines; `server`: the server's name in them
    // ("web", "SMPP").
    ConnectionGate(const char* source, const char* server) : server_(server), refusals_(source) {}
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // One admitted connection; releases its place when destroyed. Empty when refused.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket() { Release(); }

        explicit operator bool() const { return gate_ != nullptr; }
        // The connection logged in: it no longer counts against its address.
        void LoggedIn();
        void Release();

    private:
        friend class ConnectionGate;
        Ticket(ConnectionGate* gate, std::string address)
            : gate_(gate), address_(std::move(address)) {}
        ConnectionGate* gate_ = nullptr;
        std::string address_;
        bool loggedIn_ = false;
    };

    // Admits a connection from `address` (dotted text) under `caps`, or refuses it (logged at
    // most once a minute).
    Ticket Admit(const std::string& address, const ConnectionCaps& caps);

    // Connections held now.
    size_t Held() const;

private:
    void Leave(const std::string& address, bool loggedIn);
    void ForgetAddress(const std::string& address);

    const char* server_;
    mutable std::mutex mutex_;
    size_t held_ = 0;                                      // guarded by mutex_
    std::unordered_map<std::string, size_t> beforeLogin_;  // guarded by mutex_
    RefusalLog refusals_;
};

}  // namespace msgrelay::servers
