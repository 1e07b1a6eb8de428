// HTTP message submission end to end: curl submits to the real msgrelay, whose SMPP route
// delivers to node-smpp (tests/peers/smsc.mjs) on loopback. Every request logs in as an account
// (WebAuth on), as applications do.
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "e2e/submit_fixture.h"
#include "store/stat_counters.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(SubmitHttpTest, AGetArrivesAtTheSmscAndIsLoggedCountedAndReceipted) {
    Start({"--receipt"});
    const CliResult answer =
        Curl({Url("PhoneNumber=%2B447700900123&Text=Hello&User=u&Password=p&Receipt=Yes&"
                  "Sender=4477001")});
    ASSERT_EQ(answer.exitStatus, 0);
    EXPECT_TRUE(answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << answer.out;
    EXPECT_NE(answer.out.find("<p>Message Submitted<p>\r\n<a href=\"javascript:history.back()\">"
                              "Continue</a>\r\n"),
              std::string::npos)
        << answer.out;
    const auto ids = MessageIds(answer.out);
    ASSERT_EQ(ids.size(), 1u) << answer.out;
    EXPECT_NE(answer.out.find("MessageID=" + ids[0] + ", Recipient=+447700900123\r\n"),
              std::string::npos);

    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].at("destination_addr"), "447700900123");
    EXPECT_EQ(submits[0].at("dest_addr_ton"), "1");
    EXPECT_EQ(submits[0].at("source_addr"), "4477001");
    EXPECT_EQ(submits[0].at("short_message"), "Hello");
    EXPECT_EQ(submits[0].at("registered_delivery"), "1");

    // The web log names the id and the account; the outbound log the same id once sent.
    EXPECT_NE(WebLog().find("," + ids[0] + ","), std::string::npos) << WebLog();
    EXPECT_NE(WebLog().find(",u,"), std::string::npos) << WebLog();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find(ids[0]) != std::string::npos; }, 20s));
    EXPECT_NE(OutLog().find("OK -- " + route_), std::string::npos) << OutLog();
    // The SMSC's receipt comes back and is matched to the gateway's id.
    ASSERT_TRUE(
        WaitFor([&] { return !platform::ListDirectory(home_ / "SMS-IN/", "*.rec").empty(); }, 20s))
        << Diagnostics();
    const auto receipts = platform::ListDirectory(home_ / "SMS-IN/", "*.rec");
    const std::string receipt = ReadFile(home_ / ("SMS-IN/" + receipts[0])).value_or("");
    EXPECT_NE(receipt.find("ReceiptMessageId=" + ids[0] + "\r\n"), std::string::npos) << receipt;
    // The submission counter holds it once the flush (every second) has written it.
    const ScopedEnv env("MSGRELAY_HOME", home_.Path());
    EXPECT_TRUE(WaitFor([] { return ReadCounter("SMSSUBMIT").today == 1; }, 10s));
}

TEST_F(SubmitHttpTest, FormAndMultipartPostsGiveWhatAGetGives) {
    Start();
    const CliResult form =
        Curl({"--data", "PhoneNumber=447700900124&Text=Same+text&User=u&Password=p",
              "http://127.0.0.1:" + std::to_string(port_) + "/"});
    EXPECT_TRUE(form.out.starts_with("HTTP/1.1 200 OK\r\n")) << form.out;
    // The login is checked before the form is read, so a multipart post logs in with Basic.
    const CliResult multipart =
        Curl({"-u", "u:p", "-F", "PhoneNumber=447700900125", "-F", "Text=Same text",
              "http://127.0.0.1:" + std::to_string(port_) + "/"});
    EXPECT_TRUE(multipart.out.starts_with("HTTP/1.1 200 OK\r\n")) << multipart.out;
    EXPECT_EQ(MessageIds(form.out).size(), 1u);
    EXPECT_EQ(MessageIds(multipart.out).size(), 1u);
    const auto submits = WaitForSubmits(2);
    ASSERT_EQ(submits.size(), 2u);
    for (const auto& submit : submits) {
        EXPECT_EQ(submit.at("short_message"), "Same text");
    }
    EXPECT_EQ(submits[0].at("destination_addr") + submits[1].at("destination_addr"),
              "447700900124447700900125");
}

