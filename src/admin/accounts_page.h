// The accounts page ("/ADMIN/ACCOUNTS"): every account of the account store in name order with
// what it may do (web, SMPP, receive, administrator), today's use of its message quota against
// its daily limit, and its credit balance when credit checking is on. The rows are read through
// the account store's own listing (accounts::ListAccounts, which never carries a password or
// its hash) and the quota and credit gates' files. Pure rendering: the facts come in, HTML goes
// out, every name escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace msgrelay::admin {

struct AccountRow {
    std::string name;
    std::string fullName;
    bool web = false;
    bool smpp = false;
    bool receives = false;
    bool administrator = false;
    uint64_t quotaUsedToday = 0;
    std::optional<uint32_t> quotaPerDay;  // nullopt: no daily limit
    std::optional<int64_t> balance;       // milli-credits; nullopt: no credit checking
};

struct AccountsPageFacts {
    bool storeReadable = true;
    std::vector<AccountRow> accounts;
};

AccountsPageFacts GatherAccountsPageFacts();

// The page's content (what replaces "@@CONTENT@@" in ACCOUNTS.HTM).
std::string RenderAccountsPage(const AccountsPageFacts& facts);

}  // namespace msgrelay::admin
