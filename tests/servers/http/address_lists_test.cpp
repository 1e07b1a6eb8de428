// Who the web server answers: address patterns, the allow and block lists, and the loopback-only
// rule while the server is not opened by a list or by WebAuth.
#include <gtest/gtest.h>

#include "servers/http/address_lists.h"
#include "servers/shared/address_pattern.h"

namespace msgrelay::http {

using servers::MatchAddressPattern;
using servers::MatchAddressList;
namespace {

TEST(AddressPatternTest, FieldsAreNumbersOrStars) {
    struct Case {
        const char* pattern;
        const char* peer;
        bool match;
    };
    const Case cases[] = {
        {"192.168.1.*", "192.168.1.14", true},
        {"  192.168.1.*\t ", "192.168.1.14", true},  // leading spaces, trailing white space
        {"*.*.*.*", "10.0.0.1", true},
        {"192.168.1.*", "192.168.2.14", false},
        {"192.168.1.13", "192.168.1.13", true},
        {"1.2.3.4.5", "1.2.3.4", false},   // five fields
        {"1.2.3.300", "1.2.3.44", false},  // a field above 255
        {"1.2.3", "1.2.3.4", false},       // three fields
        {"1.2.3.x", "1.2.3.4", false},
        {"1.2..4", "1.2.0.4", false},
        {"1.2.3.4*", "1.2.3.4", false},
        {"1.2.3.4", "1.2.3.4.5", false},  // not an address
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchAddressPattern(c.pattern, c.peer), c.match) << c.pattern << " " << c.peer;
    }
    EXPECT_TRUE(MatchAddressList("10.0.0.1; 192.168.1.*", "192.168.1.9"));
    EXPECT_TRUE(MatchAddressList("10.0.0.1 ,192.168 .1.9", "192.168.1.9"));  // spaces ignored
    EXPECT_FALSE(MatchAddressList("", "192.168.1.9"));
}

TEST(AddressListsTest, BlockBeforeAllowAndLoopbackAlways) {
    const AddressLists lists{{"192.168.1.*"}, {"192.168.1.13"}};
    struct Case {
        const char* peer;
        bool allowed;
    };
    for (const bool webAuth : {false, true}) {
        for (const Case c :
             {Case{"192.168.1.13", false}, Case{"192.168.1.14", true}, Case{"10.0.0.1", false},
              Case{"127.0.0.1", true}, Case{"127.0.0.2", false}}) {
            EXPECT_EQ(IsPeerAllowed(lists, c.peer, webAuth), c.allowed) << c.peer;
        }
    }
    // With WebAuth a block list alone lets in everyone else (each request must log in).
    EXPECT_TRUE(IsPeerAllowed(AddressLists{{}, {"10.0.0.2"}}, "10.0.0.1", true));
    EXPECT_FALSE(IsPeerAllowed(AddressLists{{}, {"10.0.0.2"}}, "10.0.0.2", true));
}

TEST(AddressListsTest, ABlockListAloneDoesNotOpenTheServerWithoutWebAuth) {
    const AddressLists blockedOnly{{}, {"127.0.0.13", "10.0.0.2"}};
    EXPECT_TRUE(LoopbackOnly(blockedOnly, false));
    EXPECT_FALSE(LoopbackOnly(blockedOnly, true));
    struct Case {
        const char* peer;
        bool allowed;
    };
    for (const Case c :
         {Case{"127.0.0.1", true}, Case{"127.0.0.2", true},
          Case{"127.0.0.13", false},  // blocked, though loopback
          Case{"10.0.0.1", false}, Case{"10.0.0.2", false}, Case{"192.168.1.2", false}}) {
        EXPECT_EQ(IsPeerAllowed(blockedOnly, c.peer, false), c.allowed) << c.peer;
    }
}

TEST(AddressListsTest, WithoutListsOrWebAuthOnlyLoopbackIsAnswered) {
    const AddressLists none;
    EXPECT_TRUE(LoopbackOnly(none, false));
    EXPECT_TRUE(IsPeerAllowed(none, "127.0.0.1", false));
    EXPECT_TRUE(IsPeerAllowed(none, "127.9.8.7", false));
    EXPECT_FALSE(IsPeerAllowed(none, "10.0.0.1", false));
    EXPECT_FALSE(IsPeerAllowed(none, "192.168.1.2", false));
    // WebAuth opens it: every request must then log in.
    EXPECT_FALSE(LoopbackOnly(none, true));
    EXPECT_TRUE(IsPeerAllowed(none, "10.0.0.1", true));
}

}  // namespace
}  // namespace msgrelay::http