TEST_F(SubmitHttpTest, LongUnicodeAndNationalTextsAndBinaryDataArriveAsSent) {
    Start({}, "ShiftTables=1\r\n");
    const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    // 161 characters: two segments under one reference.
    const CliResult longText =
        Curl({"--data", "PhoneNumber=447700900401&User=u&Password=p&Text=" + std::string(161, 'a'),
              base});
    EXPECT_EQ(MessageIds(longText.out).size(), 2u) << longText.out;
    // The euro sign (a GSM extension character) and an emoji (UCS-2, a surrogate pair).
    Curl({"--data", "PhoneNumber=447700900402&User=u&Password=p&Text=%E2%82%AC5", base});
    Curl({"--data", "PhoneNumber=447700900403&User=u&Password=p&Text=Hi+%F0%9F%98%80", base});
    // Turkish: "ş" and "ğ" are not GSM; Turkish's single shift table has them.
    Curl({"--data", "PhoneNumber=447700900404&User=u&Password=p&Text=Ba%C5%9F%C4%9F", base});
    // Binary data under a header of its own, byte for byte.
    Curl(
        {Url("PhoneNumber=447700900405&User=u&Password=p&Data=00FF10AB&UDH=0605040B8423F0&dcs=4")});

    const auto submits = WaitForSubmits(6);
    ASSERT_EQ(submits.size(), 6u);
    std::map<std::string, std::vector<PduFields>> byRecipient;
    for (const auto& s : submits) {
        byRecipient[s.at("destination_addr")].push_back(s);
    }
    const auto& segments = byRecipient["447700900401"];
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].at("udh").substr(0, 6), "050003");
    EXPECT_EQ(segments[0].at("udh").substr(8), "0201");
    EXPECT_EQ(segments[1].at("udh").substr(8), "0202");
    EXPECT_EQ(segments[0].at("udh").substr(6, 2), segments[1].at("udh").substr(6, 2));

    EXPECT_EQ(byRecipient["447700900402"].at(0).at("short_message"),
              "\xE2\x82\xAC"
              "5");
    EXPECT_EQ(byRecipient["447700900403"].at(0).at("data_coding"), "8");
    EXPECT_EQ(byRecipient["447700900403"].at(0).at("short_message"), "Hi \xF0\x9F\x98\x80");

    // The Turkish single shift element (24 01 01) is in the header, in front of the packed
    // septets (which the unit tests check septet for septet).
    const auto& national = byRecipient["447700900404"].at(0);
    EXPECT_EQ(national.at("udh"), "03240101");
    EXPECT_EQ(national.at("esm_class"), "64");
    EXPECT_EQ(national.at("data_coding"), "0");

    const auto& binary = byRecipient["447700900405"].at(0);
    EXPECT_EQ(binary.at("udh"), "0605040b8423f0");
    EXPECT_EQ(binary.at("short_message"), "00ff10ab");
}

