/*
 * Lists the inbound message and receipt files waiting in the inbound directory and in its
 * subdirectories other than ARCHIVE, reads the first kInboxListed of them for sender, recipient
 * and text, counts today's archived messages, and renders this as HTML. GatherInboxPageFacts does
 * the file reading and RenderInboxPage only formats its result. Each file is read no further than
 * its first 64 KiB.
 */
#include "admin/inbox_page.h"

#include "admin/page_html.h"
#include "core/directories.h"
#include "core/text_case.h"
#include "inbound/inbound_archive.h"
#include "platform/files.h"
#include "store/ini_form_writer.h"

namespace msgrelay::admin {
namespace {

// The most of an inbound file read for the page; the keys shown come first.
constexpr size_t kInboundFileBytes = 64 * 1024;

bool IsWaitingFile(std::string_view name) {
    return platform::MatchFileName("*.IN", name) || platform::MatchFileName("*.REC", name);
}

// Names are appended with `prefix`, so a file in a subdirectory comes out as "sub/name", relative
// to the inbound directory.
void ListWaiting(const std::string& directory, const std::string& prefix,
                 std::vector<std::string>* names) {
    for (const std::string& name : platform::ListDirectory(directory, "*")) {
        if (IsWaitingFile(name)) {
            names->push_back(prefix + name);
        }
    }
}

// A file that cannot be read gives empty text, so its row shows only its file name.
std::string Read(const std::string& path) {
    std::string text = platform::ReadWholeFile(path).value_or(std::string());
    if (text.size() > kInboundFileBytes) {
        text.resize(kInboundFileBytes);
    }
    return text;
}

}  // namespace

// Splits the text at LF, drops a CR before it, and takes each line's key up to its first "=";
// lines without one are ignored. Keys compare without regard to case, and a key given twice keeps
// its last value.
InboxMessage ParseInboundFileText(std::string_view text) {
    InboxMessage message;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        // After the last line `at` passes the end of the text, which ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (EqualNoCaseAscii(key, "Sender")) {
            message.sender = value;
        } else if (EqualNoCaseAscii(key, "PhoneNumber")) {
            message.recipient = value;
        } else if (EqualNoCaseAscii(key, "Data")) {
            message.text = UnescapeIniData(value);
        }
    }
    return message;
}

InboxPageFacts GatherInboxPageFacts() {
    InboxPageFacts facts;
    const std::string directory = InboundSmsDirectory();
    std::vector<std::string> names;
    ListWaiting(directory, "", &names);
    for (const std::string& sub :
         platform::ListDirectory(directory, "*", platform::EntryKind::kDirectories)) {
        // The archive subdirectory is skipped whatever its case.
        if (!EqualNoCaseAscii(sub, "ARCHIVE")) {
            ListWaiting(directory + sub + "/", sub + "/", &names);
        }
    }
    // The total counts every waiting file, but only the first kInboxListed are read, files of the
    // directory itself before those of its subdirectories.
    facts.waitingTotal = names.size();
    for (size_t i = 0; i < names.size() && i < kInboxListed; ++i) {
        InboxMessage message = ParseInboundFileText(Read(directory + names[i]));
        message.file = names[i];
        facts.waiting.push_back(std::move(message));
    }
    // Counts the "*.SMS" files in today's inbound archive directory.
    facts.archivedToday =
        platform::ListDirectory(inbound::InboundArchiveDirectory(), "*.SMS").size();
    return facts;
}

std::string RenderInboxPage(const InboxPageFacts& facts) {
    std::string html =
        "<h2>Waiting inbound files (" + std::to_string(facts.waitingTotal) + ")</h2>\r\n";
    if (facts.waiting.empty()) {
        html += "<p>No inbound files are waiting.</p>\r\n";
    } else {
        // The "first N" note appears only when files were left out of the table.
        if (facts.waitingTotal > facts.waiting.size()) {
            html += "<p>The first " + std::to_string(facts.waiting.size()) + " are listed.</p>\r\n";
        }
        html +=
            "<div class=\"scroll\"><table id=\"inbox\">\r\n"
            "<tr><th>File</th><th>Sender</th><th>Recipient</th><th>Text</th></tr>\r\n";
        for (const InboxMessage& message : facts.waiting) {
            html += "<tr>" + Cell(message.file) + Cell(message.sender) + Cell(message.recipient) +
                    Cell(message.text) + "</tr>\r\n";
        }
        html += "</table></div>\r\n";
    }
    return html + "<p>Inbound messages archived today: " + std::to_string(facts.archivedToday) +
           "</p>\r\n";
}

}  // namespace msgrelay::admin
