// The scheduling priority of the threads that serve client connections (web server, SMPP
// server).
//
// Every accepted message is a queue file that a route thread must still send. Under load the
// connection threads outnumber the route threads many times over, and with equal priorities
// the scheduler gives each route thread no more processor than each connection thread: the
// gateway then accepts faster than it delivers and the queue, and every message's wait in it,
// grows without bound. Connection threads therefore run a few nice levels below the rest of
// the gateway, so that delivering comes first and accepting slows down to what the routes can
// send. An idle machine is not affected: nice levels only share a busy processor.
#pragma once

namespace msgrelay::servers {

// Lowers the calling thread's priority to the connection threads' level (nice +5 above the
// process's own). Unprivileged: a thread may always lower its own priority. Once per thread.
void LowerConnectionThreadPriority();

}  // namespace msgrelay::servers
