// The route cache: what is stored for a message, how route threads read it (whole ids, the
// route's own restrictions), and removal and reset.
#include "routing/route_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/gateway_home.h"
#include "routing/route_lists.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

constexpr const char* kRoutes =
    "Modem1=SMPP - h:2775\nModem2=SMPP - h:27\nModem3=SMPP - backup:1\n"
    "[SMPP - h:2775]\nRouteName=Main\nRoute1=+44*\n"
    "[SMPP - h:27]\nRouteName=Short\nRoute1=+33*\nAllowedUserOnly=Yes\nAllowedUser1=alice\n"
    "[SMPP - backup:1]\nBackupForRoute=Main\nRoutePrefOnly=Yes\n";

class RouteCacheTest : public ::testing::Test {
protected:
    void SetUp() override { Configure(""); }
    void TearDown() override {
        RouteCacheReset();
        home_.SetIni("");
        LoadPreferredRouteList();
        LoadPreferredSenderList();
        ReopenDebugLogForTesting();
    }
    void Configure(const std::string& gatewayKeys) {
        home_.SetIni("[SMSGW]\nDebug=Yes\n" + gatewayKeys + kRoutes);
        LoadPreferredRouteList();
        LoadPreferredSenderList();
        RouteCacheReset();
        ReopenDebugLogForTesting();
        unlink((home_ / "SMSDEBUG.LOG").c_str());
    }
    std::string Log() { return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }
    std::string Stored(const std::string& key) {
        const auto entry = ProcessRouteCache().Find(key);
        return entry ? entry->value : "<none>";
    }
    // The answer of route `id` (with its RouteName) and whether it came from the cache.
    std::pair<bool, int> Ask(const std::string& file, const char* id, const char* name,
                             const char* primaryId = "", const char* primaryName = "") {
        int cached = -1;
        const bool yes = RouteCacheLookup(file, name, id, primaryId, primaryName, &cached);
        return {yes, cached};
    }

    GatewayHome home_;
};

TEST_F(RouteCacheTest, ListEntriesMatchWholeIdsOnly) {
    ASSERT_TRUE(
        MessageRoutesAdd(QueueDirectory() + "A0000001.req", "", "bob", "", "+4412", false, ""));
    EXPECT_EQ(Stored("A0000001.req"), "SMPP - h:2775");
    // "SMPP - h:27" is a prefix of the cached id, and "Short" occurs in no id: no.
    EXPECT_EQ(Ask("A0000001.req", "SMPP - h:27", "Short"), std::make_pair(false, 0));
    EXPECT_EQ(Ask("A0000001.req", "SMPP - h:2775", "Main"), std::make_pair(true, 1));
    EXPECT_EQ(Ask("a0000001.REQ", "smpp - H:2775", ""), std::make_pair(true, 1));
    // The backup route is asked with its primary's names.
    EXPECT_EQ(Ask("A0000001.req", "SMPP - backup:1", "", "SMPP - h:2775", "Main"),
              std::make_pair(true, 1));
    // No entry: the thread makes the full check.
    EXPECT_EQ(Ask("A0000002.req", "SMPP - h:27", "Short"), std::make_pair(true, 0));

    const std::string log = Log();
    EXPECT_NE(log.find("MessageRoutesAdd:  A0000001.req\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MessageRoutesAdd:  SMPP - h:2775\r\n"), std::string::npos) << log;
}

TEST_F(RouteCacheTest, TiesAreStoredTabJoinedAndNoCandidateStoresNothing) {
    home_.SetIni(std::string("[SMSGW]\nModem1=SMPP - x:1\nModem2=SMPP - y:1\n") +
                 "[SMPP - x:1]\nRoute1=+1*\nRoutePrefOnly=Yes\n"
                 "[SMPP - y:1]\nRoute1=+1*\nRoutePrefOnly=Yes\n");
    LoadPreferredRouteList();
    ASSERT_TRUE(MessageRoutesAdd("B.req", "", "", "", "+155", false, ""));
    EXPECT_EQ(Stored("B.req"), "SMPP - x:1\tSMPP - y:1");
    // No route would take the message: nothing is stored, and every thread checks in full.
    EXPECT_FALSE(MessageRoutesAdd("B2.req", "", "", "", "+255", false, ""));
    EXPECT_EQ(Stored("B2.req"), "<none>");
    EXPECT_TRUE(Ask("B.req", "SMPP - y:1", "").first);
    EXPECT_FALSE(Ask("B.req", "SMPP - x", "").first);
}

