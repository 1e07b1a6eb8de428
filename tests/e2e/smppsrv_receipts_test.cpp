// Receipts a client gets through the real msgrelay, node-smpp as the client application and as
// the SMSC: a receipt comes from the handset the message went to, whether the SMSC or the
// gateway made it, and a message the gateway split brings one receipt, for the message_id the
// client got.
#include <algorithm>
#include <map>
#include <set>

#include "e2e/smppsrv_fixture.h"

namespace msgrelay::testing {
namespace {

class SmppReceiptsTest : public SmppServerTest {
protected:
    // alice, who receives messages, with the SMSC `smsc` behind the only route and inbound
    // processing on (receipts reach her queue through it).
    void StartWithSmsc(const NodePeer& smsc) {
        const std::string route = SmppRouteId(smsc);
        AddAccount("alice");
        EditAccount("alice", [](SmsUserRecord& record) { record.receiveMessages = 1; });
        WriteServerIni("ReceiveSMS=Yes\r\n", {route}, SmppRouteSection(route));
        StartServer();
    }
    // Every `name` line of `peer` once `count` of them arrived (or the time-out).
    static std::vector<PduFields> Pdus(NodePeer& peer, const std::string& name, size_t count,
                                       std::chrono::milliseconds timeout = 60s) {
        std::vector<PduFields> pdus;
        WaitFor(
            [&] {
                pdus.clear();
                for (const std::string& line : peer.Lines()) {
                    if (IsPdu(line, name)) {
                        pdus.push_back(*ParseFlatJson(line));
                    }
                }
                return pdus.size() >= count;
            },
            timeout);
        return pdus;
    }
};

// The SMSC sends its receipt from the handset to the sender; the gateway's own receipt for a
// message the SMSC refused for good is written the same way round. The client sees no
// difference.
TEST_F(SmppReceiptsTest, ReceiptsComeFromTheHandsetWhoeverMadeThem) {
    NodePeer smsc(MSGRELAY_SMSC_PEER, {"--receipt", "--status-for", "447700900003=0x0B"});
    ASSERT_NE(smsc.Port(), 0);
    StartWithSmsc(smsc);

    auto client = Esme({"--system-id", "alice", "--submit", "2", "--window", "1", "--to",
                        "447700900002", "--to", "447700900003"});
    const std::vector<PduFields> answers = Pdus(*client, "submit_sm_resp", 2, 20s);
    ASSERT_EQ(answers.size(), 2u) << Diagnostics();
    std::map<std::string, std::string> handsetOf;  // message_id -> the destination it went to
    handsetOf[answers[0].at("message_id")] = "447700900002";
    handsetOf[answers[1].at("message_id")] = "447700900003";

    const std::vector<PduFields> receipts = Pdus(*client, "deliver_sm", 2);
    ASSERT_EQ(receipts.size(), 2u) << Diagnostics();
    std::set<std::string> states;
    for (const PduFields& receipt : receipts) {
        const std::string id = receipt.at("receipted_message_id");
        ASSERT_TRUE(handsetOf.count(id)) << id;
        EXPECT_EQ(receipt.at("esm_class"), "4");
        EXPECT_EQ(receipt.at("source_addr"), handsetOf[id]) << receipt.at("short_message");
        EXPECT_EQ(receipt.at("destination_addr"), "447700900001") << receipt.at("short_message");
        states.insert(receipt.at("message_state"));
    }
    EXPECT_EQ(states, (std::set<std::string>{"2", "8"}));  // delivered by the SMSC, rejected
}

// A text in message_payload that needs three segments: the SMSC is asked for a receipt on the
// last one only, whose name is the message_id the client got, and that receipt reaches it.
TEST_F(SmppReceiptsTest, AMessageSplitByTheGatewayBringsOneReceiptForItsId) {
    NodePeer smsc(MSGRELAY_SMSC_PEER, {"--receipt"});
    ASSERT_NE(smsc.Port(), 0);
    StartWithSmsc(smsc);

    std::string text;
    for (int i = 0; text.size() < 400; ++i) {
        text += "word" + std::to_string(i) + " ";
    }
    auto client = Esme({"--system-id", "alice", "--submit", "1", "--payload", "--text", text});
    const std::vector<PduFields> answer = Pdus(*client, "submit_sm_resp", 1, 20s);
    ASSERT_EQ(answer.size(), 1u) << Diagnostics();
    ASSERT_EQ(answer[0].at("status"), "0");
    const std::string id = answer[0].at("message_id");

    const std::vector<PduFields> submits = Pdus(smsc, "submit_sm", 3);
    ASSERT_EQ(submits.size(), 3u) << Diagnostics();
    std::vector<std::string> asked;  // the UDH of each segment that asked for a receipt
    for (const PduFields& submit : submits) {
        if ((std::stoi(submit.at("registered_delivery")) & 0x03) != 0) {
            asked.push_back(submit.at("udh"));
        }
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].substr(asked[0].size() - 4), "0303") << asked[0];  // segment 3 of 3

    const std::vector<PduFields> receipts = Pdus(*client, "deliver_sm", 1);
    ASSERT_EQ(receipts.size(), 1u) << Diagnostics();
    EXPECT_EQ(receipts[0].at("receipted_message_id"), id);
    EXPECT_EQ(receipts[0].at("message_state"), "2");
}

}  // namespace
}  // namespace msgrelay::testing
