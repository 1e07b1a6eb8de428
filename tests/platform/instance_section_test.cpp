// The shared section: single-instance guard, stop byte, and recovery after a crashed holder.
#include "platform/instance_section.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "child_process_helpers.h"
#include "support/test_support.h"

namespace msgrelay::platform {
namespace {

using msgrelay::testing::Exists;
using msgrelay::testing::FileMode;
using msgrelay::testing::ForkChild;
using msgrelay::testing::KillChild;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::SignalPipe;
using msgrelay::testing::WaitToBeKilled;

using Result = InstanceSection::OpenResult;

// A section name of its own for each test, so runs side by side never meet.
std::string UniqueSectionName() {
    // The process id keeps test binaries running side by side apart, and the counter keeps tests
    // within one run apart; for example, pid 4242 gives "msgrelay-test-4242-1", then
    // "msgrelay-test-4242-2".
    static int counter = 0;
    return "msgrelay-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Where Linux shows POSIX shared-memory objects.
std::string ObjectPath(const std::string& name) {
    // shm_open takes the name with a leading slash, while /dev/shm lists the object under the bare
    // name, so this path omits the slash.
    return "/dev/shm/" + name;
}

// A second, independent mapping of the section, as another process would see it.
class RawMapping {
public:
    explicit RawMapping(const std::string& name) {
        // There is no O_CREAT here, so only an existing section is mapped; if the section is gone
        // the descriptor is invalid and Bytes() stays null. The mode argument is unused without
        // O_CREAT.
        UniqueFd fd(shm_open(("/" + name).c_str(), O_RDWR | O_CLOEXEC, 0));
        if (fd.Valid()) {
            void* memory = mmap(nullptr, kInstanceSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                                fd.Get(), 0);
            // MAP_FAILED is turned into nullptr so callers test a single sentinel. The mapping
            // outlives the descriptor, which UniqueFd closes when the constructor ends.
            memory_ = memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
        }
    }
    // Only a mapping that succeeded is unmapped, always with the same size it was mapped with.
    ~RawMapping() {
        if (memory_ != nullptr) {
            munmap(memory_, kInstanceSectionSize);
        }
    }
    uint8_t* Bytes() const { return memory_; }

private:
    uint8_t* memory_ = nullptr;
};

TEST(InstanceSection, SecondOpenIsRefusedAndLeavesTheFirstUntouched) {
    const std::string name = UniqueSectionName();
    InstanceSection first;
    int error = -1;
    // On success Open reports error 0 and creates the object readable and writable by its owner
    // only (0600).
    ASSERT_EQ(first.Open(name, &error), Result::kOk);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(FileMode(ObjectPath(name)), 0600);
    // A non-zero stop byte lets the test show that the refused open below neither resets nor maps
    // the holder's section.
    first.SetStopByte(7);

    InstanceSection second;
    EXPECT_EQ(second.Open(name, &error), Result::kAlreadyActive);
    EXPECT_EQ(error, EWOULDBLOCK);
    EXPECT_EQ(first.StopByte(), 7);
    EXPECT_EQ(second.StopByte(), 0);  // nothing mapped
    EXPECT_TRUE(Exists(ObjectPath(name)));

    // Closing the holder removes the object from /dev/shm, and the previously refused instance can
    // then open it as a fresh, zeroed section.
    first.Close();
    EXPECT_FALSE(Exists(ObjectPath(name)));
    ASSERT_EQ(second.Open(name, &error), Result::kOk);
    EXPECT_EQ(second.StopByte(), 0);
    second.Close();
    EXPECT_FALSE(Exists(ObjectPath(name)));
}

TEST(InstanceSection, StopByteIsSharedWithOtherMappings) {
    const std::string name = UniqueSectionName();
    InstanceSection section;
    ASSERT_EQ(section.Open(name, nullptr), Result::kOk);
    RawMapping other(name);
    ASSERT_NE(other.Bytes(), nullptr);

    EXPECT_EQ(section.StopByte(), 0);
    // Byte 0 of the mapping is the stop byte, so a write through an unrelated mapping is what the
    // holder reads back.
    other.Bytes()[0] = 1;  // a stop request from outside
    EXPECT_EQ(section.StopByte(), 1);
    section.SetStopByte(0);
    EXPECT_EQ(other.Bytes()[0], 0);
    section.SetStopByte(0xFF);
    EXPECT_EQ(other.Bytes()[0], 0xFF);
}

// A section left behind (by a crash, or created short by something else) is taken over, grown
// to its full size and zeroed; only the new holder's process id is written.
TEST(InstanceSection, LeftoverSectionIsGrownAndZeroed) {
    // Size 0 checks that an empty leftover is grown to kInstanceSectionSize; full size filled with
    // 0xAB checks that stale contents are zeroed.
    for (const off_t leftoverSize : {off_t{0}, off_t{kInstanceSectionSize}}) {
        SCOPED_TRACE(leftoverSize);
        const std::string name = UniqueSectionName();
        {
            // The leftover is made outside InstanceSection, and its descriptor closes at the end
            // of this block, before Open runs.
            UniqueFd fd(shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(fd.Valid());
            ASSERT_EQ(ftruncate(fd.Get(), leftoverSize), 0);
            if (leftoverSize > 0) {
                // Only a non-empty leftover is filled, because a zero-length object has no bytes
                // to write.
                RawMapping stale(name);
                ASSERT_NE(stale.Bytes(), nullptr);
                std::memset(stale.Bytes(), 0xAB, kInstanceSectionSize);
            }
        }
        InstanceSection section;
        ASSERT_EQ(section.Open(name, nullptr), Result::kOk);
        RawMapping view(name);
        ASSERT_NE(view.Bytes(), nullptr);
        // The expected image is all zeros except the four bytes at kInstanceOwnerPidOffset, which
        // hold this process's id in host byte order.
        uint8_t expected[kInstanceSectionSize] = {};
        const uint32_t pid = static_cast<uint32_t>(getpid());
        std::memcpy(expected + kInstanceOwnerPidOffset, &pid, sizeof pid);
        EXPECT_EQ(std::memcmp(view.Bytes(), expected, kInstanceSectionSize), 0);
    }
}

TEST(InstanceSection, GuardOfAKilledHolderIsReleased) {
    const std::string name = UniqueSectionName();
    SignalPipe ready;
    // The child reports 'A' if it took the section and 'F' otherwise, then holds it until it is
    // killed without ever calling Close.
    const pid_t child = ForkChild([&]() -> int {
        InstanceSection section;
        ready.Send(section.Open(name, nullptr) == Result::kOk ? 'A' : 'F');
        WaitToBeKilled();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(ready.Receive(), 'A');
    InstanceSection section;
    int error = 0;
    // While the child lives, the guard refuses; the same InstanceSection object is then reused for
    // a second Open after the refusal.
    EXPECT_EQ(section.Open(name, &error), Result::kAlreadyActive);
    KillChild(child);
    // After the kill the guard is gone with the process, and the leftover section is taken over
    // with a zeroed stop byte.
    EXPECT_EQ(section.Open(name, &error), Result::kOk);
    EXPECT_EQ(section.StopByte(), 0);
}

TEST(InstanceSection, InvalidNameFailsToCreate) {
    InstanceSection section;
    int error = 0;
    // A name with an inner slash cannot be created as a shared-memory object, so Open fails and
    // passes the cause out through error.
    EXPECT_EQ(section.Open("a/b", &error), Result::kCreateFailed);
    EXPECT_NE(error, 0);
}

TEST(InstanceSectionName, TakesAValidEnvironmentValueElseTheDefault) {
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    };
    // 200 characters is the longest name accepted; one more falls back to the default, as do an
    // empty name, a slash and "..".
    const std::string longest(200, 'n');
    const Case cases[] = {
        {std::nullopt, kDefaultInstanceName},
        {"gw-test-1", "gw-test-1"},
        {longest, longest},
        {longest + "n", kDefaultInstanceName},
        {"", kDefaultInstanceName},
        {"a/b", kDefaultInstanceName},
        {"..", kDefaultInstanceName},
    };
    for (const Case& c : cases) {
        // ScopedEnv sets the variable, or unsets it for nullopt, for this iteration only.
        ScopedEnv env("MSGRELAY_INSTANCE", c.value);
        EXPECT_EQ(InstanceSectionName(), c.expected) << c.value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace msgrelay::platform
