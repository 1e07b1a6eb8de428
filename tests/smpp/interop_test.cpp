// Our PDU codec against an independent SMSC: node-smpp run by tests/peers/smsc.mjs on
// 127.0.0.1. Every PDU we send is built by Encode / EncodeHeaderOnly and every PDU we read is cut
// by PduFramer and read by Decode; nothing else touches the bytes. The peer reports what it
// decoded from our bytes as one JSON line per PDU, so each test checks both directions: the
// peer understood what we built, and we understood what the peer built.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "smpp/pdu_codec.h"
#include "smpp/pdu_framer.h"
#include "smpp/pdu_tlv.h"
#include "smpp/pdu_types.h"
#include "support/node_peer.h"

namespace msgrelay::smpp {
namespace {

using msgrelay::testing::NodePeer;
using msgrelay::testing::ParseFlatJson;
using Fields = std::map<std::string, std::string>;

// Each of Receive, ClosedByPeer and PeerSaw takes its own deadline from this, so one test that
// waits several times can run for several multiples of it.
constexpr auto kWait = std::chrono::seconds(10);  // bound on every wait; never asserted on

// A plain TCP connection to the peer that speaks only through our codec.
class CodecLink {
public:
    // A constructor cannot ASSERT and return, so a failed socket or connect only records a failure
    // and leaves fd_ at -1. ok() then returns false, and the test's ASSERT_TRUE(link.ok()) stops
    // the test.
    explicit CodecLink(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            ADD_FAILURE() << "socket: " << std::strerror(errno);
            return;
        }
        int one = 1;
        // Turns off Nagle's algorithm so a small PDU, such as a 16-byte header-only one, leaves at
        // once instead of waiting behind an unacknowledged segment; the return value is ignored.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // INADDR_LOOPBACK is in host order and must be converted, as the port is.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connect 127.0.0.1:" << port << ": " << std::strerror(errno);
            // Resetting to -1 stops the destructor from closing the descriptor a second time and
            // makes ok() report the failure.
            close(fd_);
            fd_ = -1;
        }
    }
    ~CodecLink() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would close the same descriptor in its own destructor.
    CodecLink(const CodecLink&) = delete;
    CodecLink& operator=(const CodecLink&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Writes the bytes whole; false on a socket error.
    bool SendBytes(const std::vector<uint8_t>& bytes) {
        // send may accept only part of the buffer, so the loop resumes from `sent` until every
        // byte is out. MSG_NOSIGNAL turns a write to a closed peer into an error return instead of
        // a SIGPIPE that would end the test process.
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            // An interrupted send is retried without advancing the offset.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A zero-byte send also counts as failure, so the loop cannot spin without progress.
            if (n <= 0) {
                ADD_FAILURE() << "send: " << std::strerror(errno);
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Encodes `pdu` with our codec and sends it.
    bool Send(const Pdu& pdu) {
        // A refusal here is a failure of our encoder, not of the peer, so it is reported with the
        // command id and status in hex.
        EncodeResult encoded = Encode(pdu);
        if (encoded.status != status::kOk) {
            ADD_FAILURE() << "Encode refused command 0x" << std::hex << pdu.header.command_id
                          << " with status 0x" << encoded.status;
            return false;
        }
        return SendBytes(encoded.bytes);
    }

    // The next PDU from the peer, cut by the framer and read by Decode; nullopt (with a test
    // failure) when the link closes, breaks or stays silent, or the PDU does not decode.
    std::optional<Pdu> Receive() {
        // The deadline is fixed once per call, so all partial reads for one PDU share a single
        // kWait. The framer is asked before reading because one earlier recv may have buffered
        // several whole PDUs, as the three windowed responses can be.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            PduFramer::Frame frame = framer_.Next();
            if (frame.outcome == PduFramer::Outcome::kPdu) {
                DecodeResult decoded = Decode(frame.pdu);
                if (decoded.outcome != DecodeOutcome::kComplete) {
                    ADD_FAILURE() << "a PDU from the peer did not decode, status 0x" << std::hex
                                  << decoded.status;
                    return std::nullopt;
                }
                // This checks that Decode consumed exactly the frame the framer cut by
                // command_length, no more and no less.
                EXPECT_EQ(decoded.bytesUsed, frame.pdu.size());
                return decoded.pdu;
            }
            // Once the framer reports a broken stream, reading more bytes cannot recover it, so
            // the call gives up.
            if (frame.outcome == PduFramer::Outcome::kBroken) {
                ADD_FAILURE() << "the peer's byte stream broke the framer";
                return std::nullopt;
            }
            // Any other framer outcome means the buffered bytes do not yet hold a whole PDU, so
            // one more read is needed.
            if (!ReadSome(deadline)) {
                ADD_FAILURE() << "no whole PDU from the peer (link closed or silent)";
                return std::nullopt;
            }
        }
    }

    // True when the peer closes the link with no further PDU in between.
    bool ClosedByPeer() {
        // Reads until ReadSome fails. The result is true only if the failure was an end of stream
        // and no bytes are left in the framer. Bytes read here are never decoded, so a PDU the
        // peer sent before closing leaves buffered() non-zero and yields false. A link that stays
        // silent until the deadline also yields false, because eof_ stays unset.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (ReadSome(deadline)) {
        }
        return eof_ && framer_.buffered() == 0;
    }

private:
    // Reads once into the framer; false on EOF, error or the deadline.
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            // The remaining time is recomputed on each pass, so EINTR retries stay inside the
            // caller's deadline. Less than one millisecond left truncates to 0 and counts as
            // expired.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd waiter{fd_, POLLIN, 0};
            int ready = poll(&waiter, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // Both a timeout (0) and a poll error return false without setting eof_. This is how
            // ClosedByPeer tells silence apart from a close.
            if (ready <= 0) {
                return false;
            }
            uint8_t buffer[1024];
            // A PDU larger than the 1024-byte buffer arrives over several calls and is joined by
            // the framer.
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // 0 from recv is an orderly close by the peer; a receive error is treated the same
            // way.
            if (n <= 0) {
                eof_ = true;
                return false;
            }
            // The bytes go to the framer only; Receive's next call to framer_.Next() cuts them
            // into PDUs.
            framer_.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
            return true;
        }
    }

