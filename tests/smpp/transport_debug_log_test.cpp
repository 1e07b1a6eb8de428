// SMPPDEBUG.LOG: the line layout, the packet dump columns, password masking of bind requests,
// the file writer with its day turn-over, and silence while the debug flag is off.
//
// The PDU vectors are SMPP 3.4 layouts worked out by hand: a 16-byte header (command_length,
// command_id, command_status, sequence_number, all big-endian) and a body of C-strings and
// one-byte integers. The dump columns follow the layout of the dump: hex of bytes 0-7 from
// column 0, hex of bytes 8-15 from column 26, characters from column 60, 78 columns in all.
#include "smpp/smpp_debug_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;

// bind_transmitter, sequence 1: system_id "abc", password "pw1", system_type "",
// interface_version 0x34, addr_ton 0, addr_npi 0, address_range "". 16 + 13 = 29 bytes.
const Bytes kBindTransmitter = {0x00, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'a',  'b',  'c',  0x00,
                                'p',  'w',  '1',  0x00, 0x00, 0x34, 0x00, 0x00, 0x00};

// bind_transceiver, sequence 7: system_id "ESME01", password "secret12", system_type "SMPP",
// interface_version 0x34, addr_ton 1, addr_npi 1, address_range "". 16 + 25 = 41 bytes.
const Bytes kBindTransceiver = {0x00, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x07, 'E',  'S',  'M',  'E',  '0',  '1',
                                0x00, 's',  'e',  'c',  'r',  'e',  't',  '1',  '2',  0x00, 'S',
                                'M',  'P',  'P',  0x00, 0x34, 0x01, 0x01, 0x00};

// Overwrites bytes 4-7, the header's big-endian command_id, and leaves the length, status,
// sequence and body as they are. For example, 0x80000002 becomes 80 00 00 02. The PDU is taken by
// value, so the shared constants stay unchanged. The buffer must hold at least 8 bytes.
Bytes WithCommandId(Bytes pdu, uint32_t commandId) {
    pdu[4] = static_cast<uint8_t>(commandId >> 24);
    pdu[5] = static_cast<uint8_t>(commandId >> 16);
    pdu[6] = static_cast<uint8_t>(commandId >> 8);
    pdu[7] = static_cast<uint8_t>(commandId);
    return pdu;
}

// Returns the first length bytes, used to cut a PDU inside a field. The length must not exceed
// pdu.size().
Bytes Prefix(const Bytes& pdu, size_t length) {
    return Bytes(pdu.begin(), pdu.begin() + static_cast<std::ptrdiff_t>(length));
}

// ---- Dump lines ------------------------------------------------------------------------------

struct DumpCase {
    const char* what;
    Bytes bytes;
    std::vector<std::string> lines;
};

// The expected lines are built from the column rule. Eight "XX " groups fill columns 0-23, and two
// more spaces put the second half at column 26. Its eight groups end at column 50, and ten spaces
// bring the text to column 60. Sixteen characters end at 76 and two spaces pad the line to 78. For
// one byte, "41" takes 2 columns and 58 spaces reach column 60; then come "A" and 17 spaces, 78 in
// all.
TEST(PacketDumpLinesTest, Vectors) {
    const std::string spaces10(10, ' ');
    const DumpCase cases[] = {
        {"empty input gives no lines", {}, {}},
        {"one byte: hex at column 0, character at column 60",
         {'A'},
         {"41" + std::string(58, ' ') + "A" + std::string(17, ' ')}},
        {"16 printable bytes fill both hex halves and the text column",
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'},
         {"30 31 32 33 34 35 36 37   38 39 41 42 43 44 45 46 " + spaces10 + "0123456789ABCDEF  "}},
        {"nine bytes: the ninth starts the second half at column 26",
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {"01 02 03 04 05 06 07 08   09" + std::string(50, ' ')}},
        {"below 0x20 and above 0x7E print as spaces, 0x20 and 0x7E as themselves",
         {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x00, 0x21},
         {"1F 20 7E 7F 80 FF 00 21 " + std::string(36, ' ') + "  ~    !" + std::string(10, ' ')}},
        {"17 bytes: a second line with one byte",
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'},
         {"61 62 63 64 65 66 67 68   69 6A 6B 6C 6D 6E 6F 70 " + spaces10 + "abcdefghijklmnop  ",
          "71" + std::string(58, ' ') + "q" + std::string(17, ' ')}},
        {"bind_transmitter as sent (unmasked: the line formatter does not mask)",
         kBindTransmitter,
         {"00 00 00 1D 00 00 00 02   00 00 00 00 00 00 00 01 " + spaces10 + std::string(18, ' '),
          "61 62 63 00 70 77 31 00   00 34 00 00 00" + std::string(20, ' ') + "abc pw1  4   " +
              std::string(5, ' ')}},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = FormatPacketDumpLines(c.bytes);
        // Asserting the count first stops the loop below from indexing past the end of the shorter
        // list.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // Checks the hand-built vector's own width before comparing, so a miscounted expected
            // string is reported as such rather than as a formatter mismatch.
            ASSERT_EQ(c.lines[i].size(), 78u) << "expected vector " << i << " is malformed";
            EXPECT_EQ(lines[i], c.lines[i]) << "line " << i;
        }
    }
}

