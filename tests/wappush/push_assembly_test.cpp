// Push messages: exact bytes where the format fixes them, and every PDU decoded by tshark's WSP
// and WBXML dissectors (an independent reader of WAP push messages), which must find
// the content type, headers and document we meant and nothing malformed.
#include "wappush/push_assembly.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_support.h"
#include "wappush/wsp_encoding.h"

namespace msgrelay::wappush {
namespace {

using msgrelay::testing::TempDir;
using msgrelay::testing::WriteFile;

// Each value becomes one byte, so byte strings containing NULs and values above 0x7F can be
// written as lists; the std::string keeps embedded NULs.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

// Two uppercase digits and a space per byte, for example 0x0A becomes "0A ", so compared PDUs
// print readably when they differ.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
        hex += ' ';
    }
    return hex;
}

// tshark's verbose decoding of `pdu` sent as a UDP datagram to the WAP push port.
std::string Dissected(const std::string& pdu) {
    // The "0000 " offset prefix turns the line into a hex dump text2pcap accepts, and -u wraps it
    // in a UDP datagram from port 9200 to port 2948. The -d option makes tshark decode port 2948
    // as WSP. tshark runs only if the conversion succeeded, and its stderr is kept in the output.
    TempDir dir;
    WriteFile(dir / "pdu.txt", "0000 " + Hex(pdu) + "\n");
    const std::string command = std::string(TEXT2PCAP) + " -q -u 9200,2948 " + (dir / "pdu.txt") +
                                " " + (dir / "pdu.pcap") + " 2>/dev/null && " + TSHARK +
                                " -V -d udp.port==2948,wsp -r " + (dir / "pdu.pcap") + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    // Frame, IP and UDP layers before WSP are dropped; without a WSP layer the whole output comes
    // back behind a prefix, so the expectations fail and show it.
    const size_t wsp = output.find("Wireless Session Protocol");
    return wsp == std::string::npos ? "no WSP in: " + output : output.substr(wsp);
}