    // -1 whenever the constructor failed; every other member assumes a connected socket.
    int fd_ = -1;
    // Set once the peer has closed or recv failed, and never cleared.
    bool eof_ = false;
    // Keeps partial PDU bytes between reads, so a PDU split across recv calls is joined before
    // Decode sees it.
    PduFramer framer_;
};

// The peer's record of the PDU `name` with `sequence`, parsed; nullopt (with a failure) if none.
std::optional<Fields> PeerSaw(NodePeer& peer, const std::string& name, uint32_t sequence) {
    // Skips peer lines until one parses as flat JSON with a matching pdu name and a decimal
    // sequence. Matching the sequence lets tests with several PDUs of one kind pick the right one.
    // operator[] on the parsed copy adds empty values for missing keys, so a line without them
    // simply fails to match.
    auto line = peer.WaitForLine([&](const std::string& text) {
        auto fields = ParseFlatJson(text);
        return fields && (*fields)["pdu"] == name &&
               (*fields)["sequence"] == std::to_string(sequence);
    }, kWait);
    if (!line) {
        ADD_FAILURE() << "the peer reported no " << name << " with sequence " << sequence;
        return std::nullopt;
    }
    // The matched line is parsed a second time, because the predicate's parsed copy is local to
    // the lambda.
    return ParseFlatJson(*line);
}

Pdu Bind(uint32_t commandId, uint32_t sequence, const std::string& systemId,
         const std::string& password, uint8_t interfaceVersion = 0x34) {
    Pdu pdu;
    pdu.header.command_id = commandId;
    pdu.header.sequence_number = sequence;
    pdu.system_id = systemId;
    pdu.password = password;
    pdu.system_type = "GW";
    pdu.interface_version = interfaceVersion;
    pdu.addr_ton = 1;
    pdu.addr_npi = 1;
    return pdu;
}

// Both addresses get TON and NPI 1 and data_coding 0, and the text's bytes become short_message.
// Callers overwrite any other field they need after the call.
Pdu Submit(uint32_t sequence, const std::string& source, const std::string& destination,
           const std::string& text, uint8_t registeredDelivery) {
    Pdu pdu;
    pdu.header.command_id = command::kSubmitSm;
    pdu.header.sequence_number = sequence;
    pdu.source_addr_ton = 1;
    pdu.source_addr_npi = 1;
    pdu.source_addr = source;
    pdu.dest_addr_ton = 1;
    pdu.dest_addr_npi = 1;
    pdu.destination_addr = destination;
    pdu.registered_delivery = registeredDelivery;
    pdu.data_coding = 0;
    // The bytes go in without a terminator, so the peer reports short_message as exactly `text`.
    pdu.short_message.assign(text.begin(), text.end());
    return pdu;
}

