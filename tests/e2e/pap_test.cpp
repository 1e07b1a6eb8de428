// The push proxy gateway end to end: curl posts PAP requests (the multipart entity of a control
// document and the content) to the real msgrelay, whose SMPP route delivers the pushes to
// node-smpp (tests/peers/smsc.mjs), or whose UDP push reaches a socket the test listens on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/submit_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBoundary = "asdlfkjiurwghasf";

std::string Hex(std::string_view bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

std::string ControlDocument(const std::string& pushId, const std::string& address,
                            const std::string& prolog = "") {
    return "<?xml version=\"1.0\"?>\r\n" + prolog + "<pap>\r\n<push-message push-id=\"" + pushId +
           "\" deliver-before-timestamp=\"2030-01-01T00:00:00Z\">\r\n<address address-value=\"" +
           address +
           "\"/>\r\n<quality-of-service delivery-method=\"unconfirmed\"/>\r\n"
           "</push-message>\r\n</pap>";
}

const std::string kIndication =
    "<?xml version=\"1.0\"?>\r\n"
    "<!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/si.dtd\">\r\n"
    "<si><indication href=\"http://www.example.com/news\" si-id=\"7\">Read me</indication></si>";

// The multipart/related body: the control entity, then the content entity with its push headers.
std::string PushBody(const std::string& control, const std::string& content,
                     const std::string& contentType = "text/vnd.wap.si") {
    const std::string marker = "--" + std::string(kBoundary);
    return marker + "\r\nContent-Type: application/xml\r\n\r\n" + control + "\r\n" + marker +
           "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(content.size()) +
           "\r\nX-Wap-Application-ID: x-wap-application:wml.ua\r\n\r\n" + content + "\r\n" +
           marker + "--\r\n";
}

class PapTest : public SubmitHttpTest {
protected:
    // curl posts `body` to /PAP as the account u.
    CliResult Push(const std::string& body) {
        const std::string file = home_ / ("push-" + std::to_string(++pushes_) + ".txt");
        std::ofstream(file, std::ios::binary) << body;
        return Curl({"-u", "u:p", "-H",
                     "Content-Type: multipart/related; boundary=" + std::string(kBoundary) +
                         "; type=\"application/xml\"",
                     "--data-binary", "@" + file,
                     "http://127.0.0.1:" + std::to_string(port_) + "/pap"});
    }
    // Every file under the data directory, read whole (queue files, logs, the debug log).
    std::string EverythingWritten() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Path())) {
            if (entry.is_regular_file() && entry.path().filename().string().rfind("push-", 0)) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                all += text.str();
            }
        }
        return all;
    }
    // A UDP socket on a free loopback port, for pushes sent over IP; its port in `*port`.
    static int UdpListener(unsigned* port) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return -1;
        }
        *port = ntohs(address.sin_port);
        return fd;
    }
    int pushes_ = 0;
};

// An SI pushed to a number given in the PLMN address form arrives at the SMSC as a WSP push
// behind the WAP push port's header; the answer accepts it under its (escaped) push id.
TEST_F(PapTest, AnSiPushReachesTheHandsetsPushPortAndIsAcceptedUnderItsPushId) {
    Start();
    const CliResult answer = Push(PushBody(
        ControlDocument("id&lt;1&gt;&amp;x", "WAPPUSH=+447700900701/TYPE=PLMN@ppg.example.com"),
        kIndication));
    ASSERT_EQ(answer.exitStatus, 0);
    EXPECT_TRUE(answer.out.starts_with("HTTP/1.1 202 Accepted\r\n")) << answer.out;
    EXPECT_NE(answer.out.find("Content-Type: application/xml\r\n"), std::string::npos);
    EXPECT_NE(answer.out.find("\r\n\r\n<?xml version=\"1.0\"?>\r\n<!DOCTYPE pap PUBLIC "
                              "\"-//WAPFORUM//DTD PAP 1.0//EN\" "
                              "\"http://www.wapforum.org/DTD/pap_1.0.dtd\">\r\n<pap>\r\n"
                              "<push-response push-id=\"id&lt;1&gt;&amp;x\">\r\n"
                              "<response-result code=\"1001\"/>\r\n</push-response>\r\n</pap>\r\n"),
              std::string::npos)
        << answer.out;

    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].at("destination_addr"), "447700900701");
    EXPECT_EQ(submits[0].at("udh"), "0605040b8423f0");
    EXPECT_EQ(submits[0].at("data_coding"), "245");  // BinaryDCS's default, F5
    // Transaction id, Push, three header octets (SI's content type, the browser's application
    // id), then SI's WBXML: version 1.2, public id 05, UTF-8, no string table; <si>, then
    // <indication> with attributes: href "http://www." + inline text, si-id inline "7".
    const std::string pdu = submits[0].at("short_message");
    EXPECT_EQ(pdu.substr(2, 10), "0603aeaf82") << pdu;
    EXPECT_EQ(pdu.substr(12, 12), "02056a0045c6") << pdu;
    EXPECT_NE(pdu.find("0d03" + Hex("example.com/news") + "00" + "1103" + Hex("7") + "0001" + "03" +
                       Hex("Read me") + "000101"),
              std::string::npos)
        << pdu;
}