// A service indication and a service loading asked for by parameters reach the SMSC as WSP
// pushes behind the header of the handset's WAP push port. The "&" in the text and the URL come
// through the XML the gateway writes for them and its compiler unchanged.
TEST_F(SubmitHttpTest, WapPushParametersBecomePushesToTheHandsetsPushPort) {
    Start();
    const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    const CliResult si = Curl({"--data",
                               "PhoneNumber=447700900601&User=u&Password=p&WAPURL=http%3A%2F%2F"
                               "www.example.com%2Fnews%3Fa%3D1%26b%3D2&Text=News+%26+more&"
                               "WAPSIID=42",
                               base});
    EXPECT_EQ(MessageIds(si.out).size(), 1u) << si.out;
    const CliResult sl = Curl({"--data",
                               "PhoneNumber=447700900602&User=u&Password=p&WAPSL=https%3A%2F%2F"
                               "example.com%2Fapp.jad&WAPSLACTION=execute-high",
                               base});
    EXPECT_EQ(MessageIds(sl.out).size(), 1u) << sl.out;
    const CliResult empty =
        Curl({"--data", "PhoneNumber=447700900603&User=u&Password=p&WAPSL=", base});
    EXPECT_NE(empty.out.find("Missing URL for WAPSL."), std::string::npos) << empty.out;

    const auto submits = WaitForSubmits(2);
    ASSERT_EQ(submits.size(), 2u);
    std::map<std::string, PduFields> byRecipient;
    for (const auto& submit : submits) {
        byRecipient[submit.at("destination_addr")] = submit;
        EXPECT_EQ(submit.at("udh"), "0605040b8423f0");
        EXPECT_EQ(submit.at("data_coding"), "4");
    }
    // Transaction id, Push, 3 header bytes: the compiled type and the browser's application id.
    const std::string indication = byRecipient["447700900601"].at("short_message");
    EXPECT_EQ(indication.substr(2, 10), "0603aeaf82") << indication;
    // href "http://www." and the rest; si-id; the text with its "&" as an entity.
    const auto hex = [](std::string_view text) {
        std::string out;
        for (const unsigned char c : text) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            out += two;
        }
        return out;
    };
    EXPECT_NE(indication.find("0d03" + hex("example.com/news?a=1&b=2") + "00" + "1103" + hex("42") +
                              "0001" + "03" + hex("News ") + "00" + "0226" + "03" + hex(" more") +
                              "000101"),
              std::string::npos)
        << indication;
    const std::string loading = byRecipient["447700900602"].at("short_message");
    EXPECT_EQ(loading.substr(2), "0603b0af82" + std::string("02066a00") + "850b03" +
                                     hex("example.com/app.jad") + "000601")
        << loading;
}

// Over-the-air settings by parameters: the preview shows the document as plain text and queues
// nothing (no recipient needed); the same parameters with a recipient reach the SMSC on the
// handset's settings port. Families without an encoder keep their answer.
TEST_F(SubmitHttpTest, OverTheAirSettingsArePreviewedOrSentToTheSettingsPort) {
    Start();
    const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    const std::string settings =
        "User=u&Password=p&OTA_BEARER=GPRS&OTA_GPRS_ACCESSPOINTNAME=internet&OTA_NAME=%3Cb%3EOp";
    const CliResult preview =
        Curl({"--data", settings + "&PhoneNumber=&OTA_SUBMIT_VIEWXML=1", base});
    EXPECT_TRUE(preview.out.starts_with("HTTP/1.1 200 OK\r\n")) << preview.out;
    EXPECT_NE(preview.out.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos)
        << preview.out;
    EXPECT_NE(preview.out.find("<PARM NAME=\"BEARER\" VALUE=\"GPRS\"/>"), std::string::npos)
        << preview.out;
    EXPECT_NE(preview.out.find("VALUE=\"&lt;b&gt;Op\""), std::string::npos) << preview.out;
    EXPECT_EQ(Queued(), 0u);

    const CliResult sent = Curl({"--data", settings + "&PhoneNumber=447700900611", base});
    EXPECT_EQ(MessageIds(sent.out).size(), 1u) << sent.out;
    const CliResult unsupported =
        Curl({"--data", "User=u&Password=p&PhoneNumber=447700900612&OTASYNCML_NAME=x", base});
    EXPECT_NE(unsupported.out.find("OTASYNCML_NAME are not supported"), std::string::npos)
        << unsupported.out;
    const CliResult unknown =
        Curl({"--data", "User=u&Password=p&PhoneNumber=447700900613&OTA_COLOUR=red", base});
    EXPECT_NE(unknown.out.find("Unknown over-the-air setting OTA_COLOUR."), std::string::npos)
        << unknown.out;

    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].at("destination_addr"), "447700900611");
    EXPECT_EQ(submits[0].at("udh"), "060504c34fc002");
    EXPECT_EQ(submits[0].at("data_coding"), "4");
}

