// MMS local/remote ids, long-message (SAR) ids and e-mail tracking: pairs found from the side
// the caller knows, replaced when recorded again, kept for the retention period only.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dbbridge_fixture.h"

namespace msgrelay::testing {
namespace {

using TrackingTest = DbBridgeTest;

// Seconds per day, used to move a row's `created` time back by whole days.
constexpr int64_t kDay = 86400;

std::string Get(int (*get)(const char*, char*, unsigned), const char* key) {
    char out[DBBRIDGE_ID_SIZE] = "junk";
    if (get(key, out, sizeof out) == 0) {
        EXPECT_STREQ(out, "") << "a miss leaves an empty buffer";
        return "<none>";
    }
    return out;
}

// Unlike Get, this does not check the buffer on a miss.
std::string SarId(const char* sender, unsigned reference) {
    char out[DBBRIDGE_ID_SIZE] = "junk";
    return sqlSARIDGet(sender, reference, out, sizeof out) != 0 ? out : "<none>";
}

TEST_F(TrackingTest, MmsIdsAreFoundFromEitherSide) {
    // LocalIDAdd takes (local, remote) and RemoteIDAdd takes (remote, local). Either way one pair
    // is stored, readable from both sides.
    ASSERT_EQ(sqlMMSLocalIDAdd("GW-0001", "mmsc-aa"), 1);
    ASSERT_EQ(sqlMMSRemoteIDAdd("mmsc-bb", "GW-0002"), 1);

    EXPECT_EQ(Get(sqlMMSLocalIDGet, "GW-0001"), "mmsc-aa");
    EXPECT_EQ(Get(sqlMMSRemoteIDGet, "mmsc-aa"), "GW-0001");
    EXPECT_EQ(Get(sqlMMSLocalIDGet, "GW-0002"), "mmsc-bb");
    EXPECT_EQ(Get(sqlMMSRemoteIDGet, "mmsc-bb"), "GW-0002");

    // Each getter searches only its own column. A value known only on the other side misses.
    EXPECT_EQ(Get(sqlMMSLocalIDGet, "mmsc-aa"), "<none>") << "sides are not mixed";
    EXPECT_EQ(Get(sqlMMSRemoteIDGet, "GW-0001"), "<none>");
    EXPECT_EQ(Get(sqlMMSLocalIDGet, "gw-0001"), "<none>") << "ids compare exactly";
}

TEST_F(TrackingTest, RecordingAPairAgainReplacesTheOldPartner) {
    ASSERT_EQ(sqlMMSLocalIDAdd("GW-0001", "mmsc-aa"), 1);
    // Re-adding a local id moves it to the new partner. The old remote id no longer leads back.
    ASSERT_EQ(sqlMMSLocalIDAdd("GW-0001", "mmsc-zz"), 1);  // resubmitted
    EXPECT_EQ(Get(sqlMMSLocalIDGet, "GW-0001"), "mmsc-zz");
    EXPECT_EQ(Get(sqlMMSRemoteIDGet, "mmsc-aa"), "<none>");

    // Replacement works from the remote side too. Pairing mmsc-zz with GW-0009 drops the GW-0001
    // pair.
    ASSERT_EQ(sqlMMSRemoteIDAdd("mmsc-zz", "GW-0009"), 1);
    EXPECT_EQ(Get(sqlMMSRemoteIDGet, "mmsc-zz"), "GW-0009");
    EXPECT_EQ(Get(sqlMMSLocalIDGet, "GW-0001"), "<none>");
}

TEST_F(TrackingTest, IdsThatCannotBeStoredOrReturnedAreRefused) {
    // An id of DBBRIDGE_ID_SIZE - 1 characters fits with its terminator. One more character does
    // not.
    const std::string longest(DBBRIDGE_ID_SIZE - 1, 'L');
    const std::string tooLong(DBBRIDGE_ID_SIZE, 'L');
    EXPECT_EQ(sqlMMSLocalIDAdd(tooLong.c_str(), "r"), 0);
    EXPECT_EQ(sqlMMSLocalIDAdd("", "r"), 0);
    // A missing partner, an empty id and an id holding CR LF are refused like an overlong one.
    EXPECT_EQ(sqlMMSLocalIDAdd("l", nullptr), 0);
    EXPECT_EQ(sqlMMSLocalIDAdd("l\r\nX-Header: 1", "r"), 0);
    ASSERT_EQ(sqlMMSLocalIDAdd(longest.c_str(), "short"), 1);
    EXPECT_EQ(Get(sqlMMSRemoteIDGet, "short"), longest);

    // A buffer one byte too small is not overrun and gets "".
    char small[DBBRIDGE_ID_SIZE + 8];
    // '#' marks every byte, so any write beyond the size given shows.
    std::memset(small, '#', sizeof small);
    // The stored id needs DBBRIDGE_ID_SIZE bytes, but one fewer is offered. The call fails, writes
    // only the empty string, and leaves the byte at the edge untouched.
    EXPECT_EQ(sqlMMSRemoteIDGet("short", small, DBBRIDGE_ID_SIZE - 1), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[DBBRIDGE_ID_SIZE - 1], '#');
    EXPECT_EQ(sqlMMSRemoteIDGet("short", nullptr, 0), 0);
}

TEST_F(TrackingTest, SarIdsAreKeyedBySenderAndReference) {
    // SAR ids are keyed by the pair (sender, reference). The same reference under another sender
    // is separate, and senders must match exactly, "+" included.
    ASSERT_EQ(sqlSARIDAdd("+4479", 42, "LONG-1"), 1);
    ASSERT_EQ(sqlSARIDAdd("+4479", 43, "LONG-2"), 1);
    ASSERT_EQ(sqlSARIDAdd("+4480", 42, "LONG-3"), 1);
    EXPECT_EQ(SarId("+4479", 42), "LONG-1");
    EXPECT_EQ(SarId("+4479", 43), "LONG-2");
    EXPECT_EQ(SarId("+4480", 42), "LONG-3");
    EXPECT_EQ(SarId("+4479", 44), "<none>");
    EXPECT_EQ(SarId("4479", 42), "<none>");

    // The reference comes round again: the new first segment starts a new message.
    ASSERT_EQ(sqlSARIDAdd("+4479", 42, "LONG-4"), 1);
    EXPECT_EQ(SarId("+4479", 42), "LONG-4");
    EXPECT_EQ(SarId("+4479", 43), "LONG-2");
}

TEST_F(TrackingTest, EmailTrackKeepsTextVerbatim) {
    // Quotes and SQL text must come back byte for byte, not be interpreted.
    const std::string route = "O'Hara <ohara@example.org>; DROP TABLE email_track; --";
    ASSERT_EQ(sqlSMSEMailTrackAdd("GW-7", route.c_str()), 1);
    ASSERT_EQ(sqlSMSEMailTrackAdd("GW-8", "first@example.org"), 1);
    // A second add for the same message id replaces the first address.
    ASSERT_EQ(sqlSMSEMailTrackAdd("GW-8", "second@example.org"), 1);

    char out[DBBRIDGE_TRACK_TEXT_SIZE] = {};
    ASSERT_EQ(sqlSMSEMailTrackGet("GW-7", out, sizeof out), 1);
    EXPECT_EQ(out, route);
    ASSERT_EQ(sqlSMSEMailTrackGet("GW-8", out, sizeof out), 1);
    EXPECT_STREQ(out, "second@example.org");
    EXPECT_EQ(sqlSMSEMailTrackGet("GW-9", out, sizeof out), 0);
    // A route with CR LF, which could add a mail header, is refused.
    EXPECT_EQ(sqlSMSEMailTrackAdd("GW-9", "a@example.org\r\nBcc: b@example.org"), 0);
}

TEST_F(TrackingTest, EntriesPastTheRetentionPeriodAreDropped) {
    struct Case {
        const char* retainSetting;  // [SMSGW] SMPPDataRetainDays
        int64_t ageDays;
        bool kept;
    };
    // Empty, 0, 30 and 5 are written as the setting in turn. With no value, 14-day-old rows are
    // kept and 16-day-old rows are dropped.
    const Case cases[] = {
        {"", 14, true}, {"", 16, false}, {"0", 16, false}, {"30", 16, true}, {"5", 6, false},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string("retain '") + c.retainSetting + "', age " + std::to_string(c.ageDays);
        // The settings file is rewritten before the adds in each case.
        WriteFile(Home("SMSGW.INI"),
                  std::string("[SMSGW]\r\nSMPPDataRetainDays=") + c.retainSetting + "\r\n");
        // The same keys are reused in every case, so each add replaces the row aged by the case
        // before.
        ASSERT_EQ(sqlSARIDAdd("+4479", 1, "LONG-OLD"), 1);
        ASSERT_EQ(sqlMMSLocalIDAdd("GW-OLD", "mmsc-old"), 1);
        sqlSMSCMessageIdCloseAll();
        // The rows are moved back by ageDays * 86400 seconds, so 16 days is 1382400.
        RunSql(
            Home("SMPPData/SMSTRACK.DB"),
            ("UPDATE sar_ids SET created = created - " + std::to_string(c.ageDays * kDay)).c_str());
        RunSql(
            Home("SMPPData/MMSIDS.DB"),
            ("UPDATE mms_ids SET created = created - " + std::to_string(c.ageDays * kDay)).c_str());

        // No clean-up is called. Expired rows must already be missing at look-up.
        EXPECT_EQ(SarId("+4479", 1), c.kept ? "LONG-OLD" : "<none>") << label;
        EXPECT_EQ(Get(sqlMMSLocalIDGet, "GW-OLD"), c.kept ? "mmsc-old" : "<none>") << label;
        // The databases are closed again before the next case changes the settings and the files.
        sqlSMSCMessageIdCloseAll();
    }
}

TEST_F(TrackingTest, DatabasesLiveInTheTrackingDirectoryWithGroupReadMode) {
    ASSERT_EQ(sqlSARIDAdd("+4479", 1, "LONG-1"), 1);
    ASSERT_EQ(sqlMMSLocalIDAdd("GW-1", "mmsc-1"), 1);
    // The database files and the write-ahead log are group-readable. The directory is
    // group-searchable but not writable.
    EXPECT_EQ(FileMode(Home("SMPPData/SMSTRACK.DB")), 0640);
    EXPECT_EQ(FileMode(Home("SMPPData/MMSIDS.DB")), 0640);
    EXPECT_EQ(FileMode(Home("SMPPData/MMSIDS.DB-wal")), 0640);
    EXPECT_EQ(FileMode(Home("SMPPData")), 0750);

    TempDir moved;
    // Moving the tracking directory opens new databases there. Rows in the old directory are not
    // carried over.
    WriteFile(Home("SMSGW.INI"), "[SMSGW]\r\nMessageIDTrackingDir=" + moved.Path() + "ids\r\n");
    ASSERT_EQ(sqlMMSLocalIDAdd("GW-2", "mmsc-2"), 1);
    EXPECT_EQ(FileMode(moved / "ids/MMSIDS.DB"), 0640);
    EXPECT_EQ(Get(sqlMMSLocalIDGet, "GW-1"), "<none>") << "the old directory is left behind";
    EXPECT_EQ(Get(sqlMMSLocalIDGet, "GW-2"), "mmsc-2");
}

TEST_F(TrackingTest, ConcurrentAddsAreAllKept) {
    // Four threads each add 50 SAR ids under a sender of their own, "+440" to "+443", with
    // references 0 to 49: 200 rows in all.
    constexpr unsigned kThreads = 4;
    constexpr unsigned kPerThread = 50;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (unsigned i = 0; i < kPerThread; ++i) {
                const std::string id = "LONG-" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_EQ(sqlSARIDAdd(("+44" + std::to_string(t)).c_str(), i, id.c_str()), 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Every one of the 200 ids must read back, so no concurrent add was lost or overwritten.
    for (unsigned t = 0; t < kThreads; ++t) {
        for (unsigned i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(SarId(("+44" + std::to_string(t)).c_str(), i),
                      "LONG-" + std::to_string(t) + "-" + std::to_string(i));
        }
    }
}

}  // namespace
}  // namespace msgrelay::testing