// Every byte of a long buffer can be read back from its columns.
TEST(PacketDumpLinesTest, EveryByteSitsInItsColumns) {
    // Counting down from 255 to 0 puts every byte value in the buffer exactly once, which gives 16
    // full lines.
    Bytes bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(255 - i);
    }
    const std::vector<std::string> lines = FormatPacketDumpLines(bytes);
    ASSERT_EQ(lines.size(), 16u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const std::string& line = lines[i / 16];
        ASSERT_EQ(line.size(), 78u);
        const size_t k = i % 16;
        // Byte k of a line starts at k * 3 in the first half, or at 26 + (k - 8) * 3 in the
        // second; for example, k = 9 gives 29.
        const size_t column = k < 8 ? k * 3 : 26 + (k - 8) * 3;
        // Parses the two hex digits back, so both the value and the column of every byte are
        // checked.
        EXPECT_EQ(std::stoul(line.substr(column, 2), nullptr, 16), bytes[i]) << i;
        // Each hex pair is followed by a space, which also shows the pair is exactly two digits
        // wide.
        EXPECT_EQ(line[column + 2], ' ') << i;
        // Bytes from 0x20 through 0x7E show as themselves and all others as a space, the same rule
        // the vectors above use.
        const char shown = (bytes[i] < 0x20 || bytes[i] > 0x7E) ? ' ' : static_cast<char>(bytes[i]);
        EXPECT_EQ(line[60 + k], shown) << i;
    }
}

// ---- Password masking -----------------------------------------------------------------------

struct MaskCase {
    const char* what;
    Bytes input;
    Bytes expected;
};