TEST_F(SubmitHttpTest, TenRecipientsMakeTenFilesAndTenSubmissions) {
    Start();
    std::string recipients;
    for (int i = 0; i < 10; ++i) {
        recipients += (i ? "," : "") + std::to_string(447700900500 + i);
    }
    const CliResult answer =
        Curl({Url("PhoneNumber=" + recipients + "&Text=To+all&User=u&Password=p")});
    const auto ids = MessageIds(answer.out);
    ASSERT_EQ(ids.size(), 10u) << answer.out;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 10u);
    const auto submits = WaitForSubmits(10);
    std::set<std::string> reached;
    for (const auto& s : submits) {
        reached.insert(s.at("destination_addr"));
    }
    EXPECT_EQ(reached.size(), 10u);
}

// A long text with application ports: the concatenation element joins the port element under
// one header with one length octet (0B), never a header of its own in front of the other.
TEST_F(SubmitHttpTest, ALongMessageWithPortsCarriesOneMergedHeader) {
    Start();
    Curl({Url("PhoneNumber=447700900601:5000&User=u&Password=p&Text=" + std::string(200, 'p'))});
    const auto submits = WaitForSubmits(2);
    ASSERT_EQ(submits.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string& udh = submits[i].at("udh");
        ASSERT_EQ(udh.size(), 24u) << udh;
        EXPECT_EQ(udh.substr(0, 6), "0b0003");
        EXPECT_EQ(udh.substr(8, 4), "02" + std::string(i == 0 ? "01" : "02"));
        EXPECT_EQ(udh.substr(12), "050413880000");  // destination port 5000, source port 0
    }
}

// A text carrying CR LF and a key of its own stays one value: the message is still taken by the
// route the request chose (any), not held for the one the smuggled key names. A sender cannot
// carry line breaks at all: it is refused.
TEST_F(SubmitHttpTest, LineBreaksInValuesCannotChooseTheRoute) {
    Start();
    const CliResult sender =
        Curl({Url("PhoneNumber=447700900701&User=u&Password=p&Sender=123%0D%0ASMSCRoute%3Dnowhere"
                  "&Text=a")});
    EXPECT_TRUE(sender.out.starts_with("HTTP/1.1 400 Bad Request\r\n")) << sender.out;
    const CliResult answer =
        Curl({Url("PhoneNumber=447700900701&User=u&Password=p&Sender=123"
                  "&Text=a%0D%0ASMSCRoute%3Dnowhere")});
    const auto ids = MessageIds(answer.out);
    ASSERT_EQ(ids.size(), 1u) << answer.out;
    ASSERT_TRUE(
        WaitFor([&] { return OutLog().find("," + ids[0] + ",") != std::string::npos; }, 20s))
        << Diagnostics();
    EXPECT_NE(OutLog().find("-- " + route_), std::string::npos) << OutLog();
    EXPECT_EQ(OutLog().find("No SMSC defined"), std::string::npos) << OutLog();
    EXPECT_NE(OutLog().find("Text=\"a\\r\\nSMSCRoute=nowhere\""), std::string::npos) << OutLog();
}

