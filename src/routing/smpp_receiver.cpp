#include "routing/smpp_receiver.h"

namespace msgrelay::routing {

void StartSmppReceiverThread(const std::string&, unsigned) {}  // STUB
bool StopSmppReceiverThread(const std::string&, unsigned) { return true; }  // STUB
bool StartSmppReceiveQueueThreads(const std::string&, unsigned) { return false; }  // STUB
bool StopSmppReceiveQueueThreads(const std::string&) { return true; }  // STUB
int SmppReceiveMessageCallback(const char*, const char*, const char*, int, int, const char*,
                               const char*, unsigned, int, const char*, char*) {
    return 0;  // STUB
}

}  // namespace msgrelay::routing
