// The route's settings block (EmilinkSettings from the gateway) as the session's settings.
#pragma once

#include "emilink/emilink.h"
#include "emilink/ucp_session.h"

namespace msgrelay::emilink {

// Text fields are read up to their NUL or the end of their array, whichever comes first.
// settings nullptr gives the defaults. routeId (NULL or "") falls back to settings->routeName.
SessionSettings ToSessionSettings(const EmilinkSettings* settings, const char* routeId);

}  // namespace msgrelay::emilink
