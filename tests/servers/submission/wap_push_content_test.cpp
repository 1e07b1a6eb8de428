// WAP Push submissions as queued content: parameters never add headers of their own, and the
// documents the gateway writes for them keep every value as it was given.
#include "servers/submission/wap_push_content.h"

#include <gtest/gtest.h>

#include "wappush/wbxml_compiler.h"

namespace msgrelay::submission {
namespace {

// Turns each pair of hex digits into one octet, so the tests can search the built PDU for text and
// byte runs. A trailing odd digit is skipped by the i + 1 < size bound, and std::stoi throws on a
// pair that does not start with a hex digit, so the input must be the builder's own well-formed
// hex.
std::string Octets(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// An indication whose href holds quotes and markup, whose initiator URI holds a CR LF and a header
// line, and whose text holds a closing tag checks that each value ends up only in its own place in
// the PDU.
TEST(WapPushContentTest, ParametersStayInsideTheirOwnFields) {
    WapPushParameters push;
    push.kind = WapPushParameters::Kind::kIndication;
    push.href = "http://example.com/?q=\"<b>\"";
    push.initiatorUri = "http://push.example.org/\r\nX-Injected: 1";
    std::string error;
    const auto content = BuildWapPushContent(push, "a </indication> b", {}, &error);
    ASSERT_TRUE(content) << error;
    // The header is the port element that AnalyseUdh reads as destination port 0x0B84 and source
    // port 0x23F0, the same one the provisioning push gets.
    EXPECT_EQ(content->udhHex, "0605040B8423F0");
    const std::string pdu = Octets(content->dataHex);
    // The initiator URI reaches the PDU up to its line break, and nothing after the CR LF does, so
    // the second line never shows up as a header of its own.
    EXPECT_NE(pdu.find("push.example.org/"), std::string::npos);
    EXPECT_EQ(pdu.find("X-Injected"), std::string::npos);
    // The href and the text reach the document whole: markup in the text is text (its "<" and
    // ">" as entities), not an end of the indication.
    EXPECT_NE(pdu.find("example.com/?q=\"<b>\""), std::string::npos);
    // The explicit length of 23 is needed because the run holds NUL octets, and the char-pointer
    // constructor would stop at the first of them. Counted, it is 3 + 11 + 1 + 3 + 2 + 1 + 2
    // octets.
    EXPECT_NE(pdu.find(std::string("\x02\x3C\x03/indication\x00\x02\x3E\x03 b\x00\x01\x01", 23)),
              std::string::npos);
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// Wraps named settings in browser-settings parameters. The pairs are taken by value and moved in.
WapPushParameters BrowserSettings(Settings settings) {
    WapPushParameters push;
    push.kind = WapPushParameters::Kind::kBrowserSettings;
    push.otaSettings = std::move(settings);
    return push;
}

// Settings asked for in any order and case come out in the document's own order, each value
// escaped, and go to the handset's settings port as the compiled document.
TEST(WapPushContentTest, OverTheAirSettingsBecomeOneSettingsDocumentOnTheSettingsPort) {
    // The input order and name case (for example "url") differ from the document's. The expected
    // XML puts BEARER, PROXY, PORT and GPRS_ACCESSPOINTNAME under ADDRESS in that order, then URL,
    // then NAME.
    const WapPushParameters push = BrowserSettings({{"NAME", "Tom & Jerry's"},
                                                    {"url", "http://wap.example.com/"},
                                                    {"PORT", "9201"},
                                                    {"BEARER", "GPRS"},
                                                    {"GPRS_ACCESSPOINTNAME", "internet"},
                                                    {"PROXY", "10.1.2.3"}});
    std::string error;
    const auto document = SettingsPushDocument(push, "", &error);
    ASSERT_TRUE(document) << error;
    // Settings other than bookmarks are present, so the document is not marked bookmarks-only; the
    // next test shows this flag choosing the content type.
    EXPECT_FALSE(document->bookmarksOnly);
    EXPECT_EQ(document->xml,
              "<CHARACTERISTIC-LIST><CHARACTERISTIC TYPE=\"ADDRESS\">"
              "<PARM NAME=\"BEARER\" VALUE=\"GPRS\"/><PARM NAME=\"PROXY\" VALUE=\"10.1.2.3\"/>"
              "<PARM NAME=\"PORT\" VALUE=\"9201\"/>"
              "<PARM NAME=\"GPRS_ACCESSPOINTNAME\" VALUE=\"internet\"/></CHARACTERISTIC>"
              "<CHARACTERISTIC TYPE=\"URL\" VALUE=\"http://wap.example.com/\"/>"
              "<CHARACTERISTIC TYPE=\"NAME\"><PARM NAME=\"NAME\" "
              "VALUE=\"Tom &amp; Jerry&apos;s\"/></CHARACTERISTIC></CHARACTERISTIC-LIST>");

    const auto content = BuildWapPushContent(push, "", {}, &error);
    ASSERT_TRUE(content) << error;
    // Settings go with a different port element from the SI and provisioning pushes.
    EXPECT_EQ(content->udhHex, "060504C34FC002");
    const std::string pdu = Octets(content->dataHex);
    EXPECT_NE(pdu.find("application/x-wap-prov.browser-settings"), std::string::npos);
    // The document is compiled here with the browser-settings code page, apart from the builder,
    // so the PDU is compared against a known WBXML body.
    const std::string compiled =
        wappush::CompileDocument(wappush::OtaBrowserSettings(), document->xml, {}).wbxml;
    // An empty compiled body would make ends_with true for any PDU, so this guard keeps the check
    // able to fail.
    ASSERT_FALSE(compiled.empty());
    EXPECT_TRUE(pdu.ends_with(compiled));
}

TEST(WapPushContentTest, BookmarksAloneGoAsBookmarks) {
    std::string error;
    // A lone BOOKMARK_URL setting is enough to send the push with the bookmarks content type.
    const auto byParameters = BuildWapPushContent(
        BrowserSettings({{"BOOKMARK_URL", "http://news.example.com/"}}), "", {}, &error);
    ASSERT_TRUE(byParameters) << error;
    EXPECT_NE(Octets(byParameters->dataHex).find("application/x-wap-prov.browser-bookmarks"),
              std::string::npos);

    // WAPBookmark: named by the message text.
    WapPushParameters bookmark;
    bookmark.kind = WapPushParameters::Kind::kBrowserSettings;
    // With bookmarks set and no settings list, the href becomes the bookmark URL and the message
    // text "News" becomes its NAME. The "&" in the URL is written as "&amp;".
    bookmark.bookmarks = true;
    bookmark.href = "http://news.example.com/?a=1&b=2";
    const auto document = SettingsPushDocument(bookmark, "News", &error);
    ASSERT_TRUE(document) << error;
    EXPECT_TRUE(document->bookmarksOnly);
    EXPECT_EQ(document->xml,
              "<CHARACTERISTIC-LIST><CHARACTERISTIC TYPE=\"BOOKMARK\"><PARM NAME=\"NAME\" "
              "VALUE=\"News\"/><PARM NAME=\"URL\" VALUE=\"http://news.example.com/?a=1&amp;b=2\"/>"
              "</CHARACTERISTIC></CHARACTERISTIC-LIST>");
}

// A provisioning document given whole goes to the push port as the compiled connectivity type,
// its PIN into the content type's security parameters.
TEST(WapPushContentTest, AProvisioningDocumentCarriesItsPin) {
    WapPushParameters push;
    push.kind = WapPushParameters::Kind::kProvisioning;
    push.document =
        "<wap-provisioningdoc><characteristic type=\"BOOTSTRAP\"><parm name=\"NAME\" "
        "value=\"Example\"/></characteristic></wap-provisioningdoc>";
    // The PIN and its type go into the content type's security parameters, not into the document.
    push.pin = "1234";
    push.pinType = "USERPIN";
    std::string error;
    const auto content = BuildWapPushContent(push, "", {}, &error);
    ASSERT_TRUE(content) << error;
    EXPECT_EQ(content->udhHex, "0605040B8423F0");
    const std::string pdu = Octets(content->dataHex);
    // application/vnd.wap.connectivity-wbxml (0x36), SEC USERPIN (0x91 0x81) and a MAC.
    EXPECT_NE(pdu.find("\xB6\x91\x81\x92"), std::string::npos);
}

// Each case must fail and leave exactly the listed text in error. That text is also streamed, so a
// failing case is named in the output.
TEST(WapPushContentTest, SettingsThatCannotBeSentAreRefusedWithTheirReason) {
    struct Case {
        WapPushParameters push;
        const char* error;
    };
    // An SI document sent as browser settings is not a settings document, so it is refused as
    // unrecognised content.
    WapPushParameters wrongKind;
    wrongKind.kind = WapPushParameters::Kind::kBrowserSettings;
    wrongKind.document = "<si><indication href=\"http://x/\">x</indication></si>";
    // The copy has both its kind and its document replaced, so this case checks a browser-settings
    // document offered as provisioning.
    WapPushParameters notProvisioning = wrongKind;
    notProvisioning.kind = WapPushParameters::Kind::kProvisioning;
    notProvisioning.document = "<CHARACTERISTIC-LIST></CHARACTERISTIC-LIST>";
    WapPushParameters emptyBookmark;
    emptyBookmark.kind = WapPushParameters::Kind::kBrowserSettings;
    emptyBookmark.bookmarks = true;
    // Unknown names and missing URLs are reported with the OTA_ prefix, although the settings were
    // given without it: "FAVOURITE" becomes OTA_FAVOURITE. A bookmark push with no href is
    // reported as WAPBookmark.
    const Case cases[] = {
        {BrowserSettings({{"BEARER", "GPRS"}, {"FAVOURITE", "x"}}),
         "Unknown over-the-air setting OTA_FAVOURITE."},
        {BrowserSettings({{"BOOKMARK_NAME", "News"}}), "Missing URL for OTA_BOOKMARK_URL."},
        {wrongKind, "XML Content Not Recognised"},
        {notProvisioning, "XML Content Not Recognised"},
        {emptyBookmark, "Missing URL for WAPBookmark."},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(BuildWapPushContent(c.push, "", {}, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace msgrelay::submission