TEST_F(RouteCacheTest, AHitStillHonoursTheRoutesOwnRestrictions) {
    // Cached for alice, who may use "Short"; the route's user list then changes.
    ASSERT_TRUE(MessageRoutesAdd("C.req", "", "alice", "", "+3312", false, ""));
    EXPECT_EQ(Ask("C.req", "SMPP - h:27", "Short"), std::make_pair(true, 1));
    std::string edited = kRoutes;
    edited.replace(edited.find("AllowedUser1=alice"), 18, "AllowedUser1=carol");
    home_.SetIni("[SMSGW]\n" + edited);
    // The entry still names the route, but the full check must decide.
    EXPECT_EQ(Ask("C.req", "SMPP - h:27", "Short"), std::make_pair(true, 0));

    // An explicit route is no way around AllowedUserOnly either.
    ASSERT_TRUE(MessageRoutesAdd("D.req", "Short", "bob", "", "+4412", false, ""));
    EXPECT_EQ(Stored("D.req"), "*=Short");
    EXPECT_EQ(Ask("D.req", "SMPP - h:27", "Short"), std::make_pair(true, 0));
    EXPECT_EQ(Ask("D.req", "SMPP - h:2775", "Main"), std::make_pair(false, 0));
}

TEST_F(RouteCacheTest, ExplicitRoutesAndWhatIsNotStored) {
    const std::string q = QueueDirectory();
    ASSERT_TRUE(MessageRoutesAdd(q + "E.req", "SMPP - h:2775", "bob", "", "+1", false, ""));
    EXPECT_EQ(Stored("E.req"), "*=SMPP - h:2775");
    EXPECT_EQ(Ask("E.req", "SMPP - h:2775", "Main"), std::make_pair(true, 1));
    EXPECT_EQ(Ask("E.req", "SMPP - h:27", "Short"), std::make_pair(false, 0));

    // A file in its route's own queue directory, a local user, the invalid marker: nothing.
    EXPECT_FALSE(MessageRoutesAdd(q + "RT_-_SMPP - h-2775_-_bob/F.req", "SMPP - h:2775", "bob", "",
                                  "+1", false, ""));
    EXPECT_FALSE(MessageRoutesAdd(q + "G.req", "localuser:bob", "", "", "+1", false, ""));
    EXPECT_FALSE(MessageRoutesAdd(q + "H.req", "~~invalid~~", "", "", "+1", false, ""));
    EXPECT_EQ(ProcessRouteCache().Size(), 1u);

    // Without route queues the explicit route is cached wherever the file sits.
    Configure("UseRouteQueues=No\n");
    ASSERT_TRUE(MessageRoutesAdd(q + "RT_-_SMPP - h-2775_-_bob/F.req", "SMPP - h:2775", "bob", "",
                                 "+1", false, ""));
    EXPECT_EQ(Stored("RT_-_SMPP - h-2775_-_bob/F.req"), "*=SMPP - h:2775");
}

TEST_F(RouteCacheTest, EntriesAreInsertedOnlyWhenAbsent) {
    ASSERT_TRUE(MessageRoutesAdd("J.req", "Main", "", "", "+1", false, ""));
    SmsMessage message;
    message.recipient = "+3312";
    message.submitUser = "alice";
    EXPECT_FALSE(MessageRoutesAdd("J.req", message));
    EXPECT_EQ(Stored("J.req"), "*=Main");

    // From a route thread: the candidates, or the explicit route.
    ASSERT_TRUE(MessageRoutesAdd("K.req", message));
    EXPECT_EQ(Stored("K.req"), "SMPP - h:27");
    message.smscRoute = "Short";
    ASSERT_TRUE(MessageRoutesAdd("L.req", message));
    EXPECT_EQ(Stored("L.req"), "*=Short");
    message.smscRoute = "~~invalid~~";
    EXPECT_FALSE(MessageRoutesAdd("M.req", message));
}

TEST_F(RouteCacheTest, RemoveStripsTheQueueDirectoryAndResetEmptiesAll) {
    ASSERT_TRUE(MessageRoutesAdd("sub/N.req", "Main", "", "", "+1", false, ""));
    ASSERT_TRUE(MessageRoutesAdd("O.req", "Main", "", "", "+1", false, ""));
    RouteCacheRemove(QueueDirectory() + "sub/N.req");
    EXPECT_EQ(Stored("sub/N.req"), "<none>");
    EXPECT_EQ(Stored("O.req"), "*=Main");

    RouteCacheReset();
    EXPECT_EQ(ProcessRouteCache().Size(), 0u);
    const std::string log = Log();
    const size_t first = log.find("RoutingDbReset\r\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("RoutingDbReset2\r\n", first), std::string::npos) << log;
}

TEST_F(RouteCacheTest, SettingsSwitchTheCacheOff) {
    Configure("UseRouteCacheOnSubmit=No\n");
    EXPECT_FALSE(MessageRoutesAdd("P.req", "Main", "", "", "+1", false, ""));
    SmsMessage message;
    message.smscRoute = "Main";
    ASSERT_TRUE(MessageRoutesAdd("P.req", message));  // the route threads still fill it

    Configure("UseRouteCache=No\n");
    EXPECT_FALSE(MessageRoutesAdd("Q.req", "Main", "", "", "+1", false, ""));
    EXPECT_FALSE(MessageRoutesAdd("Q.req", message));
    ProcessRouteCache().InsertIfAbsent("R.req", {"*=Main", "", false});
    EXPECT_EQ(Ask("R.req", "SMPP - h:27", "Short"), std::make_pair(true, 0));
}

}  // namespace
}  // namespace msgrelay
