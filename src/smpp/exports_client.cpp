// STUB: the client calls.
#include "smpp/pdulink.h"