// These credentials are the ones Bind and BindTransceiver present as correct. Per-test flags for
// smsc.mjs are appended after them.
std::vector<std::string> PeerArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--system-id", "msgrelay", "--password", "secret"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Binds with bind_transceiver and checks the response; true when bound.
bool BindTransceiver(CodecLink& link) {
    // The bind always uses sequence 1, so tests that call this number their own PDUs from 2
    // upward.
    if (!link.Send(Bind(command::kBindTransceiver, 1, "msgrelay", "secret"))) {
        return false;
    }
    auto response = link.Receive();
    if (!response) {
        return false;
    }
    EXPECT_EQ(response->header.command_id, command::kBindTransceiverResp);
    EXPECT_EQ(response->header.command_status, status::kOk);
    EXPECT_EQ(response->header.sequence_number, 1u);
    // The EXPECTs report each mismatch on its own. The return value lets the caller ASSERT and
    // stop when the bind did not succeed.
    return response->header.command_id == command::kBindTransceiverResp &&
           response->header.command_status == status::kOk;
}

// The parameter is the interface_version byte put in the bind.
class BindTransmitterVersion : public ::testing::TestWithParam<uint8_t> {};

TEST_P(BindTransmitterVersion, AcceptedAndTheResponseDecodes) {
    const uint8_t version = GetParam();
    // Each test starts its own peer process. Port 0 means it did not come up.
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());

    ASSERT_TRUE(link.Send(Bind(command::kBindTransmitter, 7, "msgrelay", "secret", version)));
    auto response = link.Receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header.command_id, command::kBindTransmitterResp);
    EXPECT_EQ(response->header.command_status, status::kOk);
    EXPECT_EQ(response->header.sequence_number, 7u);
    EXPECT_EQ(response->system_id, "nodesmsc");  // the id smsc.mjs answers with

    // What the peer read from our bind: every mandatory field in its place.
    auto seen = PeerSaw(peer, "bind_transmitter", 7);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["system_id"], "msgrelay");
    EXPECT_EQ((*seen)["password"], "secret");
    EXPECT_EQ((*seen)["system_type"], "GW");
    EXPECT_EQ((*seen)["interface_version"], std::to_string(version));
    EXPECT_EQ((*seen)["addr_ton"], "1");
    EXPECT_EQ((*seen)["addr_npi"], "1");
    // Bind never sets address_range, so the empty C string we encode must arrive as "".
    EXPECT_EQ((*seen)["address_range"], "");
}

// The name generator turns 0x34 and 0x33 into V34 and V33, which read better in test names than
// the raw byte.
INSTANTIATE_TEST_SUITE_P(Interop, BindTransmitterVersion, ::testing::Values(0x34, 0x33),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return info.param == 0x34 ? std::string("V34") : std::string("V33");
                         });

// name is used only to name the test case; systemId and password go into the bind.
struct Credentials {
    const char* name;
    const char* systemId;
    const char* password;
};

// Without this overload gtest would print a failing parameter as raw object bytes.
void PrintTo(const Credentials& credentials, std::ostream* out) {
    *out << credentials.systemId << "/" << credentials.password;
}

class BindRefused : public ::testing::TestWithParam<Credentials> {};

// Every refused case, including a wrong system id, expects the same kInvPaswd status, followed by
// the peer closing the link.
TEST_P(BindRefused, AnsweredWithInvalidPasswordAndClosed) {
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());

    const Credentials& credentials = GetParam();
    ASSERT_TRUE(link.Send(
        Bind(command::kBindTransmitter, 3, credentials.systemId, credentials.password)));
    auto response = link.Receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header.command_id, command::kBindTransmitterResp);
    EXPECT_EQ(response->header.command_status, status::kInvPaswd);
    EXPECT_EQ(response->header.sequence_number, 3u);
    // Checked right after the response: ClosedByPeer fails if any further PDU bytes arrive before
    // the close.
    EXPECT_TRUE(link.ClosedByPeer());

    auto seen = PeerSaw(peer, "bind_transmitter", 3);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["system_id"], credentials.systemId);
    EXPECT_EQ((*seen)["password"], credentials.password);
}

