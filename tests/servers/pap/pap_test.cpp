#include <gtest/gtest.h>

#include <string>

#include "servers/pap/pap_answers.h"
#include "servers/pap/pap_control.h"
#include "servers/pap/pap_request.h"
#include "servers/pap/udp_push.h"

namespace msgrelay::pap {
namespace {

const std::string kType = "multipart/related; boundary=\"b1\"; type=\"application/xml\"";

// A request body with the markers "--b1" around a control entity and a content entity.
std::string Body(const std::string& control, const std::string& content) {
    return "preamble\r\n--b1\r\nContent-Type: application/xml\r\n\r\n" + control + "\r\n--b1\r\n" +
           content + "\r\n--b1--\r\n";
}

TEST(PapRequestTest, EachBrokenRequestGetsItsDescription) {
    const struct {
        const char* method;
        std::string contentType;
        std::string body;
        std::string_view description;
    } cases[] = {
        {"GET", kType, Body("<pap/>", "x"), kMissingContentType},
        {"POST", "", Body("<pap/>", "x"), kMissingContentType},
        {"POST", "application/xml", Body("<pap/>", "x"), kNotMultipart},
        {"POST", "multipart/related", Body("<pap/>", "x"), kBadBoundary},
        {"POST", "multipart/related; boundary=\"\"", Body("<pap/>", "x"), kBadBoundary},
        {"POST", "multipart/related; boundary=" + std::string(151, 'b'), "", kBadBoundary},
        {"POST", kType, "no markers at all", kNoFirstBoundary},
        {"POST", kType, "--b1\r\n<pap/>\r\n", kNoControlClose},
        {"POST", kType, "--b1\r\n<pap/>\r\n--b1--\r\n", kNoContentPart},
        {"POST", kType, "--b1\r\n<pap/>\r\n--b1\r\nContent-Type: text/plain\r\n\r\nx",
         kNoContentClose},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ReadPushRequest(c.method, c.contentType, c.body, &error))
            << c.contentType << " | " << c.body;
        EXPECT_EQ(error, c.description) << c.contentType << " | " << c.body;
    }
}

TEST(PapRequestTest, TheEntitiesAreCutAtTheMarkersAndTheContentAtItsLength) {
    std::string error;
    // A boundary of 150 characters, unquoted, is taken.
    const std::string boundary(150, 'q');
    const std::string body = "--" + boundary + "\r\n<pap>control</pap>\r\n--" + boundary +
                             "\r\nContent-Type: \"text/vnd.wap.si\"\r\nContent-length: 400\r\n"
                             "X-Wap-Application-ID: 'x-wap-application:mms.ua' tail\r\n"
                             "X-Wap-Initiator-URI: http://init.example/;more\r\n"
                             "Push-flag: 2\r\n\r\n0123456789\r\n--" +
                             boundary + "--";
    const auto request =
        ReadPushRequest("POST", "multipart/related; boundary=" + boundary + " ;x", body, &error);
    ASSERT_TRUE(request) << error;
    EXPECT_EQ(request->control, "<pap>control</pap>");
    const auto content = ReadPushContent(request->contentEntity);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->contentType, "text/vnd.wap.si");
    EXPECT_EQ(content->applicationId, "x-wap-application:mms.ua");
    EXPECT_EQ(content->initiatorUri, "http://init.example/");
    EXPECT_EQ(content->pushFlag, "2");
    EXPECT_EQ(content->declaredLength, 400u);
    // The declared 400 octets stop at the closing boundary.
    EXPECT_EQ(content->body, "0123456789");

    // A content type keeps its parameters for the PDU; a length of 0 or no type is no content.
    const auto typed = ReadPushContent(
        "Content-Type: application/vnd.wap.connectivity-wbxml; SEC=USERPIN; "
        "MAC=ABC\r\nContent-Length: 3\r\n\r\nabcdef");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->contentType, "application/vnd.wap.connectivity-wbxml; SEC=USERPIN; MAC=ABC");
    EXPECT_EQ(typed->body, "abc");
    EXPECT_FALSE(ReadPushContent("Content-Type: text/plain\r\nContent-Length: 0\r\n\r\nabc"));
    EXPECT_FALSE(ReadPushContent("Content-Length: 3\r\n\r\nabc"));
    EXPECT_FALSE(ReadPushContent("Content-Type: text/plain\r\nContent-Length: 3"));
}

