// What `msgrelay status` says of the running gateway's listeners: the ports it listens on, how
// many connections each one holds, and the process's thread count (one thread per connection is
// the servers' design, so the threads show what the connections cost). Read from /proc: the
// process's socket descriptors matched with the kernel's TCP tables, which needs the gateway's
// own account or root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace msgrelay::cli {

// One line of /proc/net/tcp or tcp6.
struct TcpSocket {
    unsigned localPort = 0;
    unsigned state = 0;  // the kernel's TCP state: 1 established, 10 listen, ...
    uint64_t inode = 0;
};

// The entries of the text of /proc/net/tcp or /proc/net/tcp6 (the heading line skipped, lines
// that do not parse ignored).
std::vector<TcpSocket> ParseTcpTable(std::string_view text);

struct ListenerCensus {
    std::map<unsigned, size_t> connections;  // listening port -> connections on it
    unsigned threads = 0;
};

// The census of process `pid`; nullopt when its descriptors cannot be read.
std::optional<ListenerCensus> TakeListenerCensus(pid_t pid);

}  // namespace msgrelay::cli
