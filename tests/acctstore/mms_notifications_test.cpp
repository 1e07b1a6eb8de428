// MMS notifications already seen, per modem.
#include <gtest/gtest.h>

#include "acctstore/acctstore.h"
#include "acctstore_fixture.h"

namespace msgrelay::testing {
namespace {

class MmsNotificationsTest : public AcctstoreTest {
protected:
    std::string PrivateDir() const { return home_ / "private/"; }

private:
    // Points MSGRELAY_PRIVATE_DIR at the same directory PrivateDir() returns, so the file checks
    // below look where the store writes its database.
    ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", home_ / "private/"};
};

TEST_F(MmsNotificationsTest, SeenPerModem) {
    const char* location = "http://mmsc.example/m/1";
    EXPECT_EQ(MMSNotificationExist("Modem1", location), 0);
    EXPECT_FALSE(Exists(PrivateDir() + "MMSNOTIFY.DB")) << "a check creates nothing";

    // The first add records the location and creates the database file that the check above found
    // absent.
    ASSERT_EQ(MMSNotificationAdd("Modem1", location), 1);
    EXPECT_EQ(MMSNotificationExist("Modem1", location), 1);
    // Modem names match regardless of case, while the location must match exactly, case included.
    EXPECT_EQ(MMSNotificationExist("MODEM1", location), 1);
    EXPECT_EQ(MMSNotificationExist("Modem2", location), 0);
    EXPECT_EQ(MMSNotificationExist("Modem1", "http://mmsc.example/m/2"), 0);
    EXPECT_EQ(MMSNotificationExist("Modem1", "HTTP://MMSC.EXAMPLE/M/1"), 0);

    // Notifications over IP come without a modem name.
    ASSERT_EQ(MMSNotificationAdd(nullptr, "loc-ip"), 1);
    EXPECT_EQ(MMSNotificationExist("", "loc-ip"), 1);
    EXPECT_EQ(MMSNotificationExist("Modem1", "loc-ip"), 0);

    // An empty location is refused with 0; by now the file exists, with owner-only permissions.
    EXPECT_EQ(MMSNotificationAdd("Modem1", ""), 0);
    EXPECT_EQ(FileMode(PrivateDir() + "MMSNOTIFY.DB"), 0600);
}

}  // namespace
}  // namespace msgrelay::testing
