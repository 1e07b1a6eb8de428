#include "servers/shared/connection_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace msgrelay::servers {
namespace {

constexpr int kConnectionNiceOffset = 5;

}  // namespace

void LowerConnectionThreadPriority() {
    // On Linux the nice level belongs to the thread named by its id.
    const id_t thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
        return;
    }
    setpriority(PRIO_PROCESS, thread, current + kConnectionNiceOffset);
}

}  // namespace msgrelay::servers
