// The FastCGI records against the 1.0 record format: the header bytes, the name-value lengths,
// the request the bridge sends, and the reader of a worker's answer under every way a worker
// (or a broken stream) can hand it over.
#include "php/fastcgi_record.h"

#include <gtest/gtest.h>

#include <string>

namespace msgrelay::php {
namespace {

using namespace std::string_literals;

// A record as a worker writes it, with padding.
std::string WorkerRecord(FcgiType type, uint16_t id, const std::string& content,
                         uint8_t padding = 0) {
    // Header layout: version 1, type, then id and content length each as two big-endian bytes,
    // then the padding count and a reserved zero. Content is kept to at most 65535 bytes.
    std::string record = {1,
                          static_cast<char>(type),
                          static_cast<char>(id >> 8),
                          static_cast<char>(id & 0xFF),
                          static_cast<char>(content.size() >> 8),
                          static_cast<char>(content.size() & 0xFF),
                          static_cast<char>(padding),
                          0};
    // Padding is filled with 0xAA, so a reader that took padding for content would show it in the
    // output.
    return record + content + std::string(padding, '\xAA');
}

// The END_REQUEST body is 8 bytes: the app status as four big-endian bytes, the protocol status,
// and three reserved zeros.
std::string EndRequest(uint16_t id, uint32_t appStatus = 0, uint8_t protocolStatus = 0) {
    const std::string body = {static_cast<char>(appStatus >> 24),
                              static_cast<char>(appStatus >> 16),
                              static_cast<char>(appStatus >> 8),
                              static_cast<char>(appStatus),
                              static_cast<char>(protocolStatus),
                              0,
                              0,
                              0};
    return WorkerRecord(FcgiType::kEndRequest, id, body);
}

struct Record {
    int type;
    unsigned id;
    std::string content;
};

// Cuts `bytes` into records the way the format lays them out (the bridge never pads).
std::vector<Record> ReadRecords(const std::string& bytes) {
    // Walks header by header and stops once fewer than 8 bytes remain. `substr` clips content that
    // runs past the end.
    std::vector<Record> records;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        // Every record the bridge writes must have version 1 and a padding count of 0.
        EXPECT_EQ(byte(0), 1u);
        EXPECT_EQ(byte(6), 0u);
        const size_t length = (byte(4) << 8) | byte(5);
        records.push_back({byte(1), (byte(2) << 8) | byte(3), bytes.substr(at + 8, length)});
        at += 8 + length;
    }
    return records;
}

// Type 5 (STDIN) with id 0x1234 splits into bytes 12 34, and the length 3 into 00 03.
TEST(FastCgiRecord, HeaderIsVersionTypeIdLengthPaddingReserved) {
    EXPECT_EQ(EncodeRecord(FcgiType::kStdin, 0x1234, "abc"),
              "\x01\x05\x12\x34\x00\x03\x00\x00"s
              "abc");
    EXPECT_EQ(EncodeRecord(FcgiType::kParams, 1, ""), "\x01\x04\x00\x01\x00\x00\x00\x00"s);
}

// A length under 128 takes one byte. From 128 up it takes four big-endian bytes with the top bit
// set: 128 becomes 80 00 00 80, 300 (0x12C) becomes 80 00 01 2C, and 70000 (0x11170) becomes 80 01
// 11 70.
TEST(FastCgiRecord, NameValueLengthsTakeOneOrFourBytes) {
    struct Case {
        size_t nameLength;
        size_t valueLength;
        std::string prefix;
    };
    const Case cases[] = {
        {0, 0, "\x00\x00"s},
        {1, 127, "\x01\x7F"s},
        {127, 128, "\x7F\x80\x00\x00\x80"s},
        {128, 1, "\x80\x00\x00\x80\x01"s},
        {300, 70000, "\x80\x00\x01\x2C\x80\x01\x11\x70"s},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendNameValue(out, std::string(c.nameLength, 'N'), std::string(c.valueLength, 'v'));
        EXPECT_EQ(out.substr(0, c.prefix.size()), c.prefix) << c.nameLength << "/" << c.valueLength;
        // Past the prefix, only the raw name and value bytes follow.
        EXPECT_EQ(out.size(), c.prefix.size() + c.nameLength + c.valueLength);
    }
}

// A request is BEGIN_REQUEST, one PARAMS record with content, an empty PARAMS record, STDIN
// records, and an empty STDIN record, all under the same id.
TEST(FastCgiRecord, RequestIsBeginParamsAndStdinEachEndedByAnEmptyRecord) {
    const std::string body(4000, 'b');
    const auto records =
        ReadRecords(EncodeRequest(7, {{"A", "1"}, {"REQUEST_METHOD", "POST"}}, body));
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].type, 1);
    // Role 1 is responder, and flags 1 keeps the connection open after the request; the last five
    // bytes are reserved.
    EXPECT_EQ(records[0].content, "\x00\x01\x01\x00\x00\x00\x00\x00"s);  // responder, keep conn
    EXPECT_EQ(records[1].type, 4);
    EXPECT_EQ(records[1].content,
              "\x01\x01"
              "A1"
              "\x0E\x04"
              "REQUEST_METHODPOST"s);
    EXPECT_EQ(records[2].type, 4);
    EXPECT_EQ(records[2].content, "");
    // The 4000-byte body is cut into 1500-byte pieces (1500 + 1500 + 1000), followed by the empty
    // terminator.
    const size_t stdinSizes[] = {1500, 1500, 1000, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[3 + i].type, 5);
        EXPECT_EQ(records[3 + i].content.size(), stdinSizes[i]);
    }
    for (const Record& record : records) {
        EXPECT_EQ(record.id, 7u);
    }
    // A GET ends its input with one empty STDIN record.
    const auto get = ReadRecords(EncodeRequest(7, {}, ""));
    // With no parameters and no body, only BEGIN_REQUEST, the empty PARAMS record and the empty
    // STDIN record remain.
    ASSERT_EQ(get.size(), 3u);
    EXPECT_EQ(get[2].type, 5);
}

