// GSM modem routes with the real msgrelay against the simulated modem (tests/modem) on a pty
// pair: what queued messages become as AT+CMGS PDUs, a stored SMS-DELIVER read into inbound
// processing and deleted from the modem only then, a status report matched to the message it
// reports on (reference 0 included), and the SMSC address repair after +CMS ERROR: 330.
#include <chrono>
#include <string>

#include "e2e/cli_process.h"
#include "e2e/route_fixture.h"
#include "modem/modem_simulator.h"
#include "routing/links/modem/modem_session.h"
#include "routing/segment_writer.h"
#include "store/sms_message.h"
#include "textcodec/text_codec.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;
using modem::testing::ModemSimulator;
using modem::testing::SimulatorFaults;

class RouteModemTest : public RouteFixture {
protected:
    void Start(const std::string& keys, SimulatorFaults faults = {}) {
        sim_ = ModemSimulator::OnPty(faults);
        ASSERT_NE(sim_, nullptr);
        route_ = sim_->SlavePath();
        WriteIni({route_}, "[Modem - " + route_ + "]\r\n" + keys);
        StartGateway();
    }
    std::vector<std::string> WaitForSubmitted(size_t count) {
        WaitFor([&] { return sim_->Submitted().size() >= count; }, 30s);
        return sim_->Submitted();
    }

    std::unique_ptr<ModemSimulator> sim_;
    std::string route_;
};

// A GSM text, a text that needs UCS-2, and a long text in three segments, each an SMS-SUBMIT
// announced with its TPDU length and sent without an SMSC field of its own ("00").
TEST_F(RouteModemTest, GsmUcs2AndLongMessagesLeaveAsPduSubmits) {
    const std::string longText =
        std::string(150, 'a') + std::string(150, 'b') + std::string(100, 'c');
    LongMessageWrite written;
    {
        const ScopedEnv home("MSGRELAY_HOME", home_.Path());
        LoadGlobalSettings();
        SmsMessage message;
        message.recipient = "447700900010";
        message.data = longText;
        written = SegmentLongMessage(home_ / "Q/", message, LongMessageKind::kGsmText);
    }
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.paths.size(), 3u);
    Queue("U0000001.req", "[SMS]\r\nPhoneNumber=447700900001\r\nData=Hello modem\r\n");
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет"
    Queue("U0000002.req", "[SMS]\r\nPhoneNumber=447700900002\r\nData=" + russian + "\r\n");
    Start("ReceiveSMS=No\r\n");

    const std::vector<std::string> pdus = WaitForSubmitted(5);
    ASSERT_EQ(pdus.size(), 5u) << Diagnostics();
    std::map<std::string, std::vector<std::string>> byRecipient;
    for (const std::string& pdu : pdus) {
        // "00" SMSC, first octet, reference, then the recipient's field of 8 octets.
        byRecipient[pdu.substr(6, 16)].push_back(pdu);
    }
    // "Hello modem" packed: GSM text, DCS 0, 11 septets.
    const std::string& gsm = byRecipient.at("0C81447700090010").at(0);
    EXPECT_EQ(gsm.substr(0, 2), "00");
    EXPECT_EQ(gsm.substr(22), "00000BC8329BFD06B5DFE4721B");
    const std::string& ucs2 = byRecipient.at("0C81447700090020").at(0);
    EXPECT_EQ(ucs2.substr(22), "00080C041F04400438043204350442");
    const std::vector<std::string>& segments = byRecipient.at("0C81447700090001");
    ASSERT_EQ(segments.size(), 3u);
    char reference[3];
    std::snprintf(reference, sizeof reference, "%02X", written.reference);
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].substr(2, 2), "41") << segments[i];  // with a header
        // PID, DCS, length, then the 8-bit concatenation header of segment i + 1 of 3.
        EXPECT_EQ(segments[i].substr(28, 12),
                  std::string("050003") + reference + "030" + std::to_string(i + 1))
            << segments[i];
    }
    // The AT+CMGS lengths announced match the PDUs (octets after the SMSC field).
    const std::vector<std::string> commands = sim_->Commands();
    for (const std::string& pdu : pdus) {
        const std::string announce = "AT+CMGS=" + std::to_string(pdu.size() / 2 - 1) + "\r";
        EXPECT_NE(std::find(commands.begin(), commands.end(), announce), commands.end())
            << announce;
    }
    for (const std::string& command : commands) {
        EXPECT_EQ(command.back(), '\r') << command;
    }
    for (const std::string& path : written.paths) {
        EXPECT_TRUE(WaitFor([&] { return !Exists(path); })) << path;
    }
    EXPECT_TRUE(WaitFor([&] { return !Exists(home_ / "Q/U0000002.req"); })) << Diagnostics();
}

