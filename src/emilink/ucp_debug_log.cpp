/*
 * Holds the library's one debug log, built on first use with its file names and MaskedFrameText,
 * so every logged frame has its passwords hidden. SetUcpDebugMode only switches that log on or
 * off.
 */
#include "emilink/ucp_debug_log.h"

#include "emilink/ucp_codec.h"

namespace msgrelay::emilink {

UcpDebugLog& ProcessUcpDebugLog() {
    static UcpDebugLog log(
        UcpDebugLog::Files{kUcpDebugLogName, kUcpDebugBackupName, MaskedFrameText},
        textlink::ProcessDebugLogOptions());
    return log;
}

int SetUcpDebugMode(int flag) {
    ProcessUcpDebugLog().SetEnabled(flag != 0);
    return flag;
}

}  // namespace msgrelay::emilink
