/*
 * Turns a route's settings block into session settings by handing it to the shared textlink
 * conversion template.
 */
#include "emilink/ucp_settings.h"

#include "textlink/session_settings.h"

namespace msgrelay::emilink {

SessionSettings ToSessionSettings(const EmilinkSettings* settings, const char* routeId) {
    return textlink::SessionSettingsFrom<SessionSettings>(settings, routeId);
}

}  // namespace msgrelay::emilink
