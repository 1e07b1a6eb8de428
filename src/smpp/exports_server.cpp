// STUB: the server calls.
#include "smpp/pdulink.h"
