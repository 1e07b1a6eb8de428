// The receive callbacks the gateway registers (CIMDSetReceiveMessageCallbackEx and the older
// CIMDSetReceiveMessageCallback), one of each per process. The extended form is used when set.
#pragma once

#include "tellink/tellink.h"

namespace msgrelay::tellink {

void SetReceiveCallback(CimdReceiveCallback callback);
void SetReceiveCallbackEx(CimdReceiveCallbackEx callback);
CimdReceiveCallback ReceiveCallback();
CimdReceiveCallbackEx ReceiveCallbackEx();

}  // namespace msgrelay::tellink
