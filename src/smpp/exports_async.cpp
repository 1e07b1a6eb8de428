// STUB: the windowed submit and the receive queue.
#include "smpp/pdulink.h"
