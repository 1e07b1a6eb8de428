// "/AddrBook", in order: import (page without text; with text each entry replaces the one of its
// number and goes to the end), "List" as text, an entry added, entries deleted (an entry
// "#<list> [DList]" deletes that list's file instead), and the address book's page, which every
// change answers with.
#include <string>
#include <vector>

#include "admin/list_files.h"
#include "admin/list_pages.h"
#include "admin/lists_handler.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/text_case.h"
#include "servers/http/request_parameters.h"

namespace msgrelay::admin {
namespace {

// The source name given to the debug log for this handler's messages.
constexpr const char* kSource = "ProcessAddrBookRequest";
constexpr std::string_view kListMarker = "[DList]";

// Fills one repeated row of "Address Book.htm" for each line of the book. A book that cannot be
// read shows as empty.
void SendBook(http::RequestContext& context, const std::string& directory) {
    ListPage page;
    page.templateName = "Address Book.htm";
    page.repeated["@@AddrBookMembers@@"] = ReadEntryLines(directory + std::string(kAddressBookFile))
                                               .value_or(std::vector<std::string>());
    SendListPage(context, page);
}

// Each entry replaces the entry of its number and is appended at the end.
bool ReplaceEntries(std::vector<std::string>& lines, const std::vector<std::string>& entries) {
    // An entry with the same number as an existing one moves to the end with its new text. The
    // result is true whenever there was any entry, even one identical to the line it replaced.
    for (const std::string& entry : entries) {
        RemoveEntry(lines, EntryNumber(entry));
        lines.push_back(entry);
    }
    return !entries.empty();
}

// The list an address book entry "#<list> [DList]" stands for, or "".
std::string ListOfEntry(std::string_view entry) {
    // An entry names a list only when it starts with '#' and holds the marker anywhere. The name
    // is the text between '#' and the first space: "#friends [DList]" gives "friends". An invalid
    // name gives "".
    if (entry.empty() || entry.front() != '#' || entry.find(kListMarker) == std::string::npos) {
        return {};
    }
    std::string_view name = entry.substr(1, entry.find(' ') - 1);
    return IsValidListName(name) ? std::string(name) : std::string();
}

std::vector<std::string> SplitAtCommas(std::string_view text) {
    // Leading spaces are trimmed and empty parts are dropped, so "a, ,b" gives "a" and "b".
    // Trailing spaces are kept.
    std::vector<std::string> parts;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        while (!part.empty() && part.front() == ' ') {
            part.remove_prefix(1);
        }
        if (!part.empty()) {
            parts.emplace_back(part);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return parts;
}

}  // namespace

void HandleAddressBookRequest(http::RequestContext& context) {
    const http::HttpRequest& request = context.request;
    const std::string action = ListParameter(request, "AddrBookAction");
    const std::string memberAction = ListParameter(request, "AddrBookMemberAction");
    // Without the account's list directory nothing can be done, and the answer is a single ERROR
    // line of text.
    const auto directory = ListDirectory(RequestAccount(context), true);
    if (!directory) {
        SendListText(context, {"ERROR : " + std::string(kAddressBookFile) + " not available"});
        return;
    }
    const std::string book(kAddressBookFile);
    // Import is handled first, whatever the member action says.
    if (EqualNoCaseAscii(action, "Import")) {
        const std::string text =
            http::GetRequestParameter(request.text, "AddrBookImportData", request.text.size())
                .value_or("");
        // With no import text, the import form is shown and nothing changes.
        if (text.empty()) {
            SendListPage(context, ListPage{"Address Book Import.htm", {}, {}});
            return;
        }
        const bool replace = IsTrueSetting(ListParameter(request, "AddrBookImportReplace"));
        const std::vector<std::string> entries = ParseImportText(text);
        EditEntryFiles(
            *directory, {book},
            [&](std::vector<std::vector<std::string>>& files) {
                // `cleared` records that replacing removed entries. The edit then still reports a
                // change when the import text gave no entries.
                const bool cleared = replace && !files[0].empty();
                if (replace) {
                    files[0].clear();
                }
                return ReplaceEntries(files[0], entries) || cleared;
            },
            false);
        DebugLogF(kSource, "Import into the address book: %zu entries", entries.size());
        SendBook(context, *directory);
        return;
    }
    // List answers in plain text: "OK : " with the file name, then each line of the book, or an
    // ERROR line when the book cannot be read.
    if (EqualNoCaseAscii(memberAction, "List")) {
        const auto lines = ReadEntryLines(*directory + book);
        if (!lines) {
            SendListText(context, {"ERROR : " + book + " not found"});
            return;
        }
        std::vector<std::string> answer = {"OK : " + book};
        answer.insert(answer.end(), lines->begin(), lines->end());
        SendListText(context, answer);
        return;
    }
    // A member value may be up to 8191 characters long, enough for a long comma-separated list of
    // entries to delete.
    const std::string member = ListParameter(request, "AddrBookMember", 8191);
    if (EqualNoCaseAscii(memberAction, "Add")) {
        // An entry "#<list> [DList]" names a list; any other is a number.
        const std::string list = ListOfEntry(member);
        const std::string number =
            list.empty() ? NormaliseListNumber(EntryNumber(member)) : "#" + list;
        std::string name = ListParameter(request, "AddrBookMemberName", kMaxEntryPart);
        // Control characters are removed from the name so the entry stays on one line of the file.
        std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < ' '; });
        if (!number.empty()) {
            EditEntryFiles(
                *directory, {book},
                [&](std::vector<std::vector<std::string>>& files) {
                    return ReplaceEntries(
                        files[0], {list.empty() ? EntryLine(number, name) : number + " [DList]"});
                },
                false);
        }
    } else if (EqualNoCaseAscii(memberAction, "Delete")) {
        std::vector<std::string> numbers;
        for (const std::string& entry : SplitAtCommas(member)) {
            const std::string list = ListOfEntry(entry);
            if (!list.empty()) {
                // The entry stands for a list: the list goes with it.
                RemoveEntryFile(*directory, list + std::string(kListSuffix));
            }
            // Every entry's number is collected, list entries included, so the book's line goes
            // together with the list's file.
            numbers.push_back(std::string(EntryNumber(entry)));
        }
        EditEntryFiles(
            *directory, {book},
            [&](std::vector<std::vector<std::string>>& files) {
                bool removed = false;
                for (const std::string& number : numbers) {
                    removed = RemoveEntry(files[0], number) || removed;
                }
                return removed;
            },
            true);
    }
    // Every path that reaches this point ends on the book page: add, delete, and an unknown or
    // missing action alike.
    SendBook(context, *directory);
}

}  // namespace msgrelay::admin
