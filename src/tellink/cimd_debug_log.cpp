/*
 * Builds the process's CIMD debug log at first use and passes MaskedFrameText in its Files;
 * SetCimdDebugMode enables the log for any nonzero flag and returns the flag.
 */
#include "tellink/cimd_debug_log.h"

#include "tellink/cimd_codec.h"

namespace msgrelay::tellink {

CimdDebugLog& ProcessCimdDebugLog() {
    static CimdDebugLog log(
        CimdDebugLog::Files{kCimdDebugLogName, kCimdDebugBackupName, MaskedFrameText},
        textlink::ProcessDebugLogOptions());
    return log;
}

int SetCimdDebugMode(int flag) {
    ProcessCimdDebugLog().SetEnabled(flag != 0);
    return flag;
}

}  // namespace msgrelay::tellink