// Each expected line is matched as a substring anywhere in the decoding, so the order of lines is
// not checked.
void ExpectDissected(const std::string& pdu, std::initializer_list<const char*> lines) {
    const std::string text = Dissected(pdu);
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown"), std::string::npos) << text;
    for (const char* line : lines) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

constexpr const char* kServiceIndication =
    "<?xml version=\"1.0\"?><!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/si.dtd\"><si><indication href=\"http://www.x/\" "
    "si-id=\"1\">Hi</indication></si>";

TEST(PushAssemblyTest, AServiceIndicationBecomesOnePushPdu) {
    PushRequest request;
    request.contentType = "text/vnd.wap.si";
    request.body = kServiceIndication;
    request.bodyForm = BodyForm::kXml;
    request.applicationId = "x-wap-application:push.sia";
    // The first byte is the transaction id, which changes from call to call, so the byte
    // comparison starts at index 1.
    const PushResult first = CreateWAPPushBinary(request);
    ASSERT_TRUE(first.ok) << first.error;
    // Push, 3 header bytes: application/vnd.wap.sic, X-WAP-Application-ID push.sia; the body.
    EXPECT_EQ(Hex(first.pdu.substr(1)),
              Hex(Bytes({0x06, 0x03, 0xAE, 0xAF, 0x81, 0x02, 0x05, 0x6A, 0x00,
                         0x45, 0xC6, 0x0D, 0x03, 'x',  '/',  0x00, 0x11, 0x03,
                         '1',  0x00, 0x01, 0x03, 'H',  'i',  0x00, 0x01, 0x01})));
    ExpectDissected(first.pdu, {"Content-Type: application/vnd.wap.sic",
                                "X-Wap-Application-Id: x-wap-application:push.sia",
                                "href='http://www.'", "'Hi'"});
    // Each PDU takes the next transaction id.
    const PushResult second = CreateWAPPushBinary(request);
    // Both sides are cast to uint8_t, so the check also holds when the id wraps from 0xFF to 0x00.
    EXPECT_EQ(static_cast<uint8_t>(second.pdu[0]), static_cast<uint8_t>(first.pdu[0] + 1));
}

// Browser settings have no public identifier of their own: tshark chooses its decoding by the
// media type and reads every characteristic and parameter back.
TEST(PushAssemblyTest, BrowserSettingsAreReadByTheirMediaType) {
    PushRequest request;
    request.contentType = "application/x-wap-prov.browser-settings";
    request.body =
        "<CHARACTERISTIC-LIST><CHARACTERISTIC TYPE=\"ADDRESS\"><PARM NAME=\"BEARER\" "
        "VALUE=\"GPRS\"/><PARM NAME=\"GPRS_ACCESSPOINTNAME\" VALUE=\"internet\"/>"
        "</CHARACTERISTIC><CHARACTERISTIC TYPE=\"NAME\"><PARM NAME=\"NAME\" VALUE=\"Op\"/>"
        "</CHARACTERISTIC></CHARACTERISTIC-LIST>";
    request.bodyForm = BodyForm::kXml;
    const PushResult push = CreateWAPPushBinary(request);
    ASSERT_TRUE(push.ok) << push.error;
    const std::string text = Dissected(push.pdu);
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    // Each characteristic type, parameter name and value must appear in tshark's decoding of the
    // binary body.
    for (const char* line :
         {"Content-Type: application/x-wap-prov.browser-settings", "<CHARACTERISTIC-LIST>",
          "TYPE='ADDRESS'", "NAME='BEARER'", "VALUE='GPRS'", "NAME='GPRS_ACCESSPOINTNAME'",
          "'internet'", "TYPE='NAME'", "'Op'"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST(PushAssemblyTest, BodiesHeadersAndParameters) {
    PushRequest hex;
    hex.contentType = "application/vnd.wap.mms-message";
    // The hex body uses mixed case and a space between byte pairs; "0A 1b" must become the two
    // bytes 0x0A 0x1B at the end of the PDU.
    hex.body = "0A 1b";
    hex.bodyForm = BodyForm::kHex;
    const PushResult mms = CreateWAPPushBinary(hex);
    ASSERT_TRUE(mms.ok);
    EXPECT_EQ(Hex(mms.pdu.substr(1)), Hex(Bytes({0x06, 0x01, 0xBE, 0x0A, 0x1B})));

    // A media type without a code goes as text; parameters and headers are well-known tokens
    // where the assigned numbers have them.
    PushRequest raw;
    raw.contentType = "application/x-gateway-test; charset=\"utf-8\"; name=a.txt";
    raw.body = "hello";
    raw.extraHeaders =
        "Cache-Control: no-cache, max-age=3600\r\nExpires: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
        "X-WAP-Initiator-URI: http://push.example.org/\r\nPush-Flag: 1\r\nX-Mine: yes\r\n";
    // The application id is given as a number, and tshark must show it as
    // x-wap-application:mms.ua.
    raw.applicationId = "4";
    const PushResult text = CreateWAPPushBinary(raw);
    ASSERT_TRUE(text.ok) << text.error;
    // 36 bytes of media type and parameters: a value length of 31 and a uintvar.
    const std::string contentType = Bytes({0x1F, 0x24}) + "application/x-gateway-test" +
                                    Bytes({0x00, 0x81, 0xEA, 0x97}) + "a.txt" + Bytes({0x00});
    // The 36 bytes of contentType are the 26-character media type, a NUL, three parameter bytes,
    // the 5 characters of a.txt and a final NUL.
    EXPECT_NE(text.pdu.find(contentType), std::string::npos) << Hex(text.pdu);
    ExpectDissected(text.pdu,
                    {"Content-Type: application/x-gateway-test", "Cache-Control: no-cache",
                     "Cache-Control: max-age=3600", "Expires: Nov  6, 1994 08:49:37",
                     "http://push.example.org/", "Push-Flag", "X-Mine: yes",
                     "X-Wap-Application-Id: x-wap-application:mms.ua"});
}

TEST(PushAssemblyTest, APduPastTheCapacityIsRefusedWithItsFigures) {
    // Two bytes before the headers and their one-byte length; the padding header is its name,
    // its value and two NULs, with one byte of content type.
    const std::string body(950, 'x');
    // The figures add up to 3 + 72 + 950 = 1025, over the 1000-byte capacity the error reports.
    const std::string padding = "X-Padding: " + std::string(60, 'p');
    PushRequest request;
    request.contentType = "text/plain";
    request.body = body;
    request.extraHeaders = padding;
    const PushResult result = CreateWAPPushBinary(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Push data is too large (3 + 72 + 950 > 1000)");

    request.bodyForm = BodyForm::kXml;
    // An XML body that is not a recognised push document is refused with this message.
    request.body = "<html>not a push document</html>";
    EXPECT_EQ(CreateWAPPushBinary(request).error, "XML Content Not Recognised");
}

TEST(PushAssemblyTest, TheProvisioningBootstrapIsSignedWithTheNetworkPin) {
    struct Case {
        const char* imsi;
        std::string encoded;
    };
    // One 15-digit and one 14-digit IMSI, so both an odd and an even number of digits are covered.
    const Case imsis[] = {
        {"262011234567890", Bytes({0x29, 0x26, 0x10, 0x21, 0x43, 0x65, 0x87, 0x09})},
        {"26201123456789", Bytes({0x21, 0x26, 0x10, 0x21, 0x43, 0x65, 0x87, 0xF9})},
    };
    for (const Case& c : imsis) {
        EXPECT_EQ(Hex(EncodeImsi(c.imsi)), Hex(c.encoded)) << c.imsi;
    }
    // RFC 2202, HMAC-SHA1 test case 2.
    EXPECT_EQ(HmacSha1Hex("Jefe", "what do ya want for nothing?"),
              "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");

    PushRequest request;
    request.contentType = "text/vnd.wap.connectivity-xml";
    request.body =
        "<wap-provisioningdoc version=\"1.0\"><characteristic type=\"BOOTSTRAP\"><parm "
        "name=\"NAME\" value=\"Operator\"/></characteristic></wap-provisioningdoc>";
    request.bodyForm = BodyForm::kXml;
    request.applicationId = "x-wap-application:wap.provisioning";
    request.securityMethod = "USERNETWPIN";
    request.securityKey = "262011234567890:1234";
    const PushResult result = CreateWAPPushBinary(request);
    ASSERT_TRUE(result.ok) << result.error;
    // The MAC key is the encoded IMSI followed by the PIN that comes after the colon in
    // securityKey.
    const std::string key = EncodeImsi("262011234567890") + "1234";
    // The MAC is recomputed over everything from this byte sequence to the end of the PDU.
    const size_t bodyAt = result.pdu.find(Bytes({0x02, 0x0B, 0x6A}));
    ASSERT_NE(bodyAt, std::string::npos) << Hex(result.pdu);
    const std::string mac = HmacSha1Hex(key, result.pdu.substr(bodyAt));
    // The MAC is expected as hex text ending in a NUL, right after a fixed run of bytes.
    EXPECT_NE(result.pdu.find(Bytes({0xB6, 0x91, 0x82, 0x92}) + mac + Bytes({0x00})),
              std::string::npos)
        << Hex(result.pdu);
    ASSERT_EQ(result.notes.size(), 2u);
    // The note holds the 16 hex digits of the first case's encoded IMSI, followed by 31323334, the
    // ASCII codes of the PIN 1234.
    EXPECT_EQ(result.notes[1].second, "Encoded IMSI is 292610214365870931323334");
    ExpectDissected(result.pdu, {"application/vnd.wap.connectivity-wbxml", "USERNETWPIN"});
}

}  // namespace
}  // namespace msgrelay::wappush