// A message the modem holds is read by the storage poll, written as an inbound file, and only
// then deleted from the modem.
TEST_F(RouteModemTest, AStoredMessageBecomesAnInboundFileAndIsThenDeleted) {
    SimulatorFaults faults;
    sim_ = nullptr;
    Start("ReceiveSMS=Yes\r\nPhoneNumber=+447700900999\r\n", faults);
    // node-pdu's README example: "Hello, world!" from +79642161111.
    sim_->Store("07919730071111F1000B919746121611F10000811170021222230DC8329BFD6681EE6F399B1C02");
    std::string inbound;
    ASSERT_TRUE(WaitFor(
        [&] {
            inbound = ReadAll(home_ / "SMS-IN/", "*.in");
            return !inbound.empty();
        },
        30s))
        << Diagnostics();
    EXPECT_NE(inbound.find("Hello, world!"), std::string::npos) << inbound;
    EXPECT_NE(inbound.find("+79642161111"), std::string::npos) << inbound;
    EXPECT_TRUE(WaitFor([&] { return sim_->Storage().empty(); }, 20s)) << Diagnostics();
}

// The gateway is killed twice while it reads a full storage. Every message the modem held ends
// up in SMS-IN: one read before a kill is either stored and deleted, or still in the modem and
// read again (a duplicate at worst).
TEST_F(RouteModemTest, KilledDuringReceptionNoMessageTheModemHeldIsLost) {
    SimulatorFaults faults;
    faults.deleteDelayMs = 100;  // 30 messages take seconds: the kills land in the middle
    Start("ReceiveSMS=Yes\r\nPhoneNumber=+447700900999\r\n", faults);
    constexpr int kMessages = 30;
    for (int i = 0; i < kMessages; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "Message %02d", i);
        const std::string septets = textcodec::Utf8ToGsm(text);
        char length[3];
        std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(septets.size()));
        sim_->Store("000005812143F5000062104111235480" + std::string(length) +
                    textcodec::PackSeptetsHex(septets, 0));
    }
    const auto inboundFiles = [&] { return platform::ListDirectory(home_ / "SMS-IN/", "*.in"); };
    for (const size_t killAt : {size_t{3}, size_t{15}}) {
        ASSERT_TRUE(WaitFor([&] { return inboundFiles().size() >= killAt; }, 60s)) << Diagnostics();
        ASSERT_FALSE(sim_->Storage().empty()) << "all read before the kill";
        gateway_->Signal(SIGKILL);
        const auto status = gateway_->WaitExit(10s);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        StartGateway();
    }
    ASSERT_TRUE(WaitFor([&] { return sim_->Storage().empty(); }, 120s))
        << sim_->Storage().size() << " left\n"
        << Diagnostics();
    const std::string inbound = ReadAll(home_ / "SMS-IN/", "*.in");
    for (int i = 0; i < kMessages; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "Message %02d", i);
        EXPECT_NE(inbound.find(text), std::string::npos) << text;
    }
}

