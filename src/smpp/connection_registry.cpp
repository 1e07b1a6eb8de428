#include "smpp/connection_registry.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "smpp/sequence_numbers.h"

namespace msgrelay::smpp {

namespace {

struct Connection {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t generation = 0;
    ServerBindState bindState = ServerBindState::kUnbound;
};

class Registry {
public:
    uint64_t Generation(int socket) {
        struct stat st {};
        if (socket < 0 || fstat(socket, &st) != 0) {
            return 0;
        }
        std::lock_guard lock(mutex_);
        return CurrentLocked(socket, st).generation;
    }

    void SetBindState(int socket, ServerBindState state) {
        struct stat st {};
        if (socket < 0 || fstat(socket, &st) != 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        CurrentLocked(socket, st).bindState = state;
    }

    ServerBindState BindState(int socket) {
        struct stat st {};
        if (socket < 0 || fstat(socket, &st) != 0) {
            return ServerBindState::kUnbound;
        }
        std::lock_guard lock(mutex_);
        return CurrentLocked(socket, st).bindState;
    }

private:
    // The record of the socket now open at `socket`, replaced when the descriptor names
    // another socket than last time. Called with mutex_ held.
    Connection& CurrentLocked(int socket, const struct stat& st) {
        Connection& connection = connections_[socket];
        if (connection.generation == 0 || connection.device != st.st_dev ||
            connection.inode != st.st_ino) {
            if (connection.generation != 0) {
                ProcessSequenceNumbers().Forget(connection.generation);
            }
            connection = Connection{st.st_dev, st.st_ino, NewConnectionGeneration(),
                                    ServerBindState::kUnbound};
        }
        return connection;
    }

    std::mutex mutex_;
    std::unordered_map<int, Connection> connections_;  // guarded by mutex_: descriptor -> socket
};

Registry& ProcessRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

uint64_t ConnectionGeneration(int socket) {
    return ProcessRegistry().Generation(socket);
}

void SetServerBindState(int socket, ServerBindState state) {
    ProcessRegistry().SetBindState(socket, state);
}

ServerBindState GetServerBindState(int socket) {
    return ProcessRegistry().BindState(socket);
}

}  // namespace msgrelay::smpp
