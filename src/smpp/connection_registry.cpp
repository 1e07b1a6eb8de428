#include "smpp/connection_registry.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "smpp/read_ahead.h"
#include "smpp/sequence_numbers.h"

namespace msgrelay::smpp {

namespace {

struct Connection {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t generation = 0;
    ServerBindState bindState = ServerBindState::kUnbound;
    std::shared_ptr<ReadAhead> readAhead;  // created by the first reader of the connection
};

// The innermost pin of the calling thread.
thread_local const ConnectionPin* currentPin = nullptr;

class Registry {
public:
    // Runs `use` on the record of the connection open at `socket`, with the lock held; returns
    // `closed` when the descriptor is not open. A pin of the descriptor on this thread stands
    // for the fstat as long as the record is still the pinned generation's.
    template <typename Result, typename Use>
    Result With(int socket, uint64_t pinnedGeneration, Result closed, Use use) {
        if (pinnedGeneration != 0) {
            std::lock_guard lock(mutex_);
            const auto it = connections_.find(socket);
            if (it != connections_.end() && it->second.generation == pinnedGeneration) {
                return use(it->second);
            }
        }
        struct stat st {};
        if (socket < 0 || fstat(socket, &st) != 0) {
            return closed;
        }
        std::lock_guard lock(mutex_);
        return use(CurrentLocked(socket, st));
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
            // A reader still holding the old buffer keeps it alive until it lets go; nobody
            // looks it up again.
            connection = Connection{st.st_dev, st.st_ino, NewConnectionGeneration(),
                                    ServerBindState::kUnbound, nullptr};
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

const ConnectionPin* PinOf(int socket) {
    for (const ConnectionPin* pin = currentPin; pin != nullptr; pin = pin->outer()) {
        if (pin->socket() == socket) {
            return pin;
        }
    }
    return nullptr;
}

uint64_t PinnedGeneration(int socket) {
    const ConnectionPin* pin = PinOf(socket);
    return pin != nullptr ? pin->generation() : 0;
}

struct Looked {
    uint64_t generation = 0;
    std::shared_ptr<ReadAhead> readAhead;
};

Looked LookUp(int socket) {
    return ProcessRegistry().With(socket, 0, Looked{}, [](Connection& connection) {
        if (!connection.readAhead) {
            connection.readAhead = std::make_shared<ReadAhead>();
        }
        return Looked{connection.generation, connection.readAhead};
    });
}

}  // namespace

ConnectionPin::ConnectionPin(int socket) : socket_(socket), outer_(currentPin) {
    if (const ConnectionPin* same = PinOf(socket)) {
        generation_ = same->generation();
        readAhead_ = same->readAhead();
    } else {
        Looked looked = LookUp(socket);
        generation_ = looked.generation;
        readAhead_ = std::move(looked.readAhead);
        if (readAhead_) {
            readAhead_->BeginCall();
        }
    }
    currentPin = this;
}

ConnectionPin::~ConnectionPin() {
    currentPin = outer_;
}

uint64_t ConnectionGeneration(int socket) {
    if (const ConnectionPin* pin = PinOf(socket)) {
        return pin->generation();
    }
    return ProcessRegistry().With(socket, 0, uint64_t{0},
                                  [](Connection& connection) { return connection.generation; });
}

std::shared_ptr<ReadAhead> ConnectionReadAhead(int socket) {
    if (const ConnectionPin* pin = PinOf(socket)) {
        return pin->readAhead();
    }
    return LookUp(socket).readAhead;
}

void SetServerBindState(int socket, ServerBindState state) {
    ProcessRegistry().With(socket, PinnedGeneration(socket), 0, [state](Connection& connection) {
        connection.bindState = state;
        return 0;
    });
}

ServerBindState GetServerBindState(int socket) {
    return ProcessRegistry().With(socket, PinnedGeneration(socket), ServerBindState::kUnbound,
                                  [](Connection& connection) { return connection.bindState; });
}

}  // namespace msgrelay::smpp
