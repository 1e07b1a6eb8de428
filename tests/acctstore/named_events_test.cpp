// Named events: a registry of reference-counted auto-reset events inside the process.
#include <gtest/gtest.h>

#include <thread>

#include "acctstore/acctstore.h"

namespace {

TEST(NamedEventsTest, SetWaitAndAutoReset) {
    InterfaceEvent* event = CreateEventForInterface("SmppReceiveAsync", "Route1");
    ASSERT_NE(event, nullptr);
    // A new event starts unset; a timeout of 0 only polls and returns 0 when nothing was set.
    EXPECT_EQ(WaitForInterfaceEvent(event, 0), 0);
    EXPECT_EQ(SetEventForInterface("SmppReceiveAsync", "Route1"), 1);
    EXPECT_EQ(WaitForInterfaceEvent(event, 0), 1) << "a set before the wait is kept";
    EXPECT_EQ(WaitForInterfaceEvent(event, 20), 0) << "and consumed by that wait";
    // A null event returns 0 at once instead of waiting.
    EXPECT_EQ(WaitForInterfaceEvent(nullptr, 0), 0);
    CloseEventForInterface(event);
}

TEST(NamedEventsTest, SetWakesAWaiter) {
    InterfaceEvent* event = CreateEventForInterface("SmppSubmitAsync", "0000002A");
    ASSERT_NE(event, nullptr);
    int woken = -1;
    // The set may land before or after the thread starts waiting; either way the wait returns 1,
    // because a set made before the wait is kept, and 10000 ms bounds a test that would otherwise
    // hang.
    std::thread waiter([&] { woken = WaitForInterfaceEvent(event, 10000); });
    EXPECT_EQ(SetEventForInterface("SmppSubmitAsync", "0000002A"), 1);
    waiter.join();
    EXPECT_EQ(woken, 1);
    CloseEventForInterface(event);
}

// The event name is the kind and instance pair, so "a"+"bc" and "ab"+"c", which concatenate to the
// same text, stay two separate events.
TEST(NamedEventsTest, NamesAreKindAndInstance) {
    // Open does not create an event, and Set on a name no one created reports 0.
    EXPECT_EQ(OpenEventForInterface("Kind", "Missing"), nullptr);
    EXPECT_EQ(SetEventForInterface("Kind", "Missing"), 0);

    InterfaceEvent* ab = CreateEventForInterface("a", "bc");
    InterfaceEvent* abOther = CreateEventForInterface("ab", "c");
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(abOther, nullptr);
    EXPECT_NE(ab, abOther);
    EXPECT_EQ(SetEventForInterface("a", "bc"), 1);
    EXPECT_EQ(WaitForInterfaceEvent(abOther, 0), 0);
    EXPECT_EQ(WaitForInterfaceEvent(ab, 0), 1);
    CloseEventForInterface(ab);
    CloseEventForInterface(abOther);
}

// Every Create and Open takes a reference; the name exists until the last one is closed.
TEST(NamedEventsTest, LastCloseRemovesTheName) {
    InterfaceEvent* created = CreateEventForInterface("K", "I");
    InterfaceEvent* opened = OpenEventForInterface("K", "I");
    InterfaceEvent* createdAgain = CreateEventForInterface("K", "I");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(opened, created);
    EXPECT_EQ(createdAgain, created);

    // Two of the three references are gone, yet the name still resolves and the set reaches the
    // remaining handle.
    CloseEventForInterface(created);
    CloseEventForInterface(opened);
    EXPECT_EQ(SetEventForInterface("K", "I"), 1);
    EXPECT_EQ(WaitForInterfaceEvent(createdAgain, 0), 1);
    CloseEventForInterface(createdAgain);

    EXPECT_EQ(OpenEventForInterface("K", "I"), nullptr);
    EXPECT_EQ(SetEventForInterface("K", "I"), 0);
}

}  // namespace
