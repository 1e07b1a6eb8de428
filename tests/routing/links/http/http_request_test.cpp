// The request an HTTP SMSC route builds: placeholders, their encoding, the host text and the
// URL handed to the HTTP client.
#include "routing/links/http/http_request.h"

#include <gtest/gtest.h>

namespace msgrelay::routing::http_link {
namespace {

// Puts a "+" in front of both addresses and a blank and an "&" in the body, so one message
// exercises each kind of encoding the default template needs.
PlaceholderValues TextMessage() {
    PlaceholderValues v;
    v.phoneNumber = "+4477";
    v.sender = "+1555";
    v.body = "Hi there & bye";
    return v;
}

TEST(HttpRequestTest, DefaultTextTemplateGivesTheExactPath) {
    // The worked example of the route's documentation: "+" "&" and blanks encoded.
    EXPECT_EQ(ExpandTemplate(kDefaultTemplateText, TextMessage()),
              "/?PhoneNumber=%2B4477&Sender=%2B1555&Text=Hi%20there%20%26%20bye");
    PlaceholderValues plain = TextMessage();
    // With true, AddressValue drops a leading "+" only. A "+" elsewhere stays, as in "4477+"
    // below, and false leaves the address as given.
    plain.phoneNumber = AddressValue("+4477", true);
    plain.sender = AddressValue("+1555", true);
    EXPECT_EQ(ExpandTemplate(kDefaultTemplateText, plain),
              "/?PhoneNumber=4477&Sender=1555&Text=Hi%20there%20%26%20bye");
    EXPECT_EQ(AddressValue("+4477", false), "+4477");
    EXPECT_EQ(AddressValue("4477+", true), "4477+");
}

TEST(HttpRequestTest, DefaultBinaryTemplateNamesPidAndDcsInLowerCase) {
    PlaceholderValues v;
    v.phoneNumber = "4477";
    v.sender = "1555";
    v.body = "0102FF";
    v.udhHex = "0504158A0000";
    // PID and DCS come out as uppercase hex digits with no "0x", so 0x41 gives "41" and 0xF5 gives
    // "F5".
    v.pid = 0x41;
    v.dcs = 0xF5;
    EXPECT_EQ(ExpandTemplate(kDefaultTemplateBinary, v),
              "/?PhoneNumber=4477&Sender=1555&Binary=1&Data=0102FF&UDH=0504158A0000&pid=41&dcs=F5");
}

TEST(HttpRequestTest, EveryPlaceholder) {
    // Placeholder names match in any case: "@@password@@", "@@DCSDECIMAL@@", and "@@campaign@@"
    // for the extra value stored under "Campaign". UDH "050415" is three octets, so its length is
    // "03" in hex and "3" in decimal. Port 2948 is 0x0B84.
    PlaceholderValues v;
    v.userName = "acme";
    v.password = "s3cret";
    v.udhHex = "050415";
    v.dataHex = "0a1";
    v.pid = 65;
    v.dcs = 8;
    v.destinationPort = 2948;
    v.serviceType = "WAP";
    v.receiptRequested = true;
    v.submitUser = "alice";
    v.submitPassword = "pw";
    v.messageId = "M0000001";
    v.extra["Campaign"] = "a b";
    const struct {
        const char* placeholder;
        const char* expected;
    } cases[] = {
        {"@@UserName@@", "acme"},
        {"@@password@@", "s3cret"},
        {"@@UDH@@", "050415"},
        {"@@UDHLen@@", "03"},
        {"@@UDHLendecimal@@", "3"},
        {"@@PID@@", "41"},
        {"@@DCS@@", "8"},
        {"@@PIDdecimal@@", "65"},
        {"@@DCSDECIMAL@@", "8"},
        {"@@UDHDestPort@@", "0B84"},
        {"@@UDHDestPortDecimal@@", "2948"},
        {"@@UDHBin@@", "%05%04%15"},
        {"@@DataBin@@", "%0A%10"},  // odd length: the missing digit is "0"
        {"@@ServiceType@@", "WAP"},
        {"@@ReceiptRequested@@", "Yes"},
        {"@@SubmitUser@@", "alice"},
        {"@@SubmitPassword@@", "pw"},
        {"@@MessageID@@", "M0000001"},
        {"@@campaign@@", "a%20b"},
        {"@@Unknown@@", "@@Unknown@@"},
        {"@@@@", "@@@@"},
        {"@@Text", "@@Text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandTemplate(c.placeholder, v), c.expected) << c.placeholder;
    }
    // With no destination port the placeholder becomes empty rather than "0", and a receipt that
    // is not requested reads "No".
    v.destinationPort.reset();
    v.receiptRequested = false;
    EXPECT_EQ(ExpandTemplate("p=@@UDHDestPort@@&r=@@ReceiptRequested@@", v), "p=&r=No");
}

TEST(HttpRequestTest, ValuesAreNeverReadAsPlaceholders) {
    // A message that names the route's secrets is sent as its own text, one pass over the
    // template only.
    PlaceholderValues v = TextMessage();
    v.password = "s3cret";
    v.submitPassword = "pw";
    // UserName is unset, so the trailing "@@UserName@@" adds nothing. The sender "@@" does not
    // pair with a later marker, because substituted text is never scanned again. "@" passes
    // encoding unchanged, so the body's marker names appear literally and only its blank becomes
    // %20.
    v.body = "@@Password@@ @@SubmitPassword@@";
    v.sender = "@@";
    const std::string path = ExpandTemplate("/?S=@@Sender@@&T=@@Text@@@@UserName@@", v);
    EXPECT_EQ(path, "/?S=@@&T=@@Password@@%20@@SubmitPassword@@");
    EXPECT_EQ(path.find("s3cret"), std::string::npos);
    EXPECT_EQ(path.find("pw"), std::string::npos);
}

TEST(HttpRequestTest, MaskedFormHidesBothPasswords) {
    PlaceholderValues v;
    v.password = "s3cret";
    v.submitPassword = "pw";
    v.userName = "acme";
    // The third argument masks both passwords as "****" while the user name shows. The notes
    // record which placeholders occurred: the submit account did here, the message id did not.
    ExpansionNotes notes;
    EXPECT_EQ(
        ExpandTemplate("/?u=@@UserName@@&p=@@Password@@&sp=@@SubmitPassword@@", v, true, &notes),
        "/?u=acme&p=****&sp=****");
    EXPECT_TRUE(notes.usedSubmitAccount);
    EXPECT_FALSE(notes.usedMessageId);
    // UsesSubmitAccount matches the placeholder name in any case, as "@@submituser@@" shows.
    EXPECT_TRUE(UsesSubmitAccount("/?x=@@submituser@@"));
    EXPECT_FALSE(UsesSubmitAccount(kDefaultTemplateText));
}

TEST(HttpRequestTest, EncodingLeavesNothingThatBreaksTheRequestLine) {
    // CR, LF, control octets, DEL and the characters with a meaning in a URL ("#", "%", "&", "+",
    // "?") are escaped with uppercase hex. The listed punctuation passes unchanged, and UTF-8 is
    // escaped octet by octet.
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"a\r\nHost: evil", "a%0D%0AHost:%20evil"},
        {std::string("\x7F\x00\t", 3), "%7F%00%09"},
        {"!\"#%&*+,;<>?\\", "%21%22%23%25%26%2A%2B%2C%3B%3C%3E%3F%5C"},
        {"$'()-./:=@[]^_`{|}~", "$'()-./:=@[]^_`{|}~"},
        {"\xC3\xA9", "%C3%A9"},
        {"AZaz09", "AZaz09"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeValue(c.in), c.out) << c.in;
    }
}

TEST(HttpRequestTest, BinaryOctetsRequireHexDigits) {
    // Both digit cases are accepted, and output uses uppercase. Empty input yields an engaged
    // empty string, not nullopt. Any non-hex character, including a blank, "%" or CR, yields
    // nullopt.
    EXPECT_EQ(HexToUrlOctets("00ff7F"), "%00%FF%7F");
    EXPECT_EQ(HexToUrlOctets(""), "");
    for (const char* bad : {"0G", "12 4", "%41", "1\r"}) {
        EXPECT_FALSE(HexToUrlOctets(bad).has_value()) << bad;
    }
    // Not hexadecimal: the placeholder stays empty and the link hears of it.
    PlaceholderValues v;
    v.dataHex = "41\r\nX";
    ExpansionNotes notes;
    EXPECT_EQ(ExpandTemplate("/?d=@@DataBin@@", v, false, &notes), "/?d=");
    EXPECT_TRUE(notes.badHex);
}

TEST(HttpRequestTest, HostTextCarriesOnlyAPortOtherThanTheSchemes) {
    // The port is left out only when it equals the scheme's own: 80 without TLS, 443 with it.
    EXPECT_EQ(HostText("smsc.example", 80, false), "smsc.example");
    EXPECT_EQ(HostText("smsc.example", 8080, false), "smsc.example:8080");
    EXPECT_EQ(HostText("smsc.example", 443, true), "smsc.example");
    EXPECT_EQ(HostText("smsc.example", 80, true), "smsc.example:80");
    EXPECT_EQ(HostText("smsc.example", 443, false), "smsc.example:443");
}

TEST(HttpRequestTest, UrlCarriesCredentialsOnlyWhenGivenAndEncoded) {
    EXPECT_EQ(RequestUrl(false, "127.0.0.1", 8080, "/?a=1"), "http://127.0.0.1:8080/?a=1");
    // A path without a leading "/" gets one.
    EXPECT_EQ(RequestUrl(true, "h", 443, "send"), "https://h/send");
    // ":", "@" and "/" in the credentials are percent-encoded, so they cannot end the user info
    // early or start a path.
    const std::string user = "us:er";
    const std::string password = "p@ss/w";
    EXPECT_EQ(RequestUrl(false, "h", 80, "/x", &user, &password), "http://us%3Aer:p%40ss%2Fw@h/x");
}

}  // namespace
}  // namespace msgrelay::routing::http_link