// The modem answers the message with reference 0; the network's status report for reference 0
// and the same recipient becomes a receipt naming the gateway's message.
TEST_F(RouteModemTest, AStatusReportBecomesAReceiptForTheSentMessage) {
    Start("ReceiveSMS=Yes\r\n");
    Queue("U0000010.req",
          "[SMS]\r\nPhoneNumber=447700900001\r\nData=Hi\r\nReceiptRequested=Yes\r\n");
    const std::vector<std::string> pdus = WaitForSubmitted(1);
    ASSERT_EQ(pdus.size(), 1u) << Diagnostics();
    EXPECT_EQ(pdus[0].substr(2, 2), "21") << pdus[0];  // status report requested
    ASSERT_TRUE(WaitFor([&] { return !Exists(home_ / "Q/U0000010.req"); })) << Diagnostics();
    // Reference 0, recipient +447700900001, delivered.
    sim_->Push(
        "\r\n+CDS: 25\r\n0006000C914477000900106210411123548062104111235580"
        "00\r\n");
    std::string receipt;
    ASSERT_TRUE(WaitFor(
        [&] {
            receipt = ReadAll(home_ / "SMS-IN/", "*.rec");
            return !receipt.empty();
        },
        30s))
        << Diagnostics();
    EXPECT_NE(receipt.find("ReceiptMessageId=U0000010\r\n"), std::string::npos) << receipt;
    EXPECT_NE(receipt.find("stat:DELIVRD err:000"), std::string::npos) << receipt;
}

// The network does not know the SMSC the modem was given: +CMS ERROR: 330. The gateway asks the
// modem for its SMSC setting and sends the message again with that address in the PDU.
TEST_F(RouteModemTest, CmsError330IsRepairedFromTheModemsSmscSetting) {
    SimulatorFaults faults;
    faults.cms330UntilSmscSet = true;
    Queue("U0000020.req", "[SMS]\r\nPhoneNumber=447700900001\r\nData=Hi\r\n");
    Start("ReceiveSMS=No\r\n", faults);
    const std::vector<std::string> pdus = WaitForSubmitted(2);
    ASSERT_EQ(pdus.size(), 2u) << Diagnostics();
    EXPECT_EQ(pdus[0].substr(0, 2), "00");
    // +447785016005 from AT+CSCA?: 7 octets of type and digits.
    EXPECT_EQ(pdus[1].substr(0, 16), "0791447758100650") << pdus[1];
    EXPECT_TRUE(WaitFor([&] { return !Exists(home_ / "Q/U0000020.req"); })) << Diagnostics();
}

// On a Wavecom modem +CMS ERROR: 512 is a passing state: the same message is sent again (3 s
// apart) until the modem takes it.
TEST_F(RouteModemTest, CmsError512IsRetriedOnAWavecomModem) {
    SimulatorFaults faults;
    faults.cms512 = 2;
    sim_ = ModemSimulator::OnPty(faults);
    ASSERT_NE(sim_, nullptr);
    sim_->Answer("ATI0", "\r\nWAVECOM MODEM\r\nMULTIBAND  900E  1800\r\n\r\nOK\r\n");
    route_ = sim_->SlavePath();
    Queue("U0000030.req", "[SMS]\r\nPhoneNumber=447700900001\r\nData=Hi\r\n");
    WriteIni({route_}, "[Modem - " + route_ + "]\r\nReceiveSMS=No\r\n");
    StartGateway();
    const std::vector<std::string> pdus = WaitForSubmitted(3);
    ASSERT_EQ(pdus.size(), 3u) << Diagnostics();
    EXPECT_TRUE(WaitFor([&] { return !Exists(home_ / "Q/U0000030.req"); })) << Diagnostics();
    EXPECT_NE(DebugLog().find("Retry CMS ERROR 512 for Wavecom modems"), std::string::npos);
    EXPECT_NE(OutLog().find("OK -- "), std::string::npos) << OutLog();
}

