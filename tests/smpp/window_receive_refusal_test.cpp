// An inbound message the gateway could not store is answered with the refusal its receive
// callback returned, whether the reader answers it at once or the receive queue acknowledges it
// afterwards: an SMSC never sends an acknowledged message again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "smpp/callbacks.h"
#include "smpp/reader.h"
#include "smpp/reader_answers.h"
#include "smpp/receive_queue.h"
#include "window_test_support.h"

namespace msgrelay::smpp {
namespace {

using window_test::Bytes;
using window_test::GatewayHome;
using window_test::ReadWaiting;
using window_test::SocketPair;

// What the callback under test returns, and the id it offers back.
int callbackResult = 1;
int Callback(const char*, const char*, const char*, int, int, const char*, const char*, unsigned,
             int, const char*, char* options) {
    std::strcpy(options, "SMSCMsgId=GW-1");
    return callbackResult;
}

Bytes Inbound(uint32_t commandId, uint32_t sequence) {
    Pdu pdu;
    pdu.header.command_id = commandId;
    pdu.header.sequence_number = sequence;
    pdu.source_addr = "447700900001";
    pdu.destination_addr = "12345";
    pdu.short_message = {'h', 'i'};
    return Encode(pdu).bytes;
}

TEST(ReceiveRefusalTest, TheAnswerCarriesTheCallbacksRefusalAtOnceAndThroughTheQueue) {
    struct Case {
        int result;
        uint32_t command;
        uint32_t status;
        const char* messageId;  // answered to a submit_sm / data_sm handled at once
    };
    const Case cases[] = {
        {1, command::kDeliverSm, 0, ""},  // a deliver_sm_resp never carries an id
        {1, command::kSubmitSm, 0, "GW-1"},     {0, command::kDeliverSm, 0, ""},
        {-0x64, command::kDeliverSm, 0x64, ""},  // ESME_RX_T_APPN: offer it again
        {-0x64, command::kSubmitSm, 0x64, ""},   // a refused message has no id
        {-0x58, command::kDataSm, 0x58, ""},
    };
    SetClientReceiveCallback(&Callback);
    for (const bool queued : {false, true}) {
        GatewayHome home(queued ? "[SMSGW]\r\nAsyncReceiveMessages=Yes\r\n[SMPP - r]\r\n"
                                  "WindowSize=5\r\n"
                                : "[SMSGW]\r\n[SMPP - r]\r\n");
        uint32_t sequence = 10;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (queued ? "queued " : "at once ") << c.result
                                              << " command " << c.command);
            callbackResult = c.result;
            SocketPair link = SocketPair::Make();
            const Bytes pdu = Inbound(c.command, ++sequence);
            ASSERT_EQ(send(link.far.Get(), pdu.data(), pdu.size(), 0),
                      static_cast<ssize_t>(pdu.size()));
            std::vector<uint8_t> scratch;
            const Link near{link.near.Get()};
            WaitForResponseSMPP(near, "SMPP - r", {}, scratch, 0, ReaderMode::kClient, "", nullptr);
            if (queued) {
                EXPECT_TRUE(ReadWaiting(link.far.Get()).empty()) << "answered before processing";
                EXPECT_EQ(ReceiveFromAsyncQ("SMPP - r"), 1);
                CheckSmppReceiveAsyncQ(near, "SMPP - r");
            }
            const char* id = queued ? "" : c.messageId;
            EXPECT_EQ(ReadWaiting(link.far.Get()),
                      MessageResponse(c.command, c.status, sequence, id));
        }
    }
    SetClientReceiveCallback(nullptr);
    EXPECT_EQ(ReceiveQueueSize().processed, 0u);
}

}  // namespace
}  // namespace msgrelay::smpp
