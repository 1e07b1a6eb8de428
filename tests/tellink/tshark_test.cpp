// Frames the library writes, read back by Debian's tshark (Wireshark's CIMD dissector): written
// as TCP packets with text2pcap, decoded on port 9971 as CIMD, and checked for malformed
// packets, with the operation code, packet number and destination address tshark reads. tshark
// and text2pcap come with the test packages (scripts/packages.sh).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tellink/cimd_messages.h"

namespace msgrelay::tellink {
namespace {

// Standard output of a command built from fixed text and a temporary path only.
std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            output.append(buffer.data(), n);
        }
        pclose(pipe);
    }
    return output;
}

// text2pcap's input: each packet as offset and hex lines, the offset starting at 0 again.
std::string HexDump(const std::vector<std::string>& packets) {
    std::string dump;
    for (const std::string& packet : packets) {
        for (size_t offset = 0; offset < packet.size(); offset += 16) {
            char line[128];
            int at = std::snprintf(line, sizeof line, "%06zX", offset);
            for (size_t i = offset; i < packet.size() && i < offset + 16; ++i) {
                at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), " %02X",
                                    static_cast<unsigned char>(packet[i]));
            }
            dump.append(line).append("\n");
        }
    }
    return dump;
}

TEST(CimdTshark, DecodesEveryFrameKindTheLibraryWritesWithoutComplaint) {
    ASSERT_FALSE(Output("command -v tshark text2pcap").empty())
        << "tshark and text2pcap are test packages (scripts/packages.sh)";
    struct Sent {
        CimdMessage message;
        const char* destination;  // what tshark should read as the destination ("" for none)
    };
    std::vector<Sent> sent = {
        {BuildLogin("GATEWAY1", "secret", 1), ""},
        {BuildAlive(3), ""},
        {BuildResponse(op::kDeliverMessage, 2), ""},
        {BuildResponse(op::kDeliverStatusReport, 4, 9), ""},
        {BuildResponse(op::kAlive, 6), ""},
        {BuildResponse(op::kGeneralErrorResponse, 8, 1), ""},
    };
    const SubmitRequest submits[] = {
        {.sender = "1234", .recipient = "0612345678", .message = "Hello £€_@ äΔ"},
        {.sender = "Shop ä",
         .recipient = "+44612345678",
         .message = "Hi",
         .flags = 0x02,
         .enrouteReports = true},
        {.sender = "+441234", .recipient = "0612345678", .dataCoding = 8, .message = "Привет"},
        {.sender = "1234",
         .recipient = "0612345678",
         .protocolId = 0x7F,
         .dataCoding = 0xF5,
         .udhHex = "050003CC0201",
         .message = "0102FF",
         .binary = true},
    };
    int packet = 5;
    for (const SubmitRequest& request : submits) {
        BuiltSubmit built = BuildSubmit(request, packet);
        packet += 2;
        ASSERT_EQ(built.status, 0) << built.detail;
        sent.push_back({built.message, request.recipient.data()});
    }
    std::vector<std::string> packets;
    for (const Sent& s : sent) {
        const std::optional<std::string> frame = Encode(s.message);
        ASSERT_TRUE(frame.has_value()) << Describe(s.message);
        packets.push_back(*frame);
    }

    msgrelay::testing::TempDir dir;
    msgrelay::testing::WriteFile(dir / "frames.txt", HexDump(packets));
    ASSERT_EQ(
        std::system(("text2pcap -q -T 40000,9971 " + dir / "frames.txt" + " " + dir / "frames.pcap")
                        .c_str()),
        0);
    const std::string tshark = "tshark -r " + dir / "frames.pcap" + " -d tcp.port==9971,cimd";
    const std::string summary = Output(tshark + " 2>/dev/null");
    EXPECT_EQ(summary.find("Malformed"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("invalid checksum"), std::string::npos) << summary;
    EXPECT_NE(summary.find("CIMD"), std::string::npos) << summary;
    const std::string fields =
        Output(tshark +
               " -T fields -E separator='|' -e cimd.opcode -e cimd.pnumber -e cimd.da "
               "-e _ws.malformed -e _ws.expert 2>/dev/null");
    std::string expected;
    for (const Sent& s : sent) {
        expected += std::to_string(s.message.op) + "|" + std::to_string(s.message.packet) + "|" +
                    s.destination + "||\n";
    }
    EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace msgrelay::tellink