TEST(MaskBindPasswordTest, Vectors) {
    // Expected: the input with the password bytes replaced by '*' (0x2A).
    Bytes transmitterMasked = kBindTransmitter;
    // The password starts after the 16-byte header and "abc" with its NUL: 16 + 3 + 1 = 20.
    for (size_t i = 20; i < 23; ++i) {
        transmitterMasked[i] = '*';  // "pw1" at bytes 20-22
    }
    Bytes transceiverMasked = kBindTransceiver;
    // "ESME01" takes bytes 16-21 and its NUL byte 22, so the password starts at 23.
    for (size_t i = 23; i < 31; ++i) {
        transceiverMasked[i] = '*';  // "secret12" at bytes 23-30
    }
    // Both the input and the expected buffer are retagged, so this case differs from the
    // transmitter case only in command_id.
    const Bytes receiver = WithCommandId(kBindTransmitter, 0x00000001);
    const Bytes receiverMasked = WithCommandId(transmitterMasked, 0x00000001);
    // Cut after "sec": no terminator, so the password runs to the end of the buffer.
    const Bytes cutInPassword = Prefix(kBindTransceiver, 26);
    // The 26-byte prefix keeps only "sec" of the password, so the expected buffer has stars at
    // bytes 23-25 and nothing beyond.
    const Bytes cutInPasswordMasked = Prefix(transceiverMasked, 26);
    // Empty password: system_id "abc", then an immediate NUL.
    const Bytes emptyPassword = {0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x02, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 'a',  'b',
                                 'c',  0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00};
    // Empty system_id: the password starts right after the header's NUL at byte 16.
    const Bytes emptySystemId = {0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x09,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                                 0x00, 'p',  'w',  0x00, 0x00, 0x34, 0x00, 0x00};
    // The NUL at byte 16 ends an empty system_id, so "pw" at bytes 17-18 is the password to mask.
    Bytes emptySystemIdMasked = emptySystemId;
    emptySystemIdMasked[17] = '*';
    emptySystemIdMasked[18] = '*';

    // As the expected values show, bind and outbind ids are masked. Other ids, and buffers that
    // end before any password byte, come back byte for byte. An empty password also leaves the
    // buffer unchanged.
    const MaskCase cases[] = {
        {"bind_transmitter", kBindTransmitter, transmitterMasked},
        {"bind_transceiver", kBindTransceiver, transceiverMasked},
        {"bind_receiver", receiver, receiverMasked},
        {"password cut off by the end of the buffer", cutInPassword, cutInPasswordMasked},
        {"buffer ends right after the system_id terminator", Prefix(kBindTransceiver, 23),
         Prefix(kBindTransceiver, 23)},
        {"buffer cut inside system_id: no password yet", Prefix(kBindTransceiver, 19),
         Prefix(kBindTransceiver, 19)},
        {"header only", Prefix(kBindTransceiver, 16), Prefix(kBindTransceiver, 16)},
        {"cut inside the header", Prefix(kBindTransceiver, 7), Prefix(kBindTransceiver, 7)},
        {"empty password", emptyPassword, emptyPassword},
        {"empty system_id", emptySystemId, emptySystemIdMasked},
        {"submit_sm with the same body is not a bind", WithCommandId(kBindTransmitter, 0x04),
         WithCommandId(kBindTransmitter, 0x04)},
        {"bind_transmitter_resp carries no password", WithCommandId(kBindTransmitter, 0x80000002),
         WithCommandId(kBindTransmitter, 0x80000002)},
        {"outbind carries system_id and password", WithCommandId(kBindTransmitter, 0x0B),
         WithCommandId(transmitterMasked, 0x0B)},
        {"empty buffer", {}, {}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares whole buffers, so a stray change outside the password also fails.
        EXPECT_EQ(MaskBindPassword(c.input), c.expected);
    }
}

// 41 bytes give 16 + 16 + 9, hence three lines. The stars are 0x2A, which is printable, so they
// replace the password in both the hex and the text columns.
TEST(MaskBindPasswordTest, MaskedDumpShowsStarsInBothColumns) {
    const std::vector<std::string> lines =
        FormatPacketDumpLines(MaskBindPassword(kBindTransceiver));
    ASSERT_EQ(lines.size(), 3u);
    // Bytes 16-31: "ESME01" NUL "secret12" NUL.
    EXPECT_EQ(lines[1], "45 53 4D 45 30 31 00 2A   2A 2A 2A 2A 2A 2A 2A 00 " +
                            std::string(10, ' ') + "ESME01 ******** " + std::string(2, ' '));
}

// ---- Line layout -----------------------------------------------------------------------------

TEST(SmppLogLineTest, Layout) {
    // Only the time of day is set, because the line shows just HH:MM:SS; the milliseconds are
    // passed separately and padded to three digits.
    std::tm local{};
    local.tm_hour = 1;
    local.tm_min = 2;
    local.tm_sec = 3;
    EXPECT_EQ(FormatSmppLogLine(local, 4, "SendData", "Sent 5 bytes of 10 total"),
              "01:02:03:004 SendData:  Sent 5 bytes of 10 total\r\n");
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    // An empty source and an empty message still keep the space, the ": " separator, its second
    // space and the CRLF.
    EXPECT_EQ(FormatSmppLogLine(local, 999, "", ""), "23:59:59:999 :  \r\n");
}

// The connection id prints as eight uppercase hex digits in parentheses. An empty address leaves
// two spaces between the parts. "--:" plus the function name marks a connection line, while "->"
// and "<-" mark sent and received dumps; the dump source carries no colon of its own.
TEST(SmppLogLineTest, Sources) {
    EXPECT_EQ(ConnectionSource(0x1A2B, "10.1.2.3", "WaitForResponseSMPP"),
              "(00001A2B) 10.1.2.3 --:  WaitForResponseSMPP");
    EXPECT_EQ(ConnectionSource(0xFFFFFFFF, "", "SendData"), "(FFFFFFFF)  --:  SendData");
    EXPECT_EQ(PacketDumpSource(7, "192.168.0.1", PacketDirection::kSent),
              "(00000007) 192.168.0.1 ->");
    EXPECT_EQ(PacketDumpSource(7, "192.168.0.1", PacketDirection::kReceived),
              "(00000007) 192.168.0.1 <-");
}

// ---- The file writer -------------------------------------------------------------------------

// 2026-03-04 05:06:07 UTC and 2026-03-04 23:59:59 UTC in seconds since the epoch.
constexpr std::time_t kMorning = 1772600767;
// One second later is 00:00:00 of the next day in UTC, which the day turn-over test relies on.
constexpr std::time_t kLastSecondOfDay = 1772668799;

// Builds the injected clock value; the milliseconds part shows up as the fourth time field, for
// example 89 as ":089".
std::chrono::system_clock::time_point At(std::time_t seconds, int milliseconds) {
    return std::chrono::system_clock::from_time_t(seconds) +
           std::chrono::milliseconds(milliseconds);
}

// Gives the log an injected directory, echo stream and clock, so each test sets the time and reads
// back both the file and the console copy. TZ is forced to UTC so that the epoch constants map to
// the expected clock times.
class SmppDebugLogFileTest : public ::testing::Test {
protected:
    // tz_ is the first member, so TZ is already UTC here; tzset makes local-time conversion pick
    // it up before the log is built.
    SmppDebugLogFileTest() {
        tzset();
        echo_ = std::tmpfile();
        log_ = std::make_unique<SmppDebugLog>(SmppDebugLog::Options{
            .directory = [this] { return dir_.Path(); },
            .echo = echo_,
            .now = [this] { return now_; },
        });
    }
    // The log is destroyed first so it is done with the echo stream before that stream is closed.
    // After that TZ is restored, and tzset takes the restored value.
    ~SmppDebugLogFileTest() override {
        log_.reset();
        std::fclose(echo_);
        tz_.reset();
        tzset();
    }

    // "<missing>" makes an absent file show up in the comparison instead of matching an expected
    // empty text.
    std::string LogText() const {
        return testing::ReadFile(dir_ / "SMPPDEBUG.LOG").value_or("<missing>");
    }
    std::string BackupText() const {
        return testing::ReadFile(dir_ / "SMPPDEBUG.BAK").value_or("<missing>");
    }
    // Flushes and rewinds, so each call returns everything echoed so far from the start, not just
    // what came after the last read.
    std::string EchoText() const {
        std::fflush(echo_);
        std::rewind(echo_);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, echo_)) > 0) {
            text.append(buffer, n);
        }
        return text;
    }

    // Declared first so it is initialised before the other members and the constructor body, and
    // held by pointer so the destructor can restore TZ before calling tzset.
    std::unique_ptr<testing::ScopedEnv> tz_ = std::make_unique<testing::ScopedEnv>("TZ", "UTC");
    testing::TempDir dir_;
    std::FILE* echo_ = nullptr;
    // The default time is 89 ms past kMorning, which prints as "05:06:07:089" in UTC.
    std::chrono::system_clock::time_point now_ = At(kMorning, 89);
    std::unique_ptr<SmppDebugLog> log_;
};

