// Which connection a socket descriptor stands for right now.
//
// The exported calls name a link by its descriptor, but Linux hands a closed descriptor's number
// to the next socket at once. Everything the library keeps per connection (sequence counters,
// window entries, the server's bind state, the reader's read-ahead buffer) is therefore keyed by
// a connection generation: a number that stays the same while the same socket is open at that
// descriptor and changes when the descriptor now names another socket (told apart by the
// socket's inode). A response that arrives on a new connection can never complete an entry sent
// on an old one, and bytes read ahead on an old one are never served to a new one.
#pragma once

#include <cstdint>
#include <memory>

namespace msgrelay::smpp {

class ReadAhead;

// The generation of the socket open at `socket` (never 0); 0 when `socket` is not open. A
// descriptor seen for the first time, or now naming another socket than before, gets a fresh
// generation, and the state of the old one (its sequence counter, its bind state, its read-ahead
// buffer) is dropped. Thread-safe.
uint64_t ConnectionGeneration(int socket);

// The read-ahead buffer of the connection open at `socket`, created at first use; nullptr when
// `socket` is not open. The buffer is replaced with the generation. Thread-safe; the buffer
// itself is used by the thread that reads the connection (read_ahead.h).
std::shared_ptr<ReadAhead> ConnectionReadAhead(int socket);

// Looks the connection at `socket` up once and answers ConnectionGeneration and
// ConnectionReadAhead for that descriptor on this thread from the result while it lives, so a
// reader pass over many PDUs does not ask the kernel again for each. Only for the span of one
// library call, while the caller keeps the descriptor open. Pins nest; an inner pin of the same
// descriptor reuses the outer one's answer.
class ConnectionPin {
public:
    explicit ConnectionPin(int socket);
    ~ConnectionPin();
    ConnectionPin(const ConnectionPin&) = delete;
    ConnectionPin& operator=(const ConnectionPin&) = delete;

    int socket() const { return socket_; }
    uint64_t generation() const { return generation_; }
    // nullptr when the descriptor is not open.
    const std::shared_ptr<ReadAhead>& readAhead() const { return readAhead_; }
    const ConnectionPin* outer() const { return outer_; }

private:
    int socket_;
    uint64_t generation_ = 0;
    std::shared_ptr<ReadAhead> readAhead_;
    const ConnectionPin* outer_;  // the pin this one hides on the thread, restored at the end
};

// The bind state of a connection to the gateway's SMPP server.
enum class ServerBindState : uint8_t { kUnbound, kReceiver, kTransmitter, kTransceiver };

// Records the state of the connection at `socket` (its current generation). Thread-safe.
void SetServerBindState(int socket, ServerBindState state);
// kUnbound for a connection never accepted or since replaced.
ServerBindState GetServerBindState(int socket);

}  // namespace msgrelay::smpp