// Each refusal is one badmessage-response with code 2000 and what was wrong; nothing is queued.
TEST_F(PapTest, RefusedRequestsGetTheirBadMessageResponseAndQueueNothing) {
    Start();
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/PPG";
    const std::string good = ControlDocument("p1", "WAPPUSH=+447700900702/TYPE=PLMN@ppg");
    const std::string marker = "--" + std::string(kBoundary);
    struct Case {
        std::string name;
        CliResult answer;
        std::string description;
    };
    const Case cases[] = {
        {"get", Curl({"-u", "u:p", url}),
         "Unsupported or invalid Push Access Protocol (PAP) request - missing content type"},
        {"form", Curl({"-u", "u:p", "--data", "a=b", url}),
         "Unsupported or invalid Push Access Protocol (PAP) request - request is not multipart"},
        {"no boundary",
         Curl({"-u", "u:p", "-H", "Content-Type: multipart/related", "--data", "x", url}),
         "Multipart MIME boundary invalid or missing"},
        {"malformed control",
         Push(PushBody("<pap><push-message push-id=\"p\"><address", kIndication)),
         "No valid push recipients"},
        {"no address",
         Push(PushBody("<pap><push-message push-id=\"p\"></push-message></pap>", kIndication)),
         "No valid push recipients"},
        {"no content length",
         Push(marker + "\r\nContent-Type: application/xml\r\n\r\n" + good + "\r\n" + marker +
              "\r\nContent-Type: text/vnd.wap.si\r\n\r\n" + kIndication + "\r\n" + marker + "--"),
         "Invalid push content"},
        {"content not closed",
         Push(marker + "\r\nContent-Type: application/xml\r\n\r\n" + good + "\r\n" + marker +
              "\r\nContent-Type: text/vnd.wap.si\r\nContent-Length: 10\r\n\r\n" + kIndication),
         "Closing MIME boundary for push content part not found"},
        {"only the control part",
         Push(marker + "\r\nContent-Type: application/xml\r\n\r\n" + good + "\r\n" + marker + "--"),
         "Push MIME content part not found"},
        {"not a push document", Push(PushBody(good, "<html><body>x</body></html>")),
         "Invalid push content"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << c.name << c.answer.out;
        EXPECT_NE(c.answer.out.find("\r\n\r\n<pap>\r\n<badmessage-response code=\"2000\" desc=\"" +
                                    c.description + "\"/>\r\n</pap>\r\n"),
                  std::string::npos)
            << c.name << "\n"
            << c.answer.out;
        EXPECT_EQ(c.answer.out.find("push-response"), std::string::npos) << c.name;
    }
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(OutLog().find("447700900702"), std::string::npos) << OutLog();
}

// A control document whose DOCTYPE names a DTD file (which would turn a local file into an
// entity usable in attribute values) and declares an external entity on that file: the gateway
// reads neither. The file's text appears nowhere: not in the answers, the files the gateway
// wrote (queue, logs, debug log) or what reached the SMSC.
TEST_F(PapTest, ExternalEntitiesAndDtdFilesInTheControlDocumentAreNeverRead) {
    Start();
    const std::string secret = "PAP-SECRET-4f1c9e";
    const std::string secretFile = home_ / "secret.txt";
    std::ofstream(secretFile) << secret;
    const std::string dtd = home_ / "evil.dtd";
    std::ofstream(dtd) << "<!ENTITY % f SYSTEM \"file://" + secretFile +
                              "\">\n<!ENTITY % d \"<!ENTITY leak '%f;'>\">\n%d;\n";
    const std::string prolog = "<!DOCTYPE pap SYSTEM \"file://" + dtd +
                               "\" [\r\n<!ENTITY e SYSTEM \"file://" + secretFile + "\">\r\n]>\r\n";
    // The file through the DTD's entity in the push id, and the external entity in
    // element content: accepted for the literal address, the push id without the entity.
    std::string control = ControlDocument("x&leak;", "WAPPUSH=+447700900703/TYPE=PLMN@ppg", prolog);
    control.insert(control.find("<address"), "&e;");
    const CliResult accepted = Push(PushBody(control, kIndication));
    ASSERT_EQ(accepted.exitStatus, 0);
    EXPECT_NE(accepted.out.find("<push-response push-id=\"x\">"), std::string::npos)
        << accepted.out;
    // An external entity in an attribute value is not XML: refused, and still not read.
    const CliResult refused = Push(PushBody(
        ControlDocument("y&e;", "WAPPUSH=+447700900704&e;/TYPE=PLMN@ppg", prolog), kIndication));
    EXPECT_NE(refused.out.find("desc=\"No valid push recipients\""), std::string::npos)
        << refused.out;
    for (const CliResult* answer : {&accepted, &refused}) {
        EXPECT_EQ(answer->out.find(secret), std::string::npos) << answer->out;
    }

    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].at("destination_addr"), "447700900703");
    for (const auto& [field, value] : submits[0]) {
        EXPECT_EQ(value.find(secret), std::string::npos) << field;
        EXPECT_EQ(value.find(Hex(secret)), std::string::npos) << field;
    }
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("447700900703") != std::string::npos; }, 20s));
    std::filesystem::remove(secretFile);
    const std::string written = EverythingWritten();
    EXPECT_EQ(written.find(secret), std::string::npos);
    EXPECT_EQ(written.find(Hex(secret)), std::string::npos);
}

