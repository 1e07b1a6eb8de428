// The listening loop every client-facing server runs on each of its ports.
//
// The loop opens the configured port (bound to the address the server chooses; when that
// address cannot be bound, to every address) and tries again every 5 seconds while it cannot,
// telling the server once per run of failures. It reads the port setting again at least every
// 15 seconds and after every accepted connection, and moves to a new port without a restart
// (0 closes the port). It ends at shutdown. It owns its socket; `publish` is handed a duplicate
// of each one it listens on (to report the port and, at shutdown, to shut it down, which stops
// the loop at once).
//
// The listening socket's backlog is the system's maximum (net.core.somaxconn), so a burst of
// clients is queued rather than dropped during its handshakes.
//
// When the process runs out of descriptors (EMFILE, ENFILE), accept fails and the waiting
// connection stays queued, so the socket stays readable: a loop that only tried again would
// spin. Instead the loop closes a descriptor it keeps in reserve, accepts the waiting
// connection and closes it at once, takes its reserve back and pauses before the next accept;
// it says so at most once a minute (refusal_log.h), and once when accepting works again. A lack
// of kernel memory (ENOBUFS, ENOMEM) gets the same pause.
//
// The servers differ in their texts and in what they do around the loop, so those are hooks:
//
//     servers::PortListener listener;
//     listener.source = "ThreadListenForConnections";
//     listener.configuredPort = [] { return ConfiguredPort(false); };
//     listener.accepted = [&](int socket, const std::string& peer) { StartThread(socket); };
//     ...
//     servers::RunPortListener(listener);
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>

namespace msgrelay::servers {

struct PortListener {
    const char* source = "";            // the debug log's source of every line of the loop
    const char* socketErrorText = "";   // the debug line when no socket can be made
    const char* movingFormat = "";      // "Closing ... port %u, opening ... port %u"
    bool traceAccept = false;           // "Before accept" / "After accept" debug lines

    // The port setting as it stands; 0 while the port is closed.
    std::function<unsigned()> configuredPort;
    // The address to bind (INADDR_ANY for every address).
    std::function<in_addr()> bindAddress;
    // A duplicate of each socket listened on (the receiver owns it), or -1 once when the first
    // attempt found no port or could not open it.
    std::function<void(int socket)> publish;
    // The port could not be opened: called once per run of failures.
    std::function<void(unsigned port)> openFailed;
    // Called after the port was opened, and after the loop let go of it (null when not needed).
    std::function<void(unsigned port)> opened;
    std::function<void()> closed;
    // An accepted connection (non-blocking, close-on-exec) from `peer` (dotted text, empty when
    // not IPv4); the hook owns the socket.
    std::function<void(int socket, const std::string& peer)> accepted;
};

void RunPortListener(const PortListener& listener);

// The backlog the loop listens with: net.core.somaxconn when it can be read, else SOMAXCONN.
int ListenBacklog();

}  // namespace msgrelay::servers