// Every writer call made while disabled must leave no file and no echo, including LineF and Dump.
TEST_F(SmppDebugLogFileTest, NothingIsWrittenWhileDebugIsOff) {
    log_->Line("SMPPBind", "bind sent");
    log_->ConnectionLine(3, "10.0.0.1", "SendData", "Sent 1 bytes of 2 total");
    log_->LineF("SendData", "Error on send data %u", 104u);
    log_->Dump(3, "10.0.0.1", PacketDirection::kSent, kBindTransmitter);
    EXPECT_FALSE(testing::Exists(dir_ / "SMPPDEBUG.LOG"));
    EXPECT_EQ(EchoText(), "");

    // Only the line between the two SetEnabled calls appears. The echo copy drops the time and
    // uses ": " and "\n", whereas the file line has the time, ":  " and "\r\n".
    log_->SetEnabled(true);
    log_->Line("SMPPBind", "on");
    log_->SetEnabled(false);
    log_->Line("SMPPBind", "off again");
    EXPECT_EQ(LogText(), "05:06:07:089 SMPPBind:  on\r\n");
    EXPECT_EQ(EchoText(), "SMPPBind: on\n");
}

TEST_F(SmppDebugLogFileTest, LinesCarryTimeSourceAndMessage) {
    log_->SetEnabled(true);
    log_->Line("SMPPCheckLinkStatus", "SMPP Debug:  ioctlsocket failed, no data");
    // An hour and 5 ms later, so the next two lines show 06:06:07:005, and the first line keeps
    // the time it was written at.
    now_ = At(kMorning + 3600, 5);
    log_->ConnectionLine(0x2C, "10.9.8.7", "SendData", "Sent 12 bytes of 29 total");
    log_->LineF("SendData", "Error on send data %u", 104u);
    EXPECT_EQ(LogText(),
              "05:06:07:089 SMPPCheckLinkStatus:  SMPP Debug:  ioctlsocket failed, no data\r\n"
              "06:06:07:005 (0000002C) 10.9.8.7 --:  SendData:  Sent 12 bytes of 29 total\r\n"
              "06:06:07:005 SendData:  Error on send data 104\r\n");
    EXPECT_EQ(EchoText(),
              "SMPPCheckLinkStatus: SMPP Debug:  ioctlsocket failed, no data\n"
              "(0000002C) 10.9.8.7 --:  SendData: Sent 12 bytes of 29 total\n"
              "SendData: Error on send data 104\n");
}

