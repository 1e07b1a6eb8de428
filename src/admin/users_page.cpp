/*
 * Builds the users administration page and carries out its form actions. GatherUsersPageFacts
 * reads the AdminUser settings and the account list. RenderUsersPage draws them with one access
 * form per account, and RenderDeleteAccountConfirmation draws the step between a Delete link and
 * the deletion. Every form posts back to kUsersPath carrying Action, Account and the FormSecret
 * token. ApplyAccountChange carries out a posted Delete or Change and returns the notice to show.
 */
#include "admin/users_page.h"

#include "admin/admission.h"
#include "admin/page_html.h"
#include "core/debug_log.h"
#include "core/text_case.h"
#include "servers/http/html_text.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "ProcessAdminUsers";

std::string Escaped(std::string_view text) {
    return http::HtmlEscape(text);
}

// This opens a form and its hidden fields only; the caller adds the controls and the closing
// "</form>".
std::string FormStart(std::string_view action, std::string_view account, std::string_view token) {
    return "<form method=\"post\" action=\"" + std::string(kUsersPath) + "\">" +
           HiddenField("Action", action) + HiddenField("Account", account) +
           HiddenField("FormSecret", token);
}

std::string Box(std::string_view name, bool checked, std::string_view label) {
    // A checked box posts the value "1". An unchecked box posts nothing, as is usual for HTML
    // forms.
    return "<label><input type=\"checkbox\" name=\"" + Escaped(name) + "\" value=\"1\"" +
           (checked ? " checked" : "") + "> " + Escaped(label) + "</label> ";
}

std::string AccountRowHtml(const AccountRow& row, std::string_view token) {
    return "<tr>" + Cell(row.name) + Cell(row.fullName) + "<td>" +
           FormStart("Change", row.name, token) + Box("Web", row.web, "web") +
           Box("SMPP", row.smpp, "SMPP") + Box("Receives", row.receives, "receives") +
           Box("Administrator", row.administrator, "administrator") +
           "<button type=\"submit\">Save</button></form></td><td><a href=\"" +
           std::string(kUsersPath) +
           "?Confirm=Delete&amp;Account=" + Escaped(QueryEscape(row.name)) +
           "\">Delete</a></td></tr>\r\n";
}

}  // namespace

UsersPageFacts GatherUsersPageFacts() {
    UsersPageFacts facts;
    const AdminSettings settings = ReadAdminSettings();
    facts.adminUser = settings.user;
    facts.adminUserUsable = settings.AdminUserUsable();
    facts.accounts = GatherAccountsPageFacts();
    return facts;
}

std::string RenderUsersPage(const UsersPageFacts& facts, std::string_view token,
                            std::string_view notice) {
    std::string html;
    if (!notice.empty()) {
        html += "<p class=\"notice\">" + Escaped(notice) + "</p>\r\n";
    }
    html += "<h2>Administrator</h2>\r\n";
    // There are three cases: no AdminUser, an AdminUser that can log in, or an AdminUser with no
    // password set yet.
    html += facts.adminUser.empty()
                ? "<p>No AdminUser is configured: only accounts marked administrator can log "
                  "in.</p>\r\n"
                : "<p id=\"adminuser\">" + Escaped(facts.adminUser) +
                      " (AdminUser; its passwords are set with <code>msgrelay admin "
                      "passwd</code>" +
                      (facts.adminUserUsable ? "" : "; none is set yet, so it cannot log in") +
                      ")</p>\r\n";
    const std::vector<AccountRow>& rows = facts.accounts.accounts;
    html += "<h2>Accounts (" + std::to_string(rows.size()) + ")</h2>\r\n";
    // An unreadable store still shows the count heading, followed by this notice and, with no
    // rows, "There are no accounts.".
    if (!facts.accounts.storeReadable) {
        html += "<p class=\"notice\">The account store cannot be read.</p>\r\n";
    }
    if (rows.empty()) {
        return html + "<p>There are no accounts.</p>\r\n";
    }
    html +=
        "<div class=\"scroll\"><table id=\"users\">\r\n"
        "<tr><th>Account</th><th>Name</th><th>May</th><th></th></tr>\r\n";
    for (const AccountRow& row : rows) {
        html += AccountRowHtml(row, token);
    }
    return html + "</table></div>\r\n";
}

std::string RenderDeleteAccountConfirmation(std::string_view account, std::string_view token) {
    return "<h2>Delete account " + Escaped(account) +
           "?</h2>\r\n<p>The account can no longer log in or send; its files stay where they "
           "are.</p>\r\n" +
           FormStart("Delete", account, token) +
           "<button type=\"submit\">Delete</button></form>\r\n<p><a href=\"" +
           std::string(kUsersPath) + "\">Keep it</a></p>\r\n";
}

std::string ApplyAccountChange(std::string_view login, std::string_view action,
                               const std::string& account, const accounts::AccessChange& change) {
    // The login and the account are compared case-insensitively, as are the action names below.
    const bool own = EqualNoCaseAscii(login, account);
    accounts::AccountResult result;
    std::string done;
    if (EqualNoCaseAscii(action, "Delete")) {
        // Your own account is refused before the store is touched, so you cannot lock yourself
        // out.
        if (own) {
            return "You are logged in as " + account + ": that account cannot be deleted here.";
        }
        result = accounts::DeleteAccount(account);
        done = "Account " + account + " deleted.";
    } else if (EqualNoCaseAscii(action, "Change")) {
        // A change is refused when it would set administrator or web to false on the logged-in
        // account.
        if (own && (change.administrator == false || change.web == false)) {
            return "You are logged in as " + account +
                   ": its web login and administrator rights cannot be taken away here.";
        }
        result = accounts::ChangeAccountAccess(account, change);
        done = "Account " + account + " changed.";
    } else {
        return "Nothing was changed.";
    }
    // Every attempted Delete or Change is logged with its result, failures included. Refusals and
    // unknown actions return before this point.
    DebugLogF(kSource, "%s of account %s by %s: %s", std::string(action).c_str(), account.c_str(),
              std::string(login).c_str(), accounts::AccountResultText(result));
    // The returned text is plain, not escaped, which fits RenderUsersPage's notice because that
    // function escapes it.
    if (result != accounts::AccountResult::kOk) {
        return "Account " + account + ": " + accounts::AccountResultText(result);
    }
    return done;
}

}  // namespace msgrelay::admin
