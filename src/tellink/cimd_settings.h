// The route's settings block (TellinkSettings from the gateway) as the session's settings.
#pragma once

#include "tellink/cimd_session.h"
#include "tellink/tellink.h"

namespace msgrelay::tellink {

// Text fields are read up to their NUL or the end of their array, whichever comes first.
// settings nullptr gives the defaults. routeId (NULL or "") falls back to settings->routeName.
SessionSettings ToSessionSettings(const TellinkSettings* settings, const char* routeId);

}  // namespace msgrelay::tellink