// A name-value pair may straddle record boundaries, so only the concatenated PARAMS stream is
// compared with the pairs encoded back to back.
TEST(FastCgiRecord, ParametersLargerThanOneRecordAreSplitAcrossRecords) {
    const CgiParams params = {{"BIG", std::string(100000, 'x')}, {"AFTER", "y"}};
    const auto records = ReadRecords(EncodeRequest(1, params, ""));
    std::string stream;
    size_t paramsRecords = 0;
    for (const Record& record : records) {
        if (record.type == 4) {
            EXPECT_LE(record.content.size(), kFcgiMaxContent);
            stream += record.content;
            ++paramsRecords;
        }
    }
    EXPECT_EQ(paramsRecords, 3u);  // two with content, the empty one
    std::string expected;
    AppendNameValue(expected, "BIG", std::string(100000, 'x'));
    AppendNameValue(expected, "AFTER", "y");
    EXPECT_EQ(stream, expected);
}

// The answer mixes padded STDOUT, STDERR, an ignored GET_VALUES_RESULT, an empty STDOUT that does
// not end the answer, and END_REQUEST. It is fed in pieces of every size from 1 byte to the whole
// answer.
TEST(FastCgiReader, AnswerReadInAnyCutsGivesTheSameOutput) {
    const std::string answer =
        WorkerRecord(FcgiType::kStdout, 3, "Content-type: text/plain\r\n\r\n", 3) +
        WorkerRecord(FcgiType::kStderr, 3, "notice") +
        WorkerRecord(FcgiType::kGetValuesResult, 3, "ignored") +
        WorkerRecord(FcgiType::kStdout, 3, "hello", 5) + WorkerRecord(FcgiType::kStdout, 3, "") +
        EndRequest(3, 0x01020304);
    for (size_t block = 1; block <= answer.size(); ++block) {
        FcgiReader reader(3, 1 << 20);
        for (size_t at = 0; at < answer.size(); at += block) {
            const std::string piece = answer.substr(at, block);
            // Until the end, each Feed consumes the whole piece, even when that piece stops inside
            // a header or inside padding.
            EXPECT_EQ(reader.Feed(piece.data(), piece.size()), piece.size());
        }
        ASSERT_EQ(reader.GetState(), FcgiReader::State::kEnded) << "block " << block;
        EXPECT_EQ(reader.Output(), "Content-type: text/plain\r\n\r\nhello");
        EXPECT_EQ(reader.Errors(), "notice");
        // The app status bytes 01 02 03 04 are read big-endian.
        EXPECT_EQ(reader.AppStatus(), 0x01020304u);
        EXPECT_TRUE(reader.AtRecordBoundary());
    }
}

