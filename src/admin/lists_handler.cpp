// "/DLists", in order: import (page without text, the entries appended with text), "List" as
// text, a member added or deleted, the members page of a named list, and the index of lists.
// After an import or a member change the list's page is answered, or the index when the list is
// gone.
#include "admin/lists_handler.h"

#include <algorithm>
#include <string>

#include "admin/list_files.h"
#include "admin/list_pages.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/text_case.h"
#include "servers/http/request_parameters.h"

namespace msgrelay::admin {
namespace {

// The source name given to this file's debug log entries.
constexpr const char* kSource = "ProcessDListRequest";
// Caps the address-book lines offered on a members page. The cap applies after sorting, so the
// first entries in order remain.
constexpr size_t kMaxAddressBookEntries = 100000;

std::string ListFile(const std::string& list) {
    return list + std::string(kListSuffix);
}

void SendIndex(http::RequestContext& context, const std::string& directory) {
    ListPage page;
    page.templateName = "DList Index.htm";
    // The index line is repeated once per list name in the directory.
    page.repeated["@@DListIndex@@"] = ListNames(directory);
    SendListPage(context, page);
}

void SendMembers(http::RequestContext& context, const std::string& directory,
                 const std::string& list) {
    ListPage page;
    page.templateName = "DList Members.htm";
    page.values["@@DListName@@"] = list;
    // A list file that cannot be read shows no members, not an error.
    page.repeated["@@DListMembers@@"] =
        ReadEntryLines(directory + ListFile(list)).value_or(std::vector<std::string>());
    std::vector<std::string> book = ReadEntryLines(directory + std::string(kAddressBookFile))
                                        .value_or(std::vector<std::string>());
    std::sort(book.begin(), book.end());
    book.resize(std::min(book.size(), kMaxAddressBookEntries));
    page.repeated["@@AddrBookMembers@@"] = std::move(book);
    SendListPage(context, page);
}

// A failed edit is only logged, and the page shows the files as they are. A deleted list has no
// page any more, so the index answers instead.
void SendChanged(http::RequestContext& context, const std::string& directory,
                 const std::string& list, EditOutcome outcome) {
    if (outcome == EditOutcome::kFailed) {
        DebugLogF(kSource, "List %s could not be changed", list.c_str());
    }
    if (outcome == EditOutcome::kDeleted) {
        SendIndex(context, directory);
        return;
    }
    SendMembers(context, directory, list);
}

using enum http::DispatchStage;
using enum http::KeepAliveAfter;

// The two paths, each closing the connection after its answer.
constexpr http::HandlerRow kListRows[] = {
    {kRequest, "/DLists", nullptr, kClosed, false, HandleDistributionListRequest,
     "distribution lists"},
    {kRequest, "/AddrBook", nullptr, kClosed, false, HandleAddressBookRequest, "address book"},
};

}  // namespace

std::span<const http::HandlerRow> ListHandlerRows() {
    return kListRows;
}

void HandleDistributionListRequest(http::RequestContext& context) {
    const http::HttpRequest& request = context.request;
    const std::string list = ListParameter(request, "DListName");
    const std::string action = ListParameter(request, "DListAction");
    const std::string memberAction = ListParameter(request, "DListMemberAction");
    // An empty name passes this check because it asks for the index.
    if (!list.empty() && !IsValidListName(list)) {
        // A name that cannot be a file of the list directory is no list: nothing is touched.
        SendListText(context, {"ERROR : invalid list name"});
        return;
    }
    // A missing directory is answered with an error text, not a page.
    const auto directory = ListDirectory(RequestAccount(context), !list.empty());
    if (!directory) {
        SendListText(context, {"ERROR : lists not available"});
        return;
    }
    if (list.empty()) {
        SendIndex(context, *directory);
        return;
    }
    // Actions compare without regard to ASCII case, so "import" and "IMPORT" both import.
    if (EqualNoCaseAscii(action, "Import")) {
        // The import data may be as long as the whole request, unlike the 99-character parameters.
        const std::string text =
            http::GetRequestParameter(request.text, "DListImportData", request.text.size())
                .value_or("");
        // Without data, the import form for the list is shown.
        if (text.empty()) {
            ListPage page;
            page.templateName = "DList Import.htm";
            page.values["@@DListName@@"] = list;
            SendListPage(context, page);
            return;
        }
        const bool replace = IsTrueSetting(ListParameter(request, "DListImportReplace"));
        const std::vector<std::string> entries = ParseImportText(text);
        const EditOutcome outcome = EditEntryFiles(
            *directory, {ListFile(list)},
            [&](std::vector<std::vector<std::string>>& files) {
                // files[0] is the list file. With replace, clearing a non-empty list counts as a
                // change even when nothing new is appended.
                bool changed = replace && !files[0].empty();
                if (replace) {
                    files[0].clear();
                }
                // The append stands left of the ||, so it always runs.
                return AppendNewEntries(files[0], entries) || changed;
            },
            false);
        DebugLogF(kSource, "Import into %s: %zu entries", list.c_str(), entries.size());
        SendChanged(context, *directory, list, outcome);
        return;
    }
    if (EqualNoCaseAscii(action, "List")) {
        // Answers "OK : name" followed by one line per entry, or an error when the file cannot be
        // read.
        const auto lines = ReadEntryLines(*directory + ListFile(list));
        if (!lines) {
            SendListText(context, {"ERROR : " + list + " not found"});
            return;
        }
        std::vector<std::string> answer = {"OK : " + list};
        answer.insert(answer.end(), lines->begin(), lines->end());
        SendListText(context, answer);
        return;
    }
    // An empty number sends both member actions on to the list's own page.
    const std::string member =
        NormaliseListNumber(EntryNumber(ListParameter(request, "DListMember")));
    if (EqualNoCaseAscii(memberAction, "Add") && !member.empty()) {
        std::string name = ListParameter(request, "DListMemberName", kMaxEntryPart);
        // Control characters in the display name become spaces, so the entry stays on one line.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; },
            ' ');
        const std::string entry = EntryLine(member, name);
        // With a name, the member goes into the address book too, in the same change.
        const EditOutcome outcome = EditEntryFiles(
            *directory, {ListFile(list), std::string(kAddressBookFile)},
            [&](std::vector<std::vector<std::string>>& files) {
                // files[0] is the list and files[1] the address book. The list append always runs,
                // and the book gets the entry only when a name was given.
                const bool added = AppendNewEntries(files[0], {entry});
                return (!name.empty() && AppendNewEntries(files[1], {entry})) || added;
            },
            false);
        SendChanged(context, *directory, list, outcome);
        return;
    }
    if (EqualNoCaseAscii(memberAction, "Delete") && !member.empty()) {
        const EditOutcome outcome = EditEntryFiles(
            *directory, {ListFile(list)},
            [&](std::vector<std::vector<std::string>>& files) {
                // Removes the entry whose number matches `member`.
                return RemoveEntry(files[0], member);
            },
            true);
        SendChanged(context, *directory, list, outcome);
        return;
    }
    // The list's own page; opening it makes an empty list.
    CreateEntryFile(*directory, ListFile(list));
    SendMembers(context, *directory, list);
}

}  // namespace msgrelay::admin
