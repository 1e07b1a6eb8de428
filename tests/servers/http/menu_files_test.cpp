// The web menu: which paths name a file below the menu directory (and which are refused), that
// links never lead out of it, and the conditional blocks of its pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include "servers/http/menu_blocks.h"
#include "servers/http/menu_files.h"
#include "support/test_support.h"

namespace msgrelay::http {
namespace {

using Components = std::vector<std::string>;

TEST(MenuFilesTest, PathsNameFilesBelowTheDirectoryOrAreRefused) {
    struct Case {
        const char* target;
        std::optional<Components> components;
    };
    const Case cases[] = {
        {"/", Components{}},
        {"/index.htm?x=../y", Components{"index.htm"}},
        {"/img/logo%20big.gif", Components{"img", "logo big.gif"}},
        {"/a+b.htm", Components{"a+b.htm"}},
        {"/../etc/passwd", std::nullopt},
        {"/img/../../x", std::nullopt},
        {"/%2e%2e/etc/passwd", std::nullopt},      // encoded dots
        {"/%2E%2E%2Fetc%2Fpasswd", std::nullopt},  // encoded slash too
        {"/..%5c..%5cwin.ini", std::nullopt},      // encoded backslash
        {"/..\\x", std::nullopt},
        {"/./index.htm", std::nullopt},
        {"/.htpasswd", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/a%00.htm", std::nullopt},
        {"/%252e%252e/etc/passwd", std::nullopt},  // encoded twice
        {"/dir/", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuPathComponents(c.target), c.components) << c.target;
    }
}

TEST(MenuFilesTest, LinksAndDirectoriesAreNeverServed) {
    testing::TempDir outside;
    testing::TempDir base;
    testing::WriteFile(outside / "secret.txt", "secret");
    testing::WriteFile(base / "sub/page.htm", "page");
    ASSERT_EQ(symlink((outside / "secret.txt").c_str(), (base / "link.htm").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), (base / "out").c_str()), 0);

    const int page = OpenBeneath(base.Path(), {"sub", "page.htm"});
    ASSERT_GE(page, 0);
    close(page);
    EXPECT_EQ(OpenBeneath(base.Path(), {"missing.htm"}), -ENOENT);
    EXPECT_LT(OpenBeneath(base.Path(), {"link.htm"}), 0);
    EXPECT_NE(OpenBeneath(base.Path(), {"link.htm"}), -ENOENT);
    EXPECT_LT(OpenBeneath(base.Path(), {"out", "secret.txt"}), 0);
    EXPECT_NE(OpenBeneath(base.Path(), {"out", "secret.txt"}), -ENOENT);
    EXPECT_LT(OpenBeneath(base.Path(), {"sub"}), 0);  // a directory
}

TEST(MenuBlocksTest, BlocksFollowTheAccount) {
    std::string page = "<!@@StartBlockAdmin@@>x<!@@EndBlockAdmin@@>y";
    MenuAccount administrator;
    administrator.authenticated = true;
    administrator.administrator = true;
    ResolveMenuBlocks(page, administrator);
    EXPECT_EQ(page, "xy");
    page = "<!@@StartBlockAdmin@@>x<!@@EndBlockAdmin@@>y";
    ResolveMenuBlocks(page, MenuAccount{});
    EXPECT_EQ(page, "y");

    struct Case {
        unsigned char options;
        const char* kept;
    };
    // Which of the MMS, WAPMM and Advanced blocks each web options code keeps.
    const Case cases[] = {{0, "MWA"}, {176, "MWA"}, {177, ""}, {178, "M"}, {179, "W"}, {180, "MW"}};
    for (const Case& c : cases) {
        MenuAccount account;
        account.authenticated = true;
        account.webOptions = c.options;
        std::string text =
            "<!@@StartBlockMMS@@>M<!@@EndBlockMMS@@><!@@StartBlockWAPMM@@>W<!@@EndBlockWAPMM@@>"
            "<!@@StartBlockAdvanced@@>A<!@@EndBlockAdvanced@@><!@@StartBlockTextSMS@@>"
            "<!@@EndBlockTextSMS@@>";
        ResolveMenuBlocks(text, account);
        EXPECT_EQ(text, c.kept) << int(c.options);
    }

    // A start marker without its end goes alone; markers match without regard to case.
    page = "a<!@@StartBlockUserLoggedIn@@>b<!@@startblockheavy@@>c<!@@ENDBLOCKHEAVY@@>";
    ResolveMenuBlocks(page, MenuAccount{});
    EXPECT_EQ(page, "abc");

    MenuAccount withCredits;
    withCredits.authenticated = true;
    withCredits.creditsEnabled = true;
    withCredits.availableCredits = "12.5";
    page =
        "<!@@StartBlockAvailableCredits@@>You have "
        "@@AvailableCredits@@<!@@EndBlockAvailableCredits@@>";
    ResolveMenuBlocks(page, withCredits);
    EXPECT_EQ(page, "You have 12.5");
}

}  // namespace
}  // namespace msgrelay::http