// The menu's AvailableCredits block shows an account's balance; each message queued costs a
// credit, and a balance that cannot pay is refused at the credit gate.
TEST_F(SubmitHttpTest, TheMenuShowsTheBalanceThatSubmissionsPayFrom) {
    std::filesystem::create_directories(home_ / "USERS/u");
    std::filesystem::create_directories(home_ / "html");
    const auto balance = [](int64_t milli) {
        std::string bytes(8, '\0');
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<char>((static_cast<uint64_t>(milli) >> (8 * i)) & 0xFF);
        }
        return bytes;
    };
    WriteFile(home_ / "USERS/u/SMS.CTR", balance(2500));
    WriteFile(home_ / "html/index.htm",
              "menu<!@@StartBlockAvailableCredits@@> credits @@AvailableCredits@@"
              "<!@@EndBlockAvailableCredits@@>");
    Start({}, "WebMenuDir=html\r\n");
    const std::string menu = "http://127.0.0.1:" + std::to_string(port_) + "/index.htm";
    EXPECT_NE(Curl({"-u", "u:p", menu}).out.find("\r\n\r\nmenu credits 2.5"), std::string::npos);
    ASSERT_EQ(MessageIds(Curl({Url("PhoneNumber=1234&Text=a&User=u&Password=p")}).out).size(), 1u);
    EXPECT_NE(Curl({"-u", "u:p", menu}).out.find("menu credits 1.5"), std::string::npos);
    ASSERT_EQ(MessageIds(Curl({Url("PhoneNumber=1234&Text=b&User=u&Password=p")}).out).size(), 1u);
    const CliResult refused = Curl({Url("PhoneNumber=1234&Text=c&User=u&Password=p")});
    EXPECT_TRUE(refused.out.starts_with("HTTP/1.1 403 Forbidden\r\n")) << refused.out;
    EXPECT_NE(refused.out.find("Account u:  credit limit exceeded."), std::string::npos);
    EXPECT_EQ(WaitForSubmits(2).size(), 2u);
}

// Logins compare names without case, and whatever case the name is typed in, the account is
// charged under its own name: its credit file and its quota file are the ones in its directory,
// and no second directory spelled as typed appears beside it.
TEST_F(SubmitHttpTest, AnAccountTypedInAnotherCaseIsChargedUnderItsOwnName) {
    std::filesystem::create_directories(home_ / "USERS/nina");
    std::string twoCredits(8, '\0');
    twoCredits[0] = static_cast<char>(2000 & 0xFF);
    twoCredits[1] = static_cast<char>(2000 >> 8);
    WriteFile(home_ / "USERS/nina/SMS.CTR", twoCredits);
    ASSERT_EQ(
        RunMsgrelay(home_.Path(), {"user", "add", "nina", "--password", "p", "--web"}).exitStatus,
        0);
    ASSERT_EQ(
        RunMsgrelay(home_.Path(), {"user", "add", "henry", "--password", "p", "--web"}).exitStatus,
        0);
    Start({}, "DefaultMsgLimitPerDay=3\r\nDefaultMsgLimitPerMonth=1000\r\n");

    const auto submit = [&](const std::string& user) {
        return Curl({Url("PhoneNumber=447700900601&Text=x&User=" + user + "&Password=p")}).out;
    };
    // Two credits: two messages, whatever the spelling; the third is refused for credit.
    EXPECT_EQ(MessageIds(submit("NINA")).size(), 1u);
    EXPECT_EQ(MessageIds(submit("Nina")).size(), 1u);
    std::string refused = submit("NINA");
    EXPECT_TRUE(MessageIds(refused).empty()) << refused;
    EXPECT_NE(refused.find("Account nina:  credit limit exceeded."), std::string::npos) << refused;
    // Three a day: three messages; the fourth is refused by the quota, however it is spelled.
    EXPECT_EQ(MessageIds(submit("HENRY")).size(), 1u);
    EXPECT_EQ(MessageIds(submit("henry")).size(), 1u);
    EXPECT_EQ(MessageIds(submit("HENRY")).size(), 1u);
    refused = submit("Henry");
    EXPECT_TRUE(MessageIds(refused).empty()) << refused;
    EXPECT_NE(refused.find("Account henry:  message quota exceeded."), std::string::npos)
        << refused;
    EXPECT_EQ(WaitForSubmits(5).size(), 5u);

    for (const char* typed : {"USERS/NINA", "USERS/Nina", "USERS/HENRY", "USERS/Henry"}) {
        EXPECT_FALSE(std::filesystem::exists(home_ / typed)) << typed;
    }
    EXPECT_NE(WebLog().find(",nina,"), std::string::npos) << WebLog();
    EXPECT_EQ(WebLog().find(",NINA,"), std::string::npos) << WebLog();
}