// The account's gates see the whole push (recipients x segments): over the daily limit it is
// refused with the gate's text and nothing is queued; within it, it is queued and counted.
TEST_F(PapTest, TheAccountsQuotaGatesAPushBeforeAnythingIsQueued) {
    Start({}, "DefaultMsgLimitPerDay=1\r\n");
    std::string twoRecipients = ControlDocument("q-2", "WAPPUSH=+447700900705/TYPE=PLMN@ppg");
    twoRecipients.insert(twoRecipients.find("<quality"),
                         "<address address-value=\"WAPPUSH=+447700900706/TYPE=PLMN@ppg\"/>\r\n");
    const CliResult refused = Push(PushBody(twoRecipients, kIndication));
    EXPECT_TRUE(refused.out.starts_with("HTTP/1.1 200 OK\r\n")) << refused.out;
    EXPECT_NE(refused.out.find("<badmessage-response code=\"2000\" desc=\""), std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.out.find("push-response"), std::string::npos) << refused.out;
    EXPECT_EQ(Queued(), 0u);

    const CliResult accepted =
        Push(PushBody(ControlDocument("q-1", "WAPPUSH=+447700900707/TYPE=PLMN@ppg"), kIndication));
    EXPECT_TRUE(accepted.out.starts_with("HTTP/1.1 202 Accepted\r\n")) << accepted.out;
    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].at("destination_addr"), "447700900707");
}

