/*
 * Turns a WAP Push request into binary content for the queue. BuildWapPushContent first collects
 * the initiator and push-flag headers, each cut to one line. It then fills the push request
 * according to the kind: an SI or SL document written from escaped parameters, an advanced push's
 * own body, form and headers, or the document SettingsPushDocument picks for settings and
 * provisioning. CreateWAPPushBinary assembles the PDU, which is returned as hex behind the port
 * header of that kind.
 */
#include "servers/submission/wap_push_content.h"

#include "textcodec/text_codec.h"
#include "wappush/push_assembly.h"
#include "wappush/push_documents.h"

namespace msgrelay::submission {
namespace {

using Kind = WapPushParameters::Kind;

// ` name="value"` when the value is not empty.
std::string XmlAttribute(std::string_view name, std::string_view value) {
    // An empty value drops the attribute entirely, so an indication without an si-id writes no
    // si-id="" at all.
    if (value.empty()) {
        return {};
    }
    return " " + std::string(name) + "=\"" + XmlEscaped(value) + "\"";
}

// A header value cut at its first line end: a parameter never adds a header of its own.
std::string_view OneLine(std::string_view value) {
    // find_first_of gives npos when there is no line end, and substr(0, npos) keeps the whole
    // value; "abc\r\nX: y" becomes "abc".
    return value.substr(0, value.find_first_of("\r\n"));
}

// Matched without regard to case: "HEX" gives hex, "Raw" or "TEXT" give raw, and any other name,
// the empty one included, falls back to XML.
wappush::BodyForm FormOf(std::string_view encoding) {
    const std::string lower = [&] {
        std::string l(encoding);
        for (char& c : l) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return l;
    }();
    if (lower == "hex") {
        return wappush::BodyForm::kHex;
    }
    if (lower == "raw" || lower == "text") {
        return wappush::BodyForm::kRaw;
    }
    return wappush::BodyForm::kXml;
}

}  // namespace

std::optional<SettingsDocument> SettingsPushDocument(const WapPushParameters& push,
                                                     std::string_view text, std::string* error) {
    const bool provisioning = push.kind == Kind::kProvisioning;
    if (!provisioning && push.kind != Kind::kBrowserSettings) {
        *error = "No over-the-air settings.";
        return std::nullopt;
    }
    if (!push.document.empty()) {
        // A document given whole must be of the kind its parameter names: an SI sent as
        // settings would reach the wrong application on the handset.
        const wappush::DocumentType& expected =
            provisioning ? wappush::OmaProvisioning() : wappush::OtaBrowserSettings();
        // Compared by address with the object the accessor returns, so a document found as any
        // other type, or found as none, is refused.
        if (wappush::FindPushDocument(push.document) != &expected) {
            *error = "XML Content Not Recognised";
            return std::nullopt;
        }
        return SettingsDocument{push.document, push.bookmarks};
    }
    // Without a whole document, a bookmark request builds its own bookmark document from the text
    // and URL and marks it bookmarks-only.
    if (push.bookmarks) {
        if (push.href.empty()) {
            *error = "Missing URL for WAPBookmark.";
            return std::nullopt;
        }
        return SettingsDocument{BookmarkDocument(text, push.href), true};
    }
    // Provisioning has no document to build from parameters; only browser settings fall through to
    // one made from otaSettings.
    if (provisioning) {
        *error = "No provisioning document.";
        return std::nullopt;
    }
    return BrowserSettingsDocument(push.otaSettings, error);
}

// Each of the five characters becomes its reference and every other byte, multi-byte UTF-8
// included, passes unchanged; the reserve is only a lower bound.
std::string XmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::optional<WapPushContent> BuildWapPushContent(const WapPushParameters& push,
                                                  std::string_view text,
                                                  const wappush::CompileOptions& options,
                                                  std::string* error) {
    std::string document;
    std::string headers;
    if (!push.initiatorUri.empty()) {
        headers += "X-WAP-Initiator-URI: " + std::string(OneLine(push.initiatorUri)) + "\r\n";
    }
    if (!push.pushFlag.empty()) {
        headers += "Push-Flag: " + std::string(OneLine(push.pushFlag)) + "\r\n";
    }
    wappush::PushRequest request;
    request.compile = options;
    // Copied now; the advanced kind appends its own headers and copies again, so the initiator and
    // push-flag lines always come first.
    request.extraHeaders = headers;
    switch (push.kind) {
        case Kind::kIndication:
            document = "<si><indication" + XmlAttribute("href", push.href) +
                       XmlAttribute("si-id", push.siId) + XmlAttribute("action", push.action) +
                       XmlAttribute("created", push.siCreated) +
                       XmlAttribute("si-expires", push.siExpires) + ">" + XmlEscaped(text) +
                       "</indication></si>";
            request.contentType = "text/vnd.wap.si";
            request.body = document;
            request.bodyForm = wappush::BodyForm::kXml;
            request.applicationId = "x-wap-application:wml.ua";
            break;
        case Kind::kLoading:
            if (push.href.empty()) {
                *error = "Missing URL for WAPSL.";
                return std::nullopt;
            }
            document = "<sl" + XmlAttribute("href", push.href) +
                       XmlAttribute("action", push.action) + "/>";
            request.contentType = "text/vnd.wap.sl";
            request.body = document;
            request.bodyForm = wappush::BodyForm::kXml;
            request.applicationId = "x-wap-application:wml.ua";
            break;
        case Kind::kAdvanced:
            request.contentType = push.contentType;
            request.body = push.content;
            request.bodyForm = FormOf(push.encoding);
            request.applicationId = push.applicationId;
            // The advanced push's own headers are appended as given and, unlike the two above, are
            // not cut at line ends.
            if (!push.headers.empty()) {
                headers += push.headers;
                request.extraHeaders = headers;
            }
            // Only the advanced and provisioning kinds carry the PIN and its type as security
            // settings.
            request.securityKey = push.pin;
            request.securityMethod = push.pinType;
            break;
        case Kind::kBrowserSettings:
        case Kind::kProvisioning: {
            auto settings = SettingsPushDocument(push, text, error);
            if (!settings) {
                return std::nullopt;
            }
            document = std::move(settings->xml);
            request.body = document;
            request.bodyForm = wappush::BodyForm::kXml;
            if (push.kind == Kind::kProvisioning) {
                request.contentType = "text/vnd.wap.connectivity-xml";
                request.securityKey = push.pin;
                request.securityMethod = push.pinType;
            } else {
                // The bookmarks-only flag of the chosen document selects the bookmarks content
                // type over the full settings type.
                request.contentType =
                    settings->bookmarksOnly ? kBrowserBookmarksType : kBrowserSettingsType;
            }
            break;
        }
        // kNone is refused here, before anything is compiled.
        case Kind::kNone:
            *error = "No WAP Push content.";
            return std::nullopt;
    }
    wappush::PushResult result = wappush::CreateWAPPushBinary(request);
    // The assembler's error text is passed to the client unchanged.
    if (!result.ok) {
        *error = result.error;
        return std::nullopt;
    }
    WapPushContent content;
    content.dataHex = textcodec::OctetsToHex(result.pdu);
    // Browser settings go behind their own port header; every other kind, provisioning included,
    // uses the WAP push header.
    content.udhHex =
        std::string(push.kind == Kind::kBrowserSettings ? kBrowserSettingsUdh : kWapPushUdh);
    content.notes = std::move(result.notes);
    return content;
}

}  // namespace msgrelay::submission
