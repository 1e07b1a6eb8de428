// The users page drawn from fixed facts: names are text in the rows, the forms and the links;
// every form is a POST carrying the token; and an administrator cannot take their own way in.
#include "admin/users_page.h"

#include <gtest/gtest.h>

namespace msgrelay::admin {
namespace {

// kHostile holds each character that HTML treats specially: both angle brackets, both quote kinds
// and the ampersand. kEscaped is the exact entity text expected in its place. Because it shows
// &lt; and not &amp;lt;, one find proves that all five were escaped and that the ampersand was not
// escaped a second time.
constexpr char kHostile[] = "<script>alert(1)</script>\"'&";
constexpr char kEscaped[] = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;";

TEST(UsersPageTest, RowsAreFormsWithTheTokenAndNamesAsText) {
    UsersPageFacts facts;
    facts.adminUser = std::string("root") + kHostile;
    AccountRow row;
    row.name = "nina.b";
    row.fullName = std::string("Nina") + kHostile;
    row.web = true;
    row.administrator = true;
    facts.accounts.accounts = {row};
    const std::string html = RenderUsersPage(facts, "tok", std::string("done") + kHostile);
    // No raw "<script" may appear anywhere, so every hostile field, whether notice, admin user or
    // full name, was escaped.
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_NE(html.find("<p class=\"notice\">done" + std::string(kEscaped)), std::string::npos);
    EXPECT_NE(html.find("root" + std::string(kEscaped) + " (AdminUser"), std::string::npos);
    EXPECT_NE(html.find("none is set yet, so it cannot log in"), std::string::npos);
    // The row's Change form posts back to the same page with the account name and the given token
    // as hidden fields. The Web box is checked because row.web is set, and the SMPP box is
    // unchecked because its flag was left at its default.
    EXPECT_NE(html.find("<td>nina.b</td><td>Nina" + std::string(kEscaped) +
                        "</td><td><form method=\"post\" action=\"/ADMIN/USERS\"><input "
                        "type=\"hidden\" name=\"Action\" value=\"Change\"><input type=\"hidden\" "
                        "name=\"Account\" value=\"nina.b\"><input type=\"hidden\" "
                        "name=\"FormSecret\" value=\"tok\">"
                        "<label><input type=\"checkbox\" name=\"Web\" value=\"1\" checked> "
                        "web</label> <label><input type=\"checkbox\" name=\"SMPP\" value=\"1\"> "
                        "SMPP</label> "),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("name=\"Administrator\" value=\"1\" checked>"), std::string::npos);
    // Deleting starts with a question (a GET that changes nothing), not a change.
    EXPECT_NE(html.find("<a href=\"/ADMIN/USERS?Confirm=Delete&amp;Account=nina.b\">Delete</a>"),
              std::string::npos);

    // The second render flips each condition: a usable admin user, no rows and an empty notice.
    facts.adminUserUsable = true;
    facts.accounts.accounts.clear();
    const std::string empty = RenderUsersPage(facts, "tok", "");
    EXPECT_EQ(empty.find("cannot log in"), std::string::npos);
    EXPECT_NE(empty.find("There are no accounts."), std::string::npos);
    EXPECT_EQ(empty.find("class=\"notice\""), std::string::npos);

    // The confirmation escapes the name inside the hidden Account value as well, not only in text.
    const std::string ask = RenderDeleteAccountConfirmation(std::string("x") + kHostile, "tok");
    EXPECT_EQ(ask.find("<script"), std::string::npos) << ask;
    EXPECT_NE(ask.find("name=\"Action\" value=\"Delete\"><input type=\"hidden\" name=\"Account\" "
                       "value=\"x" +
                       std::string(kEscaped) + "\">"),
              std::string::npos)
        << ask;
}

// The two names differ only in case and are still treated as one account. "delete" is refused like
// "Delete". Taking away either right alone is refused, and unknown or empty actions change
// nothing.
TEST(UsersPageTest, AnAdministratorKeepsTheirOwnWayIn) {
    accounts::AccessChange keep;
    keep.web = true;
    keep.administrator = true;
    accounts::AccessChange noAdmin = keep;
    noAdmin.administrator = false;
    accounts::AccessChange noWeb = keep;
    noWeb.web = false;
    struct Case {
        const char* action;
        const accounts::AccessChange* change;
        const char* sentence;
    } cases[] = {
        {"Delete", &keep, "You are logged in as Nina: that account cannot be deleted here."},
        {"delete", &keep, "You are logged in as Nina: that account cannot be deleted here."},
        {"Change", &noAdmin,
         "You are logged in as Nina: its web login and administrator rights cannot be taken "
         "away here."},
        {"Change", &noWeb,
         "You are logged in as Nina: its web login and administrator rights cannot be taken "
         "away here."},
        {"Rename", &keep, "Nothing was changed."},
        {"", &keep, "Nothing was changed."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyAccountChange("nina", c.action, "Nina", *c.change), c.sentence) << c.action;
    }
}

}  // namespace
}  // namespace msgrelay::admin