TEST(PapControlTest, PushIdAndAddressesAreTheAttributesLiteralText) {
    const ControlDocument read = ReadControlDocument(
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE pap PUBLIC \"-//WAPFORUM//DTD PAP 1.0//EN\" "
        "\"http://www.wapforum.org/DTD/pap_1.0.dtd\" [\n<!ENTITY n \"447700900999\">\n]>\n"
        "<pap><push-message push-id=\"a&amp;b&n;\">"
        "<address address-value=\"WAPPUSH=+447700900001/TYPE=PLMN@ppg\"/>"
        "<address address-value=\"WAPPUSH=+&n;/TYPE=PLMN@ppg\"/>"
        "</push-message></pap>");
    EXPECT_TRUE(read.wellFormed);
    // Character references count; a declared entity is never expanded into a value.
    EXPECT_EQ(read.pushId, "a&b");
    ASSERT_EQ(read.addressValues.size(), 2u);
    EXPECT_EQ(read.addressValues[0], "WAPPUSH=+447700900001/TYPE=PLMN@ppg");
    EXPECT_EQ(read.addressValues[1], "WAPPUSH=+/TYPE=PLMN@ppg");

    const ControlDocument unnamed = ReadControlDocument(
        "<pap><push-message><address address-value=\"1\"/></push-message></pap>");
    EXPECT_EQ(unnamed.pushId, "unknown");
    const ControlDocument longId =
        ReadControlDocument("<pap><push-message push-id=\"" + std::string(600, 'i') + "\"/></pap>");
    EXPECT_EQ(longId.pushId.size(), 499u);

    for (const std::string broken :
         {"", "<pap><push-message", "not xml", "<pap><address address-value=\"&e;\"/></pap>"}) {
        const ControlDocument refused = ReadControlDocument(broken);
        EXPECT_FALSE(refused.wellFormed) << broken;
        EXPECT_TRUE(refused.addressValues.empty()) << broken;
    }
}

TEST(PapControlTest, AddressValuesReduceToTheirRecipient) {
    const struct {
        std::string value;
        std::string recipient;
        bool ipv4;
    } cases[] = {
        {"WAPPUSH=+447700900123/TYPE=PLMN@ppg.operator.com", "+447700900123", false},
        {"wappush=447700900123/type=plmn@ppg", "447700900123", false},
        {"WAPPUSH=192.0.2.10/TYPE=IPv4@ppg", "192.0.2.10", true},
        {"447700900123", "447700900123", false},
        {"+447700900123@ppg", "+447700900123", false},
        {"WAPPUSH=/TYPE=PLMN@ppg", "", false},
        {"WAPPUSH=999.0.2.10/TYPE=IPv4@ppg", "999.0.2.10", false},
    };
    for (const auto& c : cases) {
        const std::string recipient = ReduceAddressValue(c.value);
        EXPECT_EQ(recipient, c.recipient) << c.value;
        EXPECT_EQ(IsIpv4Address(recipient), c.ipv4) << c.value;
    }
}

TEST(PapUdpTest, PushesNeverGoToNoHandsetOrBackToTheGatewaysOwnPorts) {
    const uint16_t own[] = {2948, 8800};
    const struct {
        const char* address;
        uint16_t port;
        bool allowed;
    } cases[] = {
        {"192.0.2.10", 2948, true},       {"192.0.2.10", 8800, true}, {"127.0.0.1", 2948, false},
        {"127.1.2.3", 8800, false},       {"127.0.0.1", 40000, true}, {"0.0.0.0", 2948, false},
        {"255.255.255.255", 2948, false}, {"224.0.0.1", 2948, false}, {"192.0.2.10", 0, false},
        {"example.com", 2948, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UdpPushAllowed(c.address, c.port, own), c.allowed) << c.address << ":" << c.port;
    }
}

TEST(PapAnswersTest, EchoedValuesAreEscaped) {
    EXPECT_EQ(PushResponseDocument("<a&\"'>"),
              "<?xml version=\"1.0\"?>\r\n<!DOCTYPE pap PUBLIC \"-//WAPFORUM//DTD PAP 1.0//EN\" "
              "\"http://www.wapforum.org/DTD/pap_1.0.dtd\">\r\n<pap>\r\n"
              "<push-response push-id=\"&lt;a&amp;&quot;&apos;&gt;\">\r\n"
              "<response-result code=\"1001\"/>\r\n</push-response>\r\n</pap>\r\n");
    EXPECT_EQ(BadMessageDocument("quota \"u\" <over>"),
              "<pap>\r\n<badmessage-response code=\"2000\" desc=\"quota &quot;u&quot; "
              "&lt;over&gt;\"/>\r\n</pap>\r\n");
}

}  // namespace
}  // namespace msgrelay::pap
