// Which connection a socket descriptor stands for right now.
//
// The exported calls name a link by its descriptor, but Linux hands a closed descriptor's number
// to the next socket at once. Everything the library keeps per connection (sequence counters,
// window entries, the server's bind state) is therefore keyed by a connection generation: a
// number that stays the same while the same socket is open at that descriptor and changes when
// the descriptor now names another socket (told apart by the socket's inode). A response that
// arrives on a new connection can never complete an entry sent on an old one.
#pragma once

#include <cstdint>

namespace msgrelay::smpp {

// The generation of the socket open at `socket` (never 0); 0 when `socket` is not open. A
// descriptor seen for the first time, or now naming another socket than before, gets a fresh
// generation, and the state of the old one (its sequence counter, its bind state) is dropped.
// Thread-safe.
uint64_t ConnectionGeneration(int socket);

// The bind state of a connection to the gateway's SMPP server.
enum class ServerBindState : uint8_t { kUnbound, kReceiver, kTransmitter, kTransceiver };

// Records the state of the connection at `socket` (its current generation). Thread-safe.
void SetServerBindState(int socket, ServerBindState state);
// kUnbound for a connection never accepted or since replaced.
ServerBindState GetServerBindState(int socket);

}  // namespace msgrelay::smpp