// A message arrives while the gateway waits for the ">" prompt: the modem announces it instead
// of prompting. The half-begun message is cancelled (ESC, then AT+CNMA), sent again, and the
// announced message is read from the storage.
TEST_F(RouteModemTest, AnIndicationDuringThePromptRestartsTheMessage) {
    SimulatorFaults faults;
    faults.cmtDuringPrompt = true;
    Queue("U0000040.req", "[SMS]\r\nPhoneNumber=447700900001\r\nData=Hi\r\n");
    Start("ReceiveSMS=Yes\r\nPhoneNumber=+447700900999\r\n", faults);
    sim_->Store(
        "000005812143F5000062104111235480"
        "05C8329BFD06");
    const std::vector<std::string> pdus = WaitForSubmitted(1);
    ASSERT_EQ(pdus.size(), 1u) << Diagnostics();
    EXPECT_TRUE(WaitFor([&] { return !Exists(home_ / "Q/U0000040.req"); })) << Diagnostics();
    const std::vector<std::string> commands = sim_->Commands();
    const auto cmgs = std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
        return c.rfind("AT+CMGS=", 0) == 0;
    });
    EXPECT_EQ(cmgs, 2) << Diagnostics();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+CNMA\r"), commands.end());
    EXPECT_TRUE(WaitFor([&] { return !ReadAll(home_ / "SMS-IN/", "*.in").empty(); }, 20s))
        << Diagnostics();
}

// What text mode lets through: a leading '+' and digits in the recipient, no control character
// but the line feed in the text (Ctrl-Z would end the text early and ESC drop it, and what
// follows would run as commands).
TEST(ModemTextModeTest, RecipientsAndTextsCannotCarryCommands) {
    using routing::modem_link::TextModeBody;
    using routing::modem_link::TextModeRecipient;
    EXPECT_EQ(TextModeRecipient("+44770090\";AT+CMGD=1,4;\""), "+4477009014");
    EXPECT_EQ(TextModeRecipient("44+77"), "4477");
    EXPECT_EQ(TextModeBody("Hi\x1A"
                           "AT+CMGD=1,4\r\x1B"
                           "AT\rthere\n\x07!"),
              "HiAT+CMGD=1,4ATthere\n!");
    EXPECT_EQ(TextModeBody("caf\xC3\xA9"), "caf\xC3\xA9");  // UTF-8 stays
}

// A modem without PDU mode is used in text mode: the recipient goes between quotes with only
// '+' and digits, the text without its carriage returns, and binary messages are refused.
TEST_F(RouteModemTest, TextModeKeepsCommandsOutOfRecipientAndText) {
    SimulatorFaults faults;
    faults.rejectPduMode = true;
    Queue("U0000050.req",
          "[SMS]\r\nPhoneNumber=+44770090\"\r\nData=Hi\\rAT+CMGD=1,4\\r\\nthere\r\n");
    Queue("U0000051.req",
          "[SMS]\r\nPhoneNumber=447700900002\r\nBinary=Yes\r\nDCS=4\r\nData=DEADBEEF\r\n");
    Start("ReceiveSMS=No\r\n", faults);
    const std::vector<std::string> texts = WaitForSubmitted(1);
    ASSERT_EQ(texts.size(), 1u) << Diagnostics();
    EXPECT_EQ(texts[0], "HiAT+CMGD=1,4\nthere") << sim_->Received();
    const std::vector<std::string> commands = sim_->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+CMGS=\"+44770090\"\r"),
              commands.end());
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+CMGD=1,4\r"), commands.end());
    EXPECT_TRUE(WaitFor(
        [&] {
            return DebugLog().find("ERROR - binary messages not supported for this modem") !=
                   std::string::npos;
        },
        20s))
        << Diagnostics();
}