// An account listed in InjectAllowedUsers may inject a simulated inbound message and report a
// receipt for a message forwarded upstream; both go to the inbound threads, never to an SMSC.
TEST_F(SubmitHttpTest, AnAllowedAccountInjectsInboundMessagesAndReceipts) {
    Start({}, "InjectAllowedUsers=someone, U\r\n");
    const CliResult inbound =
        Curl({Url("PhoneNumber=12345&Sender=447700900901&Text=Hi+there&InboundMessage=Yes&User=u&"
                  "Password=p")});
    ASSERT_EQ(MessageIds(inbound.out).size(), 1u) << inbound.out;
    ASSERT_TRUE(WaitFor([&] {
        return !platform::ListDirectory(home_ / "SMS-IN/", "*.in").empty();
    })) << Diagnostics();
    const std::string file = ReadAll(home_ / "SMS-IN/", "*.in");
    EXPECT_TRUE(file.starts_with("[SMS-IN]\r\n")) << file;
    EXPECT_NE(file.find("Sender=447700900901\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Data=Hi there\r\n"), std::string::npos) << file;

    const CliResult unknown =
        Curl({Url("ReceiptMessageId=UP-404&ReceiptFailed=Yes&User=u&Password=p")});
    EXPECT_TRUE(unknown.out.starts_with("HTTP/1.1 400 Bad Request\r\n")) << unknown.out;
    EXPECT_NE(unknown.out.find("ReceiptMessageId not found in our local database"),
              std::string::npos);
    EXPECT_TRUE(Submits().empty());
}

