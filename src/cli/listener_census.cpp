/*
 * Counts a process's TCP listeners and their connections from /proc. The inodes of its socket
 * descriptors pick its entries out of the IPv4 and IPv6 TCP tables. Listening entries give the
 * ports, and other entries on those same local ports count as connections. The thread count comes
 * from the process's status file, and nothing is reported when the fd directory cannot be opened.
 */
#include "cli/listener_census.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/files.h"

namespace msgrelay::cli {
namespace {

// The kernel's state code for a listening socket, 0A in the hex state column.
constexpr unsigned kTcpListen = 10;

// The inodes of the sockets among `pid`'s descriptors.
std::optional<std::set<uint64_t>> SocketInodes(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* entries = opendir(dir.c_str());
    if (entries == nullptr) {
        return std::nullopt;
    }
    std::set<uint64_t> inodes;
    while (const dirent* entry = readdir(entries)) {
        char target[128];
        const std::string link = dir + "/" + entry->d_name;
        // readlink does not terminate its text, hence the byte kept for the NUL; "." and ".." are
        // not links, fail here and are skipped.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        target[length] = '\0';
        unsigned long long inode = 0;
        if (sscanf(target, "socket:[%llu]", &inode) == 1) {
            inodes.insert(inode);
        }
    }
    closedir(entries);
    return inodes;
}

unsigned ThreadCount(pid_t pid) {
    const auto status = platform::ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
    unsigned threads = 0;
    if (status) {
        const size_t at = status->find("\nThreads:");
        if (at != std::string::npos) {
            // Skips the 9 characters of "\nThreads:" and sscanf passes the spaces; threads stays 0
            // when the file or the line is missing.
            sscanf(status->c_str() + at + 9, "%u", &threads);
        }
    }
    return threads;
}

}  // namespace

std::vector<TcpSocket> ParseTcpTable(std::string_view text) {
    std::vector<TcpSocket> sockets;
    // Each pass takes the text between one newline and the next; a trailing newline yields one
    // empty line, which fails to parse and is dropped.
    size_t start = text.find('\n');  // past the heading
    while (start != std::string_view::npos && start < text.size()) {
        const size_t end = text.find('\n', start + 1);
        const std::string line(text.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        start = end;
        // "  0: 0100007F:2260 00000000:0000 0A 00000000:00000000 00:00000000 00000000  0  0 12345
        // ..."
        char local[64];
        char remote[64];
        unsigned state = 0;
        unsigned long long inode = 0;
        if (sscanf(line.c_str(), " %*u: %63s %63s %x %*s %*s %*s %*u %*u %llu", local, remote,
                   &state, &inode) != 4) {
            continue;
        }
        const char* colon = strrchr(local, ':');
        unsigned port = 0;
        // The port is the hex after the last colon, e.g. "0100007F:2260" gives 0x2260 = 8800.
        if (colon == nullptr || sscanf(colon + 1, "%x", &port) != 1) {
            continue;
        }
        sockets.push_back(TcpSocket{port, state, inode});
    }
    return sockets;
}

std::optional<ListenerCensus> TakeListenerCensus(pid_t pid) {
    const auto inodes = SocketInodes(pid);
    if (!inodes) {
        return std::nullopt;
    }
    std::vector<TcpSocket> owned;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const auto text = platform::ReadWholeFile(table);
        if (!text) {
            continue;
        }
        for (const TcpSocket& socket : ParseTcpTable(*text)) {
            if (inodes->count(socket.inode) != 0) {
                owned.push_back(socket);
            }
        }
    }
    ListenerCensus census;
    for (const TcpSocket& socket : owned) {
        if (socket.state == kTcpListen) {
            // operator[] inserts the port with 0 connections, so a listener without clients still
            // shows; one port listening in both tables becomes one entry.
            census.connections[socket.localPort];
        }
    }
    // This second pass exists because a connection may come before its listener in the tables; an
    // accepted connection shares its listener's local port.
    for (const TcpSocket& socket : owned) {
        const auto listener = census.connections.find(socket.localPort);
        if (socket.state != kTcpListen && listener != census.connections.end()) {
            ++listener->second;
        }
    }
    census.threads = ThreadCount(pid);
    return census;
}

}  // namespace msgrelay::cli
