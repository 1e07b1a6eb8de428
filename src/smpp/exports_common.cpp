// Exported calls that only register state: the callbacks and the debug switch.
#include "smpp/callbacks.h"
#include "smpp/pdulink.h"
#include "smpp/smpp_debug_log.h"

using namespace msgrelay::smpp;

extern "C" {

PDULINK_API int SMPPSetDebugMode(int flag) {
    return SetSmppDebugMode(flag);
}

PDULINK_API void SMPPSetReceiveMessageCallback(SmppReceiveCallback callback) {
    SetClientReceiveCallback(callback);
}

PDULINK_API void SMPPServerSetReceiveMessageCallback(SmppServerReceiveCallback callback) {
    SetServerReceiveCallback(callback);
}

PDULINK_API void SMPPServerSetActivityCallback(SmppServerActivityCallback callback) {
    SetServerActivityCallback(callback);
}

}  // extern "C"
