/*
 * Builds an over-the-air browser settings document, an XML characteristic list, from name/value
 * pairs. Names are matched without regard to case and must be address parameters or one of URL,
 * MMSURL, NAME, ID, BOOKMARK_NAME and BOOKMARK_URL, otherwise the document is refused with an
 * error text. The code fixes the output order whatever the input order: address parameters in
 * table order, then URL and MMSURL, NAME and ID, and a bookmark last.
 */
#include "servers/submission/ota_settings.h"

#include <strings.h>

#include <algorithm>

#include "servers/submission/wap_push_content.h"

namespace msgrelay::submission {
namespace {

// The parameters of the ADDRESS characteristic: how the handset reaches the gateway it browses
// through.
constexpr std::string_view kAddressParameters[] = {
    "BEARER",
    "PROXY",
    "PORT",
    "PROXY_TYPE",
    "PROXY_AUTHNAME",
    "PROXY_AUTHSECRET",
    "PROXY_LOGINTYPE",
    "SMS_SMSC_ADDRESS",
    "USSD_SERVICE_CODE",
    "GPRS_ACCESSPOINTNAME",
    "ISP_NAME",
    "PPP_LOGINTYPE",
    "PPP_AUTHTYPE",
    "PPP_AUTHNAME",
    "PPP_AUTHSECRET",
    "CSD_DIALSTRING",
    "CSD_CALLTYPE",
    "CSD_CALLSPEED",
};

// Same length and equal ignoring ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Only the value is escaped; the names come from the fixed tables.
std::string Parm(std::string_view name, std::string_view value) {
    return "<PARM NAME=\"" + std::string(name) + "\" VALUE=\"" + XmlEscaped(value) + "\"/>";
}

// A bookmark's characteristic; an unnamed bookmark is named by its address.
std::string Bookmark(std::string_view name, std::string_view url) {
    // An empty name is replaced by the URL itself.
    return "<CHARACTERISTIC TYPE=\"BOOKMARK\">" + Parm("NAME", name.empty() ? url : name) +
           Parm("URL", url) + "</CHARACTERISTIC>";
}

}  // namespace

std::optional<SettingsDocument> BrowserSettingsDocument(
    std::span<const std::pair<std::string, std::string>> settings, std::string* error) {
    // The first pair with the name wins, so a repeated setting uses its first value.
    const auto valueOf = [&](std::string_view name) -> const std::string* {
        for (const auto& [n, value] : settings) {
            if (EqualNoCase(n, name)) {
                return &value;
            }
        }
        return nullptr;
    };
    constexpr std::string_view kOthers[] = {"URL", "MMSURL",        "NAME",
                                            "ID",  "BOOKMARK_NAME", "BOOKMARK_URL"};
    for (const auto& setting : settings) {
        const std::string& name = setting.first;
        const auto is = [&name](std::string_view known) { return EqualNoCase(name, known); };
        // A name in neither list refuses the whole document before anything is built.
        if (std::ranges::none_of(kAddressParameters, is) && std::ranges::none_of(kOthers, is)) {
            *error = "Unknown over-the-air setting OTA_" + name + ".";
            return std::nullopt;
        }
    }
    // Checked after the name loop, which does nothing for an empty list.
    if (settings.empty()) {
        *error = "No over-the-air settings.";
        return std::nullopt;
    }

    std::string address;
    // Walking the table rather than the input keeps the ADDRESS parameters in a fixed order
    // whatever order they arrived in.
    for (const std::string_view name : kAddressParameters) {
        if (const std::string* value = valueOf(name)) {
            address += Parm(name, *value);
        }
    }
    std::string body;
    if (!address.empty()) {
        body += "<CHARACTERISTIC TYPE=\"ADDRESS\">" + address + "</CHARACTERISTIC>";
    }
    for (const std::string_view type : {"URL", "MMSURL"}) {
        if (const std::string* value = valueOf(type)) {
            body += "<CHARACTERISTIC TYPE=\"" + std::string(type) + "\" VALUE=\"" +
                    XmlEscaped(*value) + "\"/>";
        }
    }
    for (const std::string_view type : {"NAME", "ID"}) {
        if (const std::string* value = valueOf(type)) {
            body += "<CHARACTERISTIC TYPE=\"" + std::string(type) + "\">" + Parm("NAME", *value) +
                    "</CHARACTERISTIC>";
        }
    }
    const std::string* bookmarkName = valueOf("BOOKMARK_NAME");
    const std::string* bookmarkUrl = valueOf("BOOKMARK_URL");
    SettingsDocument document;
    if (bookmarkName != nullptr || bookmarkUrl != nullptr) {
        // A bookmark name without a non-empty URL refuses the document.
        if (bookmarkUrl == nullptr || bookmarkUrl->empty()) {
            *error = "Missing URL for OTA_BOOKMARK_URL.";
            return std::nullopt;
        }
        // bookmarksOnly is true when the bookmark is the only characteristic: BOOKMARK_URL alone
        // gives a document with one BOOKMARK named by that URL.
        document.bookmarksOnly = body.empty();
        body += Bookmark(bookmarkName != nullptr ? *bookmarkName : "", *bookmarkUrl);
    }
    document.xml = "<CHARACTERISTIC-LIST>" + body + "</CHARACTERISTIC-LIST>";
    return document;
}

// Wraps a single bookmark in a list; the name falls back to the URL as in Bookmark.
std::string BookmarkDocument(std::string_view name, std::string_view url) {
    return "<CHARACTERISTIC-LIST>" + Bookmark(name, url) + "</CHARACTERISTIC-LIST>";
}

}  // namespace msgrelay::submission
