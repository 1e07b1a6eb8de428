// A WAP Push submission as queued content: the push PDU (wappush/push_assembly.h) as binary data
// behind the WDP header that addresses the handset's WAP push port (destination 2948, source
// 9200), or its browser settings port for over-the-air settings, with an 8-bit data coding. The
// long-message writer then splits it like any binary message, each segment keeping the port
// element.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servers/submission/ota_settings.h"
#include "servers/submission/submission_parameters.h"
#include "wappush/wbxml_compiler.h"

namespace msgrelay::submission {

// The WDP header of a WAP push: ports 2948 (destination) and 9200 (source).
inline constexpr std::string_view kWapPushUdh = "0605040B8423F0";
inline constexpr uint8_t kWapPushDcs = 0x04;

struct WapPushContent {
    std::string dataHex;
    std::string udhHex;
    uint8_t dcs = kWapPushDcs;
    // Debug lines, each with the label to log it under.
    std::vector<std::pair<std::string, std::string>> notes;
};

// The content of `push` (whose `kind` is not kNone); `text` is the indication's text. nullopt
// with the client's error text in `*error` when it cannot be built.
std::optional<WapPushContent> BuildWapPushContent(const WapPushParameters& push,
                                                  std::string_view text,
                                                  const wappush::CompileOptions& options,
                                                  std::string* error);

// The document a settings or provisioning push (`push.kind` kBrowserSettings or kProvisioning)
// carries, as the gateway compiles it; `text` names a WAPBookmark. nullopt with the client's
// error text in `*error` when there is none.
std::optional<SettingsDocument> SettingsPushDocument(const WapPushParameters& push,
                                                     std::string_view text, std::string* error);

// `text` with the five XML special characters written as references, for an attribute value
// or element text of a document the gateway writes itself.
std::string XmlEscaped(std::string_view text);

}  // namespace msgrelay::submission
