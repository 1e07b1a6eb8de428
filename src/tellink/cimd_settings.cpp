/*
 * Turns the gateway's settings block for a route into this library's session settings by handing
 * both arguments to the shared textlink conversion.
 */
#include "tellink/cimd_settings.h"

#include "textlink/session_settings.h"

namespace msgrelay::tellink {

SessionSettings ToSessionSettings(const TellinkSettings* settings, const char* routeId) {
    return textlink::SessionSettingsFrom<SessionSettings>(settings, routeId);
}

}  // namespace msgrelay::tellink
