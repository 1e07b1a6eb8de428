/*
 * Builds the administration page that lists accounts. GatherAccountsPageFacts collects, for each
 * account, its access flags, today's sent count, its daily limit and its credit balance into
 * AccountsPageFacts. RenderAccountsPage then turns those facts into an HTML table. Gathering reads
 * the user cache, the quota files and the credit store, while rendering reads only the facts.
 * Today's count uses the counters cached for a quota file the gateway holds open before it falls
 * back to the bytes on disk.
 */
#include "admin/accounts_page.h"

#include <mutex>

#include "accounts/account_admin.h"
#include "accounts/account_files.h"
#include "accounts/credit_amounts.h"
#include "accounts/quota_rules.h"
#include "accounts/user_cache.h"
#include "accounts/user_credit.h"
#include "accounts/user_quota.h"
#include "admin/page_html.h"
#include "core/settings.h"
#include "platform/files.h"
#include "servers/http/html_text.h"
#include "store/counter_clock.h"

namespace msgrelay::admin {
namespace {

// Today's count of the account's quota file: the cached counters when the gateway holds the
// file open (they may not be written yet), else the file as it is.
uint64_t QuotaUsedToday(std::string_view account, const SmsDateTime& today) {
    // When the account is cached and its quota file for this year is held open, the in-memory day
    // counters are used; the lock keeps them from changing while they are summed.
    if (accounts::UserCacheEntry* entry = accounts::FindUserCacheEntry(account)) {
        std::lock_guard lock(entry->quotaLock);
        if (const auto path = accounts::QuotaFilePath(account, today.year);
            path && entry->quotaFile.Holds(*path)) {
            return accounts::DayTotal(entry->dayCounters, today);
        }
    }
    // Otherwise the file is read directly; a missing path, a file that will not open, and an empty
    // or failed read each count as 0.
    const auto path = accounts::QuotaFilePath(account, today.year);
    if (!path) {
        return 0;
    }
    const platform::UniqueFd fd = accounts::OpenAccountFileForReading(*path, false);
    if (!fd.Valid()) {
        return 0;
    }
    CounterBlockBytes bytes{};
    const long read = accounts::ReadAccountFile(fd.Get(), bytes.data(), bytes.size());
    if (read <= 0) {
        return 0;
    }
    // Only the bytes actually read are decoded.
    return accounts::DayTotal(DecodeCounterBlock(bytes.data(), static_cast<size_t>(read)), today);
}

std::string YesNo(bool value) {
    return value ? "<td>yes</td>" : "<td>no</td>";
}

}  // namespace

AccountsPageFacts GatherAccountsPageFacts() {
    AccountsPageFacts facts;
    accounts::AccountResult result = accounts::AccountResult::kOk;
    const std::vector<accounts::AccountSummary> summaries = accounts::ListAccounts(&result);
    // A failed listing still shows whatever summaries came back, and the page adds a notice.
    facts.storeReadable = result == accounts::AccountResult::kOk;
    const SmsDateTime today = StoreLocalNow();
    const bool quotaOff = Settings()->disableUserQuota;
    for (const accounts::AccountSummary& summary : summaries) {
        AccountRow row;
        row.name = summary.name;
        row.fullName = summary.fullName;
        row.web = summary.access.web;
        row.smpp = summary.access.smpp;
        // The flag is set when either source marks the account.
        row.receives = summary.receivesMessages || summary.access.receives;
        row.administrator = summary.administrator || summary.access.administrator;
        row.quotaUsedToday = QuotaUsedToday(summary.name, today);
        const uint32_t perDay = accounts::AccountQuotaLimits(summary.name).perDay;
        // No limit is recorded when quotas are switched off in settings or the account's limit is
        // kNoLimit; the page then shows "none".
        if (!quotaOff && perDay != accounts::kNoLimit) {
            row.quotaPerDay = perDay;
        }
        // Only accounts with credit balances enabled are asked, in check mode with an amount of 0;
        // the others show "not checked".
        if (accounts::UserCreditBalanceEnabled(summary.name)) {
            row.balance = accounts::AdjustUserCreditBalance(summary.name, nullptr, 0,
                                                            accounts::CreditMode::kCheck);
        }
        facts.accounts.push_back(std::move(row));
    }
    return facts;
}

std::string RenderAccountsPage(const AccountsPageFacts& facts) {
    std::string html = "<h2>Accounts (" + std::to_string(facts.accounts.size()) + ")</h2>\r\n";
    if (!facts.storeReadable) {
        html += "<p class=\"notice\">The account store cannot be read.</p>\r\n";
    }
    // With no accounts, the table and its header row are left out.
    if (facts.accounts.empty()) {
        return html + "<p>There are no accounts.</p>\r\n";
    }
    html +=
        "<div class=\"scroll\"><table id=\"accounts\">\r\n"
        "<tr><th>Account</th><th>Name</th><th>Web</th><th>SMPP</th><th>Receives</th>"
        "<th>Administrator</th><th>Sent today</th><th>Daily limit</th><th>Credits</th></tr>\r\n";
    // The balance text is escaped here with HtmlEscape; the other values go through Cell, and
    // YesNo writes fixed cells.
    for (const AccountRow& row : facts.accounts) {
        html += "<tr>" + Cell(row.name) + Cell(row.fullName) + YesNo(row.web) + YesNo(row.smpp) +
                YesNo(row.receives) + YesNo(row.administrator) + Cell(row.quotaUsedToday) +
                (row.quotaPerDay ? Cell(uint64_t{*row.quotaPerDay}) : Cell("none")) +
                (row.balance ? "<td class=\"n\">" +
                                   http::HtmlEscape(accounts::FormatCredits(*row.balance)) + "</td>"
                             : Cell("not checked")) +
                "</tr>\r\n";
    }
    return html + "</table></div>\r\n";
}

}  // namespace msgrelay::admin