// A dump writes a "41 byte packet" heading, then one line per 16 bytes. The password is masked in
// both the file and the echo.
TEST_F(SmppDebugLogFileTest, DumpOfABindMasksThePasswordInFileAndConsole) {
    log_->SetEnabled(true);
    log_->Dump(0x10, "127.0.0.1", PacketDirection::kSent, kBindTransceiver);
    const std::string line1 = "00 00 00 29 00 00 00 09   00 00 00 00 00 00 00 07 " +
                              std::string(10, ' ') + "   )" +
                              std::string(14, ' ');  // byte 3, 0x29, is ')'
    const std::string line2 = "45 53 4D 45 30 31 00 2A   2A 2A 2A 2A 2A 2A 2A 00 " +
                              std::string(10, ' ') + "ESME01 ******** " + std::string(2, ' ');
    // The last 9 bytes: 0x34 shows as '4', while 0x01 and 0x00 show as spaces.
    const std::string line3 =
        "53 4D 50 50 00 34 01 01   00" + std::string(32, ' ') + "SMPP 4   " + std::string(9, ' ');
    EXPECT_EQ(LogText(), "05:06:07:089 (00000010) 127.0.0.1 ->:  41 byte packet\r\n" + line1 +
                             "\r\n" + line2 + "\r\n" + line3 + "\r\n");
    EXPECT_EQ(EchoText(), "(00000010) 127.0.0.1 ->: 41 byte packet\n" + line1 + "\n" + line2 +
                              "\n" + line3 + "\n");
    // Neither the text nor the hex of "secret12" appears anywhere.
    for (const std::string& text : {LogText(), EchoText()}) {
        // Checks the text form of the password; the next line checks its hex form.
        EXPECT_EQ(text.find("secret"), std::string::npos);
        EXPECT_EQ(text.find("73 65 63"), std::string::npos);
    }
}

