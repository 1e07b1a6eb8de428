// Conditional blocks of the web menu pages. A block runs from "<!@@StartBlock" + name + "@@>"
// to "<!@@EndBlock" + name + "@@>" (markers matched without regard to case). A kept block loses
// its markers; a dropped one loses its markers and its text; a start marker without an end
// marker is removed alone.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::http {

void ResolveBlock(std::string& page, std::string_view name, bool keep);

// What the blocks of a page depend on: the authenticated account, if any.
struct MenuAccount {
    bool authenticated = false;
    unsigned char webOptions = 0;  // 0 none, 176 all, 177 text, 178 +MMS, 179 +WAP, 180 +both
    bool administrator = false;
    bool receiveEnabled = false;
    bool creditsEnabled = false;   // the account keeps a credit balance
    std::string availableCredits;  // the balance as text, when creditsEnabled
};

// Resolves every block the menu pages know, in their fixed order (TextSMS, MMS, WAPMM, Advanced,
// Heavy, Admin, EnableInbox, UserLoggedIn, AvailableCredits); "@@AvailableCredits@@" inside a
// kept AvailableCredits block becomes the balance.
void ResolveMenuBlocks(std::string& page, const MenuAccount& account);

}  // namespace msgrelay::http
