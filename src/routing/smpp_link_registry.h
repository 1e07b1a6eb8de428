// The SMSC links open right now (route threads' sessions and receiver links, and the SMPP
// server's bound clients), so that a shutdown that has given them long enough can cut them all
// at once.
//
// A thread blocked in the library on an SMSC that stopped answering (a submission, an
// enquire_link or an unbind waiting for its response) cannot see the stop flag: its wait ends
// only with a response, its time-out (CommandTimeout, 120 s unless set) or a link that goes
// down. Shutting the registered sockets down ends every such wait at once; the threads then find
// their links lost and end, and what the SMSC had not answered stays queued, as after a crash.
#pragma once

#include <cstddef>

namespace msgrelay::routing {

// Keeps an open link socket registered for its own lifetime. Declare it after the socket it
// names: it is then removed before the socket is closed, so a cut never reaches a descriptor
// number that meanwhile names something else. A link registered after the cut is cut at once.
class CuttableLink {
public:
    explicit CuttableLink(int socket);
    ~CuttableLink();
    CuttableLink(const CuttableLink&) = delete;
    CuttableLink& operator=(const CuttableLink&) = delete;

private:
    int socket_;
};

// Shuts every registered link down in both directions. Returns how many there were.
size_t CutSmscLinks();

}  // namespace msgrelay::routing
