// The receive callback the gateway registers (UCPSetReceiveMessageCallback), one per process.
#pragma once

#include "emilink/emilink.h"

namespace msgrelay::emilink {

void SetReceiveCallback(UcpReceiveCallback callback);
UcpReceiveCallback ReceiveCallback();

}  // namespace msgrelay::emilink