TEST(FastCgiReader, BrokenOrForeignRecordsFailTheAnswer) {
    std::string badVersion = WorkerRecord(FcgiType::kStdout, 1, "x");
    badVersion[0] = 2;
    // php-cgi writes its output in records of 65528 bytes; the largest record the format allows
    // is read like any other.
    const std::string largest = WorkerRecord(FcgiType::kStdout, 1, std::string(65535, 'z'), 255);
    struct Case {
        const char* what;
        uint16_t readerId;
        std::string bytes;
        FcgiReader::State state;
        // The limit defaults to 1 MiB and is lowered only for the two output-limit cases.
        size_t outputLimit = 1 << 20;
    };
    // A wrong id, id 0 on either side, a version other than 1, or an END_REQUEST body that is not
    // 8 bytes each fail the answer. A record cut short only keeps the reader waiting.
    const Case cases[] = {
        {"another request's output", 1, WorkerRecord(FcgiType::kStdout, 2, "x"),
         FcgiReader::State::kFailed},
        {"a record for the connection (id 0)", 1, WorkerRecord(FcgiType::kStdout, 0, "x"),
         FcgiReader::State::kFailed},
        {"a reader for request 0", 0, WorkerRecord(FcgiType::kStdout, 0, "x"),
         FcgiReader::State::kFailed},
        {"version 2", 1, badVersion, FcgiReader::State::kFailed},
        {"the largest record", 1, largest + EndRequest(1), FcgiReader::State::kEnded},
        {"a record cut short", 1, largest.substr(0, 30000), FcgiReader::State::kReading},
        {"END_REQUEST of 4 bytes", 1, WorkerRecord(FcgiType::kEndRequest, 1, "abcd"),
         FcgiReader::State::kFailed},
        {"output past the limit", 1, WorkerRecord(FcgiType::kStdout, 1, std::string(65, 'o')),
         FcgiReader::State::kFailed, 64},
        {"output at the limit", 1, WorkerRecord(FcgiType::kStdout, 1, std::string(64, 'o')),
         FcgiReader::State::kReading, 64},
    };
    for (const Case& c : cases) {
        FcgiReader reader(c.readerId, c.outputLimit);
        reader.Feed(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reader.GetState(), c.state) << c.what;
        if (c.state == FcgiReader::State::kFailed) {
            // Every failure must carry a text that can explain it.
            EXPECT_FALSE(reader.FailureText().empty()) << c.what;
        }
    }
}

// The 19 bytes are an 8-byte header plus 11 bytes of content. Each dump line holds 16 bytes as "XX
// " in two groups of eight, with two extra spaces between the groups, which makes 50 columns.
TEST(FastCgiRecord, HexDumpShowsBytesInTwoGroupsOfEightAndTextFromColumn60) {
    const std::string record = EncodeRecord(FcgiType::kStdout, 1, "Hi\r\nthere!!");
    const std::vector<std::string> lines = HexDumpLines(record);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Packet Length is 19 bytes");
    EXPECT_EQ(lines[1].substr(0, 50), "01 06 00 01 00 0B 00 00   48 69 0D 0A 74 68 65 72 ");
    // From column 60: the header's bytes and CR LF as blanks, the text as it is.
    EXPECT_EQ(lines[1].substr(50), std::string(10, ' ') + "        Hi  ther");
    // The last line holds the three remaining bytes, padded out to column 60 before their text.
    EXPECT_EQ(lines[2], std::string("65 21 21 ").append(51, ' ') + "e!!");
    // The request splits back into its records for the dump.
    const std::string request = EncodeRequest(2, {{"A", "1"}}, "body");
    // A request with one parameter and a body splits into BEGIN, PARAMS, empty PARAMS, STDIN and
    // empty STDIN, so index 3 is the STDIN record carrying "body".
    const std::vector<std::string_view> records = SplitRecords(request);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[3], EncodeRecord(FcgiType::kStdin, 2, "body"));
}

// Even when bytes arrive one at a time, the watcher is called once per record, only when the
// record is complete. It sees the 8 header bytes plus the 3 content bytes, but not the 2 padding
// bytes.
TEST(FastCgiReader, WatcherSeesEachCompleteRecord) {
    const std::string bytes = WorkerRecord(FcgiType::kStdout, 5, "abc", 2) + EndRequest(5);
    std::vector<std::string> seen;
    FcgiReader reader(5, 1024);
    reader.WatchRecords([&seen](std::string_view record) { seen.emplace_back(record); });
    for (const char c : bytes) {
        reader.Feed(&c, 1);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], bytes.substr(0, 11));  // header and content, not the padding
    EXPECT_EQ(seen[1], EndRequest(5));
}

TEST(FastCgiReader, BytesAfterTheEndAreLeftUnread) {
    const std::string bytes = EndRequest(9) + WorkerRecord(FcgiType::kStdout, 9, "late");
    FcgiReader reader(9, 1024);
    // Only the 16 bytes of END_REQUEST (8 header + 8 body) are consumed; the late STDOUT record is
    // left to the caller.
    EXPECT_EQ(reader.Feed(bytes.data(), bytes.size()), 16u);
    EXPECT_EQ(reader.GetState(), FcgiReader::State::kEnded);
    EXPECT_EQ(reader.Output(), "");
}

TEST(FastCgiReader, ProtocolStatusOfARefusedRequestIsKept) {
    // The protocol status is stored even though the request was refused, and the state still reads
    // kEnded.
    const std::string bytes = EndRequest(4, 0, 3);  // FCGI_OVERLOADED
    FcgiReader reader(4, 1024);
    reader.Feed(bytes.data(), bytes.size());
    EXPECT_EQ(reader.GetState(), FcgiReader::State::kEnded);
    EXPECT_EQ(reader.ProtocolStatus(), 3);
}

}  // namespace
}  // namespace msgrelay::php