// The cases cover a password differing only in letter case, an empty password, and a system id
// differing in one letter.
INSTANTIATE_TEST_SUITE_P(Interop, BindRefused,
                         ::testing::Values(Credentials{"WrongPassword", "msgrelay", "secreT"},
                                           Credentials{"EmptyPassword", "msgrelay", ""},
                                           Credentials{"WrongSystemId", "msgrelax", "secret"}),
                         [](const ::testing::TestParamInfo<Credentials>& info) {
                             return std::string(info.param.name);
                         });

TEST(Interop, SubmitAfterBindTransceiverGetsAMessageIdAndThePeerReadsOurFields) {
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(BindTransceiver(link));

    // Sequence 2 follows the bind's 1 on this link.
    Pdu submit = Submit(2, "4915112345678", "4917098765432", "Hello from msgrelay 42", 0);
    submit.service_type = "CMT";
    submit.protocol_id = 0;
    submit.priority_flag = 1;
    // 31 Dec 2026 23:59:59.0 at UTC+1 (offset 04 quarter hours), so 22:59:59 UTC.
    submit.validity_period = "261231235959004+";
    ASSERT_TRUE(link.Send(submit));
    auto response = link.Receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header.command_id, command::kSubmitSmResp);
    EXPECT_EQ(response->header.command_status, status::kOk);
    EXPECT_EQ(response->header.sequence_number, 2u);
    // The id's form is the peer's choice, so only its presence is checked.
    EXPECT_FALSE(response->message_id.empty());

    auto seen = PeerSaw(peer, "submit_sm", 2);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["service_type"], "CMT");
    EXPECT_EQ((*seen)["source_addr_ton"], "1");
    EXPECT_EQ((*seen)["source_addr_npi"], "1");
    EXPECT_EQ((*seen)["source_addr"], "4915112345678");
    EXPECT_EQ((*seen)["dest_addr_ton"], "1");
    EXPECT_EQ((*seen)["dest_addr_npi"], "1");
    EXPECT_EQ((*seen)["destination_addr"], "4917098765432");
    EXPECT_EQ((*seen)["priority_flag"], "1");
    // The peer turns the relative-offset time into UTC, so this value holds only if all 16
    // characters, including the offset and its sign, reached it intact.
    EXPECT_EQ((*seen)["validity_period"], "2026-12-31T22:59:59.000Z");
    EXPECT_EQ((*seen)["registered_delivery"], "0");
    EXPECT_EQ((*seen)["data_coding"], "0");
    EXPECT_EQ((*seen)["short_message"], "Hello from msgrelay 42");
}

TEST(Interop, SubmitTlvsReachThePeer) {
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(BindTransceiver(link));

    // The text travels in message_payload with an empty short_message, as Latin-1 octets
    // (data_coding 3) with one octet above 0x7F: the peer must get them untouched.
    Pdu submit = Submit(5, "12345", "67890", "", 0);
    // Submit always sets data_coding 0, so the Latin-1 marker is set afterwards.
    submit.data_coding = 0x03;
    const std::string payload = "Caf\xE9 in message_payload";
    // 0x1234 travels as a 16-bit TLV, and the peer reports it in decimal as 4660, hence the
    // to_string comparison.
    submit.tlvs.push_back(MakeTlv16(tag::kUserMessageReference, 0x1234));
    submit.tlvs.push_back(MakeTlvOctets(
        tag::kMessagePayload,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()),
                                 payload.size())));
    ASSERT_TRUE(link.Send(submit));
    auto response = link.Receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header.command_id, command::kSubmitSmResp);
    EXPECT_EQ(response->header.command_status, status::kOk);
    EXPECT_EQ(response->header.sequence_number, 5u);

    auto seen = PeerSaw(peer, "submit_sm", 5);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["user_message_reference"], std::to_string(0x1234));
    EXPECT_EQ((*seen)["data_coding"], "3");
    EXPECT_EQ((*seen)["message_payload"], "Caf\xC3\xA9 in message_payload");  // as JSON UTF-8
    // Submit was given an empty text, so the mandatory short_message field is empty.
    EXPECT_EQ((*seen)["short_message"], "");
    EXPECT_EQ((*seen)["destination_addr"], "67890");
}