// An IP modem on TCP: the telnet login with the route's UserName and Password, then the same
// AT dialogue; neither credential reaches the debug log.
TEST_F(RouteModemTest, AnIpModemLogsInAndSends) {
    sim_ = ModemSimulator::OnTcp({"gwuser", "Pw-9modem", true});
    ASSERT_NE(sim_, nullptr);
    route_ = "IPModem - 127.0.0.1:" + std::to_string(sim_->Port());
    Queue("U0000060.req", "[SMS]\r\nPhoneNumber=447700900001\r\nData=Hi\r\n");
    // A network link's section is named by the id alone.
    WriteIni({route_},
             "[" + route_ + "]\r\nUserName=gwuser\r\nPassword=Pw-9modem\r\nReceiveSMS=No\r\n");
    StartGateway();
    const std::vector<std::string> pdus = WaitForSubmitted(1);
    ASSERT_EQ(pdus.size(), 1u) << Diagnostics() << "\n--- modem received\n" << sim_->Received();
    EXPECT_TRUE(WaitFor([&] { return !Exists(home_ / "Q/U0000060.req"); })) << Diagnostics();
    EXPECT_EQ(DebugLog().find("Pw-9modem"), std::string::npos);
    EXPECT_EQ(DebugLog().find("gwuser"), std::string::npos);
}

// A route id naming a Windows TAPI modem fails clearly, in `msgrelay check` and at start-up;
// check also names a device path that does not exist, and knows every modem key.
TEST_F(RouteModemTest, TapiModemsAndMissingDevicesAreNamedByCheckAndStartUp) {
    sim_ = ModemSimulator::OnPty();
    ASSERT_NE(sim_, nullptr);
    // The SIM asks for its PIN, so the gateway sends it.
    sim_->Answer("AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    const std::string missing = home_ / "ttyUSB9";
    WriteFile(home_ / "SMSGW.INI",
              "[SMSGW]\r\nDebug=Yes\r\nInitRetryDelay=1\r\nTestZeroMR=No\r\n"
              "Modem1=Standard Modem over Bluetooth\r\nModem2=" +
                  missing + "\r\nModem3=" + sim_->SlavePath() +
                  "\r\n[Modem - Standard Modem over Bluetooth]\r\n[Modem - " + missing +
                  "]\r\n[Modem - " + sim_->SlavePath() +
                  "]\r\nPIN=1234\r\nSMSC=+447785016005\r\nExcludeSMSC=No\r\n"
                  "ModemTextMode=No\r\nReceiveSMS=Yes\r\nReceiveTo=SM\r\nReceivePoll=2\r\n"
                  "ProcessReadMessages=Yes\r\nDelayAfterSend=0\r\nCommandPreInit1=AT\r\n"
                  "CommandPostSend1=AT\r\nModemSendResponseSimple=Yes\r\n");
    chmod((home_ / "SMSGW.INI").c_str(), 0600);
    const CliResult check = RunMsgrelay(home_.Path(), {"check"});
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_NE(check.out.find("SMSGW.INI:5: Modem Failure -- TAPI modem \"Standard Modem over "
                             "Bluetooth\" is not available on this system"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("SMSGW.INI:6: modem device " + missing + " does not exist"),
              std::string::npos)
        << check.out;
    // Two problems and nothing else: the keys of the third route are all known.
    EXPECT_EQ(check.out.find("SMSGW.INI:7:"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("not read"), std::string::npos) << check.out;

    StartGateway();
    EXPECT_TRUE(WaitFor([&] {
        return DebugLog().find(
                   "TAPI modem \"Standard Modem over Bluetooth\" is not available on "
                   "this system") != std::string::npos;
    })) << Diagnostics();
    // The real device works all the same, with the PIN kept out of the log.
    EXPECT_TRUE(WaitFor(
        [&] {
            return DebugLog().find("Modem initialization complete:  " + sim_->SlavePath()) !=
                   std::string::npos;
        },
        30s))
        << Diagnostics();
    const std::vector<std::string> commands = sim_->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+CPIN=\"1234\"\r"), commands.end());
    EXPECT_NE(DebugLog().find("AT+CPIN=****"), std::string::npos) << Diagnostics();
    EXPECT_EQ(DebugLog().find("\"1234\""), std::string::npos) << Diagnostics();
}

}  // namespace
}  // namespace msgrelay::testing