// With SMSAccountingURL set, every submission of an account is pre-authorised: the service's
// refusal is the answer and nothing is queued; what it allows goes out.
TEST_F(SubmitHttpTest, TheAccountingServiceDecidesEachSubmission) {
    const std::string peers = std::filesystem::path(MSGRELAY_SMSC_PEER).parent_path().string();
    NodePeer accounting(peers + "/accounting_service.mjs",
                        {"--reply-if", "447700900901=PreAuth=Deny\\r\\nRejectMessage=No funds left",
                         "--reply", "PreAuth=Allow"});
    ASSERT_NE(accounting.Port(), 0);
    Start({},
          "SMSAccountingURL=http://127.0.0.1:" + std::to_string(accounting.Port()) + "/acct\r\n");

    const CliResult refused = Curl({Url("PhoneNumber=447700900901&Text=no&User=u&Password=p")});
    EXPECT_NE(refused.out.find("No funds left"), std::string::npos) << refused.out;
    EXPECT_TRUE(MessageIds(refused.out).empty()) << refused.out;
    EXPECT_EQ(Queued(), 0u);

    const CliResult allowed = Curl({Url("PhoneNumber=447700900902&Text=yes&User=u&Password=p")});
    ASSERT_EQ(MessageIds(allowed.out).size(), 1u) << allowed.out;
    ASSERT_EQ(WaitForSubmits(1).size(), 1u);
    EXPECT_EQ(Submits()[0].at("destination_addr"), "447700900902");
    // Each submission was asked about, naming its recipient; the queued file was then reported
    // with its message id ("SMSSend"), and so was its sending by the route ("SMSOut"), in
    // either order.
    ASSERT_TRUE(WaitFor([&] { return accounting.Lines().size() >= 4; }));
    const std::vector<std::string> asked = accounting.Lines();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_NE(asked[0].find("447700900901"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("447700900902&MsgCount=1&"), std::string::npos) << asked[1];
    std::set<std::string> reports;
    for (const std::string& line : {asked[2], asked[3]}) {
        EXPECT_NE(line.find("&MessageID=" + MessageIds(allowed.out)[0]), std::string::npos) << line;
        reports.insert(line.substr(0, line.find('&')));
    }
    EXPECT_EQ(reports, (std::set<std::string>{R"({"request":"/acct?Type=SMSOut)",
                                              R"({"request":"/acct?Type=SMSSend)"}));
}

TEST_F(SubmitHttpTest, BadInputGetsItsExactAnswerAndQueuesNothing) {
    // One message a day: the second submission meets the quota.
    Start({}, "DefaultMsgLimitPerDay=1\r\nDefaultMsgLimitPerMonth=1000\r\n");
    const CliResult first = Curl({Url("PhoneNumber=447700900801&Text=one&User=u&Password=p")});
    ASSERT_EQ(MessageIds(first.out).size(), 1u) << first.out;
    ASSERT_EQ(WaitForSubmits(1).size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return Queued() == 0; }));

    const std::string invalid =
        "<HTML><HEAD><TITLE>\r\nInvalid Parameter\r\n</TITLE></HEAD><BODY><H1>\r\n"
        "Error:  Invalid Parameter\r\n</H1>\r\n";
    const std::string quota =
        "Account u:  message quota exceeded.  Account can send no more than 1 messages per day.";
    struct Case {
        std::string query;
        std::string status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"PhoneNumber=abc&Text=x", "400 Bad Request",
         invalid + "Invalid format for telephone number: abc\r\n</BODY></HTML>\r\n"},
        {"PhoneNumber=&Text=x", "400 Bad Request",
         invalid + "Invalid format for telephone number.\r\n</BODY></HTML>\r\n"},
        {"PhoneNumber=447700900802&Text=x&SMSCRoute=nowhere", "400 Bad Request",
         invalid + "Unknown smscRoute=nowhere\r\n</BODY></HTML>\r\n"},
        {"PhoneNumber=447700900802&Text=" + std::string(8192, 'x'), "400 Bad Request",
         invalid + "Message text too long (more than 8191 bytes).\r\n</BODY></HTML>\r\n"},
        {"PhoneNumber=447700900802&Data=XYZ1", "400 Bad Request",
         invalid + "Invalid format for Text/Data parameter when binary flag is set (hexadecimal "
                   "digit characters only).\r\n</BODY></HTML>\r\n"},
        {"PhoneNumber=447700900802&Text=x&UDH=0G", "400 Bad Request",
         invalid +
             "Invalid format for UDH (hexadecimal digit characters only).\r\n</BODY></HTML>\r\n"},
        {"PhoneNumber=447700900802&Text=x", "403 Forbidden",
         "<HTML><HEAD><TITLE>\r\n" + quota + "\r\n</TITLE></HEAD><BODY><H1>\r\nError:  " + quota +
             "\r\n</H1>\r\n" + quota + "\r\n</BODY></HTML>\r\n"},
        // Only accounts allowed to may report receipts or inject inbound messages.
        {"PhoneNumber=447700900802&Text=x&InboundMessage=Yes", "403 Forbidden",
         "Account u may not submit receipts or inbound messages."},
        {"ReceiptMessageId=42&ReceiptFailed=Yes", "403 Forbidden",
         "Account u may not submit receipts or inbound messages."},
        {"PhoneNumber=447700900802&RingToneDataText=x", "400 Bad Request",
         "RingToneDataText are not supported"},
    };
    for (const Case& c : cases) {
        const CliResult r = Curl({"--data", c.query + "&User=u&Password=p",
                                  "http://127.0.0.1:" + std::to_string(port_) + "/"});
        EXPECT_TRUE(r.out.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.query << "\n" << r.out;
        EXPECT_NE(r.out.find("Content-Type: text/html\r\nExpires: Tue, 01 Jan 1980 1:00:00 "
                             "GMT\r\nCache-Control: no-cache\r\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.body), std::string::npos) << c.query << "\n" << r.out;
    }
    // A wrong password never reaches the submission.
    const CliResult wrong = Curl({Url("PhoneNumber=447700900802&Text=x&User=u&Password=q")});
    EXPECT_TRUE(wrong.out.starts_with("HTTP/1.1 401 Authorization Required\r\n")) << wrong.out;

    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(platform::ListDirectory(home_ / "SMS-IN/", "*").size(), 0u);
    EXPECT_EQ(Submits().size(), 1u);
}

}  // namespace
}  // namespace msgrelay::testing
