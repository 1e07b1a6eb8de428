// The users page ("/ADMIN/USERS"): who may use the gateway and who may administer it. It lists
// AdminUser of SMSGW.INI (changed only from the shell, `msgrelay admin passwd`) and every
// account of the account store with what it may do, and changes them: each account's row is a
// form that sets its web, SMPP, receive and administrator rights, and a deletion asks first. A
// change is made only by a POST carrying the administrator's form token, and an administrator
// cannot take away the rights they are logged in with (their own administrator flag or web
// login, or the account itself), so the last way in cannot be removed from the page by a slip.
#pragma once

#include <string>
#include <string_view>

#include "accounts/account_admin.h"
#include "admin/accounts_page.h"

namespace msgrelay::admin {

inline constexpr std::string_view kUsersPath = "/ADMIN/USERS";

struct UsersPageFacts {
    std::string adminUser;         // AdminUser; "" when none is configured
    bool adminUserUsable = false;  // it has a password
    AccountsPageFacts accounts;
};

UsersPageFacts GatherUsersPageFacts();

// The page's content (what replaces "@@CONTENT@@" in USERS.HTM): `notice` (text) first when
// there is one, then the administrator and the accounts with their forms, each carrying
// `token`. Pure.
std::string RenderUsersPage(const UsersPageFacts& facts, std::string_view token,
                            std::string_view notice);

// The question before `account` is deleted, with the form that deletes it. Pure.
std::string RenderDeleteAccountConfirmation(std::string_view account, std::string_view token);

// What an administrator logged in as `login` asks for `account`: "Change" (to `change`) or
// "Delete". Made unless it would take `login`'s own way in; the sentence for the notice.
std::string ApplyAccountChange(std::string_view login, std::string_view action,
                               const std::string& account, const accounts::AccessChange& change);

}  // namespace msgrelay::admin