// A push larger than one message goes as concatenated segments, each keeping the WAP push
// port element under one header: 300 octets of content make three (128 octets a segment).
TEST_F(PapTest, ALargePushIsSplitIntoSegmentsThatKeepThePushPorts) {
    Start();
    const std::string content(300, 'z');
    const CliResult answer =
        Push(PushBody(ControlDocument("big", "WAPPUSH=+447700900708/TYPE=PLMN@ppg"), content,
                      "application/vnd.wap.mms-message"));
    EXPECT_TRUE(answer.out.starts_with("HTTP/1.1 202 Accepted\r\n")) << answer.out;
    const auto submits = WaitForSubmits(3);
    ASSERT_EQ(submits.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < submits.size(); ++i) {
        const std::string& udh = submits[i].at("udh");
        ASSERT_EQ(udh.size(), 24u) << udh;
        // One header: the concatenation element (reference, 3 parts, this part), then the
        // ports element, as every long binary message of the gateway carries them.
        EXPECT_EQ(udh.substr(0, 6), "0b0003") << udh;
        EXPECT_EQ(udh.substr(6, 2), submits[0].at("udh").substr(6, 2));
        EXPECT_EQ(udh.substr(8), "030" + std::to_string(i + 1) + "05040b8423f0") << udh;
        joined += submits[i].at("short_message");
    }
    EXPECT_EQ(joined.substr(joined.size() - 600), Hex(content));
}

// A recipient given as an IPv4 address gets the push PDU in one UDP datagram (with UDP push
// allowed) and no queue file.
TEST_F(PapTest, AnIpv4RecipientGetsThePushByUdp) {
    unsigned udpPort = 0;
    const int listener = UdpListener(&udpPort);
    ASSERT_GE(listener, 0);
    Start({}, "PAPAllowUDPPush=Yes\r\nPAPUDPPushPort=" + std::to_string(udpPort) + "\r\n");

    const CliResult answer =
        Push(PushBody(ControlDocument("udp-1", "WAPPUSH=127.0.0.1/TYPE=IPv4@ppg"), kIndication));
    EXPECT_TRUE(answer.out.starts_with("HTTP/1.1 202 Accepted\r\n")) << answer.out;
    EXPECT_NE(answer.out.find("push-id=\"udp-1\""), std::string::npos) << answer.out;
    pollfd wait{listener, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 20000), 1) << Diagnostics();
    char datagram[65536];
    const ssize_t got = recv(listener, datagram, sizeof datagram, 0);
    close(listener);
    ASSERT_GT(got, 12);
    const std::string pdu = Hex(std::string_view(datagram, static_cast<size_t>(got)));
    EXPECT_EQ(pdu.substr(2, 10), "0603aeaf82") << pdu;
    EXPECT_EQ(pdu.substr(12, 12), "02056a0045c6") << pdu;
    EXPECT_NE(pdu.find(Hex("example.com/news")), std::string::npos) << pdu;
    EXPECT_EQ(Queued(), 0u);
    EXPECT_TRUE(Submits().empty());
    const std::string log = WebLog();
    EXPECT_NE(log.find(",127.0.0.1,u,WAPPPG,Binary,Recip=127.0.0.1;"), std::string::npos) << log;
    std::string upper = pdu;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(log.find(";Data=" + upper), std::string::npos) << log;
}

// UDP pushes are off unless the settings allow them: an IPv4 recipient is then no recipient,
// and nothing is sent to it.
TEST_F(PapTest, WithoutUdpPushAllowedAnIpv4RecipientGetsNothing) {
    unsigned udpPort = 0;
    const int listener = UdpListener(&udpPort);
    ASSERT_GE(listener, 0);
    Start({}, "PAPUDPPushPort=" + std::to_string(udpPort) + "\r\n");
    const CliResult answer =
        Push(PushBody(ControlDocument("udp-2", "WAPPUSH=127.0.0.1/TYPE=IPv4@ppg"), kIndication));
    EXPECT_NE(answer.out.find("desc=\"No valid push recipients\""), std::string::npos)
        << answer.out;
    // A datagram to loopback is queued on the socket before sendto returns, so before the answer.
    pollfd wait{listener, POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 0), 0);
    close(listener);
}

}  // namespace
}  // namespace msgrelay::testing
