// The inbox page ("/ADMIN/INBOX"): the inbound files waiting in the inbound directory (and its
// overflow subdirectories) for the inbound threads, messages (*.IN) and receipts (*.REC), the
// first ones with their sender, recipient and text, and how many inbound messages were archived
// today. Every value came from an SMSC or a handset and is shown as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::admin {

struct InboxMessage {
    std::string file;  // relative to the inbound directory
    std::string sender;
    std::string recipient;
    std::string text;  // Data as stored, its "\r" and "\n" turned back into line ends
};

struct InboxPageFacts {
    std::vector<InboxMessage> waiting;  // the first ones, by name
    size_t waitingTotal = 0;
    size_t archivedToday = 0;  // messages in today's inbound archive
};

// The first this many waiting files are listed.
constexpr size_t kInboxListed = 200;

// Sender, PhoneNumber and Data of an inbound file's text. Pure.
InboxMessage ParseInboundFileText(std::string_view text);

InboxPageFacts GatherInboxPageFacts();

// The page's content (what replaces "@@CONTENT@@" in INBOX.HTM).
std::string RenderInboxPage(const InboxPageFacts& facts);

}  // namespace msgrelay::admin