TEST(Interop, RequestedReceiptArrivesAsDeliverSmWithTheSubmitsMessageId) {
    // With --receipt, this test expects the peer to follow a submit asking for a receipt with a
    // deliver_sm.
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({"--receipt"}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(BindTransceiver(link));

    // The first submit asks for no receipt, the second does. The peer answers in order, so a
    // receipt for the first (a registered_delivery misplaced by our encoder) would come before
    // the second's; the first deliver_sm must belong to the second submit.
    ASSERT_TRUE(link.Send(Submit(2, "4915100000001", "4917000000001", "no receipt", 0)));
    ASSERT_TRUE(link.Send(Submit(3, "4915100000002", "4917000000002", "with receipt", 1)));

    // Submit responses may come before, between or after the receipt, so each id is recorded by
    // sequence for matching later.
    std::map<uint32_t, std::string> messageIds;  // submit sequence -> message_id
    std::optional<Pdu> receipt;
    // Reads PDUs in arrival order until the first deliver_sm, recording every submit_sm_resp
    // before it. Any other command stops the test.
    while (!receipt) {
        auto pdu = link.Receive();
        ASSERT_TRUE(pdu);
        if (pdu->header.command_id == command::kSubmitSmResp) {
            EXPECT_EQ(pdu->header.command_status, status::kOk);
            messageIds[pdu->header.sequence_number] = pdu->message_id;
        } else {
            ASSERT_EQ(pdu->header.command_id, command::kDeliverSm);
            receipt = std::move(pdu);
        }
    }
    // If the receipt came before submit 3's response, 3 has no entry here.
    ASSERT_EQ(messageIds.count(3), 1u) << "the receipt came before its submit_sm_resp";
    ASSERT_EQ(messageIds.count(2), 1u);
    EXPECT_NE(messageIds[2], messageIds[3]);

    // 0x04 in esm_class is the SMPP delivery-receipt message type.
    EXPECT_EQ(receipt->esm_class, 0x04);
    EXPECT_EQ(GetTlvCString(receipt->tlvs, tag::kReceiptedMessageId), messageIds[3]);
    EXPECT_EQ(GetTlv8(receipt->tlvs, tag::kMessageState), 2);  // DELIVERED
    // A receipt travels back: from the handset to the sender.
    EXPECT_EQ(receipt->source_addr, "4917000000002");
    EXPECT_EQ(receipt->destination_addr, "4915100000002");
    const std::string text(receipt->short_message.begin(), receipt->short_message.end());
    // rfind(..., 0) returning 0 is a starts-with test. For an id "7" the text must begin "id:7 ",
    // and the trailing space keeps it from matching "id:71".
    EXPECT_EQ(text.rfind("id:" + messageIds[3] + " ", 0), 0u) << text;
    EXPECT_NE(text.find("stat:DELIVRD"), std::string::npos) << text;

    // Our deliver_sm_resp, built by our codec, is read by the peer as the answer.
    Pdu answer;
    answer.header.command_id = ResponseIdFor(command::kDeliverSm);
    answer.header.sequence_number = receipt->header.sequence_number;
    ASSERT_TRUE(link.Send(answer));
    auto seen = PeerSaw(peer, "deliver_sm_resp", receipt->header.sequence_number);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["status"], "0");
    EXPECT_EQ((*seen)["message_id"], "");
}

