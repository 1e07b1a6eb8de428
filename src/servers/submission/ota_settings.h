// Over-the-air browser settings: the CHARACTERISTIC-LIST document a handset takes on its settings
// port, written by the gateway from OTA_<name> parameters or a bookmark, with every value
// escaped. Names are the document's own parameter names (OTA_BEARER gives BEARER, OTA_URL the
// home page, OTA_BOOKMARK_URL a bookmark's address).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace msgrelay::submission {

// The WDP header of browser settings: ports 49999 (destination) and 49154 (source).
inline constexpr std::string_view kBrowserSettingsUdh = "060504C34FC002";
inline constexpr std::string_view kBrowserSettingsType = "application/x-wap-prov.browser-settings";
inline constexpr std::string_view kBrowserBookmarksType =
    "application/x-wap-prov.browser-bookmarks";

struct SettingsDocument {
    std::string xml;
    bool bookmarksOnly = false;  // nothing but bookmarks: sent as the bookmarks type
};

// The document for `settings` (name after "OTA_", value), in a fixed order whatever the order
// of the request: the address (bearer, proxy, dial-up and GPRS details), the home page, the MMS
// centre, the name, the id, the bookmark. nullopt with the client's error text in `*error` for a
// name the document has no place for, or for no settings at all.
std::optional<SettingsDocument> BrowserSettingsDocument(
    std::span<const std::pair<std::string, std::string>> settings, std::string* error);

// One bookmark: `name` (the address when empty) and `url`.
std::string BookmarkDocument(std::string_view name, std::string_view url);

}  // namespace msgrelay::submission
