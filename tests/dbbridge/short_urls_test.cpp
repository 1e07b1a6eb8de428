// Short URLs: random URL-safe codes, exact look-up, refused input and clean-up by age.
#include <cctype>
#include <set>
#include <string>

#include "dbbridge_fixture.h"

namespace msgrelay::testing {
namespace {

using ShortUrlTest = DbBridgeTest;

// Adds `url` and expects a result of 1. The buffer starts as "junk", so a code that is shorter
// than that text, or missing, shows up in the returned string.
std::string Add(const std::string& url) {
    char code[DBBRIDGE_SHORT_CODE_SIZE] = "junk";
    EXPECT_EQ(sqlShortURLAdd(url.c_str(), code, sizeof code), 1) << url;
    return code;
}

std::string Lookup(const std::string& code) {
    char url[DBBRIDGE_URL_SIZE] = "junk";
    if (sqlShortURLGet(code.c_str(), url, sizeof url) == 0) {
        EXPECT_STREQ(url, "");
        return "<none>";
    }
    return url;
}

TEST_F(ShortUrlTest, CodesAreUrlSafeUniqueAndLeadBackToTheUrl) {
    const std::string url = "https://example.org/offer?id=42&name=O'Brien#top";
    std::set<std::string> codes;
    // The same URL is added 20 times. Each add must give a fresh 8-character code that maps back
    // to the whole URL, including its query, quote and fragment.
    for (int i = 0; i < 20; ++i) {
        const std::string code = Add(url);
        ASSERT_EQ(code.size(), 8u);
        // Only ASCII letters and digits are allowed, so a code needs no escaping in a path.
        EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789"),
                  std::string::npos)
            << code;
        codes.insert(code);
        EXPECT_EQ(Lookup(code), url);
    }
    // The set drops duplicates, so a size of 20 proves no two adds shared a code.
    EXPECT_EQ(codes.size(), 20u) << "every add makes a new code";
    // The database file is owner read/write and group read only.
    EXPECT_EQ(FileMode(Home("SHORTURL.DB")), 0640);
}

TEST_F(ShortUrlTest, UnknownOrMalformedCodesFindNothing) {
    const std::string code = Add("https://example.org/a");
    // The code is swapped letter by letter between upper and lower case. Digits stay the same, so
    // a code made only of digits equals its own swap.
    std::string otherCase = code;
    for (char& c : otherCase) {
        c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    }
    // With no letter to swap, "zz" is probed instead, so the loop keeps its seven probes.
    const bool hasLetter = otherCase != code;
    // The probes are an unknown code, the code cut by one character, the code lengthened by one,
    // an empty string, two strings of SQL quoting and the case-swapped code. Each must miss, so
    // matching is exact and case-sensitive.
    for (const std::string& probe :
         {std::string("AAAAAAAA"), code.substr(0, 7), code + "A", std::string(""),
          std::string("' OR ''='"), code + "'--", hasLetter ? otherCase : std::string("zz")}) {
        EXPECT_EQ(Lookup(probe), "<none>") << probe;
    }
    // A null code with a null, zero-sized buffer is a plain miss.
    EXPECT_EQ(sqlShortURLGet(nullptr, nullptr, 0), 0);
}

TEST_F(ShortUrlTest, UrlsThatCannotBeServedAreRefused) {
    char code[DBBRIDGE_SHORT_CODE_SIZE] = "junk";
    // Refused URLs are an empty one, one with a space, one with CR LF, and one longer than the URL
    // buffer. Each must also clear the code buffer.
    for (const std::string& url : {std::string(""), std::string("https://example.org/a b"),
                                   std::string("https://example.org/\r\nSet-Cookie: x=1"),
                                   "https://example.org/" + std::string(DBBRIDGE_URL_SIZE, 'a')}) {
        EXPECT_EQ(sqlShortURLAdd(url.c_str(), code, sizeof code), 0) << url.substr(0, 40);
        EXPECT_STREQ(code, "");
    }
    // A code buffer one byte short of DBBRIDGE_SHORT_CODE_SIZE is refused even for a valid URL.
    EXPECT_EQ(sqlShortURLAdd("https://example.org/", code, DBBRIDGE_SHORT_CODE_SIZE - 1), 0);

    // The prefix is 20 characters, so 20 + (DBBRIDGE_URL_SIZE - 21) = DBBRIDGE_URL_SIZE - 1. That
    // fills the URL buffer exactly, leaving one byte for the terminator.
    const std::string longest = "https://example.org/" + std::string(DBBRIDGE_URL_SIZE - 21, 'a');
    ASSERT_EQ(longest.size(), DBBRIDGE_URL_SIZE - 1u);
    EXPECT_EQ(Lookup(Add(longest)), longest);
}

TEST_F(ShortUrlTest, CleanUpRemovesCodesOfTheGivenAge) {
    const std::string old = Add("https://example.org/old");
    // The bridge's databases are closed before the file is edited directly by RunSql.
    sqlSMSCMessageIdCloseAll();
    // At this point only `old` exists, so only it is moved back 10 days (864000 seconds).
    RunSql(Home("SHORTURL.DB"), "UPDATE short_urls SET created = created - 10 * 86400");
    const std::string fresh = Add("https://example.org/fresh");

    // At 10 days old, `old` is not past 11 days, so nothing goes. Past 7 days it does, and exactly
    // one row is removed. Age 0 then takes `fresh` too.
    EXPECT_EQ(sqlShortURLCleanUp(11), 0);
    EXPECT_EQ(sqlShortURLCleanUp(7), 1);
    EXPECT_EQ(Lookup(old), "<none>");
    EXPECT_EQ(Lookup(fresh), "https://example.org/fresh");
    EXPECT_EQ(sqlShortURLCleanUp(0), 1);
    EXPECT_EQ(Lookup(fresh), "<none>");
}

}  // namespace
}  // namespace msgrelay::testing