TEST(Interop, WindowedSubmitsAnsweredOutOfOrderAreMatchedBySequence) {
    // With --hold 3 this test expects the peer to answer the three submits only after all three
    // arrive, last first.
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({"--hold", "3"}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(BindTransceiver(link));

    // Three submits in one write, so the peer has to cut our stream itself.
    std::vector<uint8_t> window;
    // The sequence is built into the destination and text so each peer record can be tied to its
    // PDU. Sequence 10, for example, gives "4917000000010" and "windowed 10".
    for (uint32_t sequence : {10u, 11u, 12u}) {
        EncodeResult encoded = Encode(Submit(sequence, "4915100000000",
                                             "49170000000" + std::to_string(sequence),
                                             "windowed " + std::to_string(sequence), 0));
        ASSERT_EQ(encoded.status, status::kOk);
        window.insert(window.end(), encoded.bytes.begin(), encoded.bytes.end());
    }
    ASSERT_TRUE(link.SendBytes(window));

    std::vector<uint32_t> order;
    std::set<std::string> messageIds;
    // One recv may deliver several responses; Receive takes them from the framer one by one.
    for (int i = 0; i < 3; ++i) {
        auto response = link.Receive();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->header.command_id, command::kSubmitSmResp);
        EXPECT_EQ(response->header.command_status, status::kOk);
        EXPECT_FALSE(response->message_id.empty());
        order.push_back(response->header.sequence_number);
        messageIds.insert(response->message_id);
    }
    // Responses come in the reverse of sending order, so matching by position would pair each
    // submit with the wrong response.
    EXPECT_EQ(order, (std::vector<uint32_t>{12, 11, 10}));
    EXPECT_EQ(messageIds.size(), 3u) << "each submit needs its own message_id";

    // Peer lines are looked up by sequence, so their order in the peer's output does not matter.
    for (uint32_t sequence : {10u, 11u, 12u}) {
        auto seen = PeerSaw(peer, "submit_sm", sequence);
        ASSERT_TRUE(seen);
        EXPECT_EQ((*seen)["destination_addr"], "49170000000" + std::to_string(sequence));
        EXPECT_EQ((*seen)["short_message"], "windowed " + std::to_string(sequence));
    }
}

TEST(Interop, PeersEnquireLinkIsDecodedAndAnsweredByOurCodec) {
    // With --enquire-link this test expects the peer to send an enquire_link right after the bind
    // response.
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({"--enquire-link"}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());

    ASSERT_TRUE(link.Send(Bind(command::kBindTransmitter, 1, "msgrelay", "secret")));
    auto bound = link.Receive();
    ASSERT_TRUE(bound);
    ASSERT_EQ(bound->header.command_id, command::kBindTransmitterResp);
    ASSERT_EQ(bound->header.command_status, status::kOk);

    auto enquire = link.Receive();
    ASSERT_TRUE(enquire);
    EXPECT_EQ(enquire->header.command_id, command::kEnquireLink);
    // enquire_link has no body, so its length is exactly the header size.
    EXPECT_EQ(enquire->header.command_length, kHeaderSize);
    EXPECT_EQ(enquire->header.command_status, status::kOk);

    // The response echoes the peer's sequence number, which is how the peer matches it to its
    // request.
    ASSERT_TRUE(link.SendBytes(EncodeHeaderOnly(command::kEnquireLinkResp, status::kOk,
                                                enquire->header.sequence_number)));
    auto seen = PeerSaw(peer, "enquire_link_resp", enquire->header.sequence_number);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["status"], "0");

    // And the other way: our enquire_link, the peer's answer.
    ASSERT_TRUE(link.SendBytes(EncodeHeaderOnly(command::kEnquireLink, status::kOk, 0x7FFFFFFF)));
    auto answer = link.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.command_id, command::kEnquireLinkResp);
    EXPECT_EQ(answer->header.command_status, status::kOk);
    EXPECT_EQ(answer->header.sequence_number, 0x7FFFFFFFu);
}

TEST(Interop, UnbindIsAnsweredAndTheLinkCloses) {
    NodePeer peer(MSGRELAY_SMSC_PEER, PeerArgs({}));
    ASSERT_NE(peer.Port(), 0);
    CodecLink link(peer.Port());
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(BindTransceiver(link));

    // Sequence 9 is arbitrary; the answer must echo it.
    ASSERT_TRUE(link.SendBytes(EncodeHeaderOnly(command::kUnbind, status::kOk, 9)));
    auto answer = link.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.command_id, command::kUnbindResp);
    EXPECT_EQ(answer->header.command_status, status::kOk);
    EXPECT_EQ(answer->header.sequence_number, 9u);
    // The peer must close once the unbind_resp has gone out, with nothing after it.
    EXPECT_TRUE(link.ClosedByPeer());
    // PeerSaw returns an optional, so this checks that the peer logged our unbind with sequence 9.
    EXPECT_TRUE(PeerSaw(peer, "unbind", 9));
}

}  // namespace
}  // namespace msgrelay::smpp