// A received non-bind is dumped unmasked with "<-". All 16 header bytes are below 0x20, so the
// text part is 16 spaces plus the 2 pad spaces, which with the 10-space gap makes 28.
TEST_F(SmppDebugLogFileTest, DumpOfAReceivedNonBindIsUnchanged) {
    log_->SetEnabled(true);
    // enquire_link, sequence 0x0102: 16 bytes, header only.
    const Bytes enquireLink = {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x15,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02};
    log_->Dump(0xABCDEF01, "10.0.0.2", PacketDirection::kReceived, enquireLink);
    EXPECT_EQ(LogText(),
              "05:06:07:089 (ABCDEF01) 10.0.0.2 <-:  16 byte packet\r\n"
              "00 00 00 10 00 00 00 15   00 00 00 00 00 00 01 02 " +
                  std::string(28, ' ') + "\r\n");
}

TEST_F(SmppDebugLogFileTest, AFileOfTodayIsAppendedTo) {
    testing::WriteFile(dir_ / "SMPPDEBUG.LOG", "earlier line\r\n");
    // The clock is set to the file's own creation second, so the writer sees a log of the same day
    // and appends to it.
    const auto created = platform::FileCreationTime(dir_ / "SMPPDEBUG.LOG");
    ASSERT_TRUE(created.has_value());
    now_ = At(static_cast<std::time_t>(*created), 0);  // the day the file was made
    log_->SetEnabled(true);
    log_->Line("SMPPConnect", "connected");
    // The earlier content stays at the start, so the file was opened for append and not truncated.
    EXPECT_EQ(LogText().substr(0, 14), "earlier line\r\n");
    EXPECT_NE(LogText().find("SMPPConnect:  connected\r\n"), std::string::npos);
    EXPECT_FALSE(testing::Exists(dir_ / "SMPPDEBUG.BAK"));
}

// The file was made on a different day from the injected clock's, so the first write moves it to
// SMPPDEBUG.BAK, replacing the older backup, and starts a new log.
TEST_F(SmppDebugLogFileTest, AFileOfAnotherDayMovesToTheBackup) {
    testing::WriteFile(dir_ / "SMPPDEBUG.BAK", "older backup\r\n");
    testing::WriteFile(dir_ / "SMPPDEBUG.LOG", "line of another day\r\n");
    // The clock says 2026-03-04; the file was made today (the real today), not that day.
    log_->SetEnabled(true);
    log_->Line("SMPPConnect", "connected");
    EXPECT_EQ(BackupText(), "line of another day\r\n");
    EXPECT_EQ(LogText(), "05:06:07:089 SMPPConnect:  connected\r\n");
}

// The turn-over happens on the first write of the new day, here a Dump. The previous day's lines
// go to the backup, and both later writes land in the new log.
TEST_F(SmppDebugLogFileTest, TheFirstLineOfANewDayTurnsTheLogOver) {
    log_->SetEnabled(true);
    now_ = At(kLastSecondOfDay, 900);
    log_->Line("WaitForResponseSMPP", "before midnight");
    now_ = At(kLastSecondOfDay + 1, 100);
    log_->Dump(1, "10.0.0.3", PacketDirection::kReceived, Bytes{'Z'});
    log_->Line("WaitForResponseSMPP", "after midnight");
    EXPECT_EQ(BackupText(), "23:59:59:900 WaitForResponseSMPP:  before midnight\r\n");
    EXPECT_EQ(LogText(),
              "00:00:00:100 (00000001) 10.0.0.3 <-:  1 byte packet\r\n"
              "5A" +
                  std::string(58, ' ') + "Z" + std::string(17, ' ') +
                  "\r\n"
                  "00:00:00:100 WaitForResponseSMPP:  after midnight\r\n");
}

// Drives the process-wide log. The call returns the value it was given; the nonzero 5 enables the
// log and 0 disables it.
TEST(SmppDebugModeTest, SetSmppDebugModeSwitchesTheLibraryLogAndReturnsTheFlag) {
    EXPECT_EQ(SetSmppDebugMode(5), 5);
    EXPECT_TRUE(ProcessSmppDebugLog().Enabled());
    EXPECT_EQ(SetSmppDebugMode(0), 0);
    EXPECT_FALSE(ProcessSmppDebugLog().Enabled());
}

}  // namespace
}  // namespace msgrelay::smpp
