// Frames the library writes, read back by Debian's tshark (Wireshark's UCP dissector): written
// as TCP packets with text2pcap, decoded on port 7777 as UCP, and checked for malformed packets
// and bad checksums, with the TRN, operation type and AdC tshark reads. tshark and text2pcap come
// with the test packages (scripts/packages.sh).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "emilink/ucp_messages.h"
#include "support/test_support.h"

namespace msgrelay::emilink {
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

TEST(Tshark, DecodesEveryFrameKindTheLibraryWritesWithoutComplaint) {
    ASSERT_FALSE(Output("command -v tshark text2pcap").empty())
        << "tshark and text2pcap are test packages (scripts/packages.sh)";
    struct Sent {
        UcpMessage message;
        const char* adc;  // what tshark should read as AdC ("" for none)
    };
    std::vector<Sent> sent = {
        {BuildLogin("GATEWAY1", "secret", 1), ""},
        {BuildAlert("0612345678", 2), "0612345678"},
        {BuildAck(52, 7, "4412:141214031500"), ""},
        {BuildNack(53, 8, 4, ""), ""},
        {BuildAck(31, 9, ""), ""},
    };
    const SubmitRequest submits[] = {
        {.sender = "1234", .recipient = "0612345678", .message = "Hello £€"},
        {.sender = "ALPHA@NUM",
         .recipient = "+0612345678",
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
    int trn = 3;
    for (const SubmitRequest& request : submits) {
        BuiltSubmit built = BuildSubmit(request, trn++);
        ASSERT_EQ(built.status, 0) << built.detail;
        sent.push_back({built.message, "0612345678"});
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
        std::system(("text2pcap -q -T 40000,7777 " + dir / "frames.txt" + " " + dir / "frames.pcap")
                        .c_str()),
        0);
    const std::string tshark = "tshark -r " + dir / "frames.pcap" + " -d tcp.port==7777,ucp";
    const std::string summary = Output(tshark + " 2>/dev/null");
    EXPECT_EQ(summary.find("Malformed"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("checksum invalid"), std::string::npos) << summary;
    const std::string fields =
        Output(tshark +
               " -T fields -E separator='|' -e ucp.hdr.TRN -e ucp.hdr.OT -e ucp.parm.AdC "
               "-e _ws.malformed 2>/dev/null");
    std::string expected;
    for (const Sent& s : sent) {
        expected += std::to_string(s.message.trn) + "|" + std::to_string(s.message.ot) + "|" +
                    s.adc + "|\n";
    }
    EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace msgrelay::emilink
