/*
 * Builds and queues the automatic SMS that answers an inbound message. ReplySmppOptions turns the
 * inbound message's "SMPPOption_name=value" list into the reply's list: subaddresses swapped
 * first, then the options a copy list names copied unchanged. BuildSMSReply swaps sender and
 * recipient and picks a queue directory for the route. It then hands the reply to the long-message
 * writer, which may split it into several files, and counts and reports each written file to the
 * accounting callback.
 */
#include "inbound/sms_reply.h"

#include <strings.h>

#include <vector>

#include "accounts/accounting_callback.h"
#include "core/settings.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "inbound/account_delivery.h"
#include "routing/segment_writer.h"
#include "store/stat_counters.h"
#include "textcodec/text_codec.h"

namespace msgrelay::inbound {
namespace {

// Every SMPP option in an option string carries this prefix; OptionsOf strips it and Append adds
// it back.
constexpr std::string_view kOptionPrefix = "SMPPOption_";

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

struct Option {
    std::string_view name;  // without the prefix
    std::string_view value;
};

// Splits on ';', trims blanks and tabs, and keeps only items that start with the prefix (any case)
// and hold '='. The views point into `text`, so it must outlive the result. Example: "
// SMPPOption_foo=1;bar=2" gives one option, name "foo", value "1".
std::vector<Option> OptionsOf(std::string_view text) {
    std::vector<Option> options;
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view item = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos || item.size() < kOptionPrefix.size() ||
            strncasecmp(item.data(), kOptionPrefix.data(), kOptionPrefix.size()) != 0) {
            continue;
        }
        options.push_back({item.substr(kOptionPrefix.size(), equals - kOptionPrefix.size()),
                           item.substr(equals + 1)});
    }
    return options;
}

// Entries are joined by "; ", so the first entry of an empty string gets no separator in front.
void Append(std::string& options, std::string_view name, std::string_view value) {
    if (!options.empty()) {
        options += "; ";
    }
    options += kOptionPrefix;
    options += name;
    options += '=';
    options += value;
}

}  // namespace

std::string ReplySmppOptions(std::string_view messageOptions, std::string_view copyList) {
    std::vector<std::string_view> copied;
    // Names may be separated by ',' or ';' and padded with blanks or tabs; empty names from
    // doubled separators are dropped.
    while (!copyList.empty()) {
        const size_t end = copyList.find_first_of(",;");
        const std::string_view name = Trim(copyList.substr(0, end));
        copyList = end == std::string_view::npos ? std::string_view{} : copyList.substr(end + 1);
        if (!name.empty()) {
            copied.push_back(name);
        }
    }
    std::string reply;
    // Subaddresses are swapped in a first pass so they lead the reply's list; a subaddress also
    // named in the copy list is copied as well, giving both.
    for (const Option& option : OptionsOf(messageOptions)) {
        if (EqualNoCase(option.name, "source_subaddress")) {
            Append(reply, "dest_subaddress", option.value);
        } else if (EqualNoCase(option.name, "dest_subaddress")) {
            Append(reply, "source_subaddress", option.value);
        }
    }
    for (const Option& option : OptionsOf(messageOptions)) {
        // A copied option keeps the message's spelling of its name, since the match ignores case;
        // the break keeps a name listed twice from copying one option twice. Example:
        // "SMPPOption_source_subaddress=A0; SMPPOption_Foo=1" with copy list "foo" gives
        // "SMPPOption_dest_subaddress=A0; SMPPOption_Foo=1".
        for (const std::string_view name : copied) {
            if (EqualNoCase(option.name, name)) {
                Append(reply, option.name, option.value);
                break;
            }
        }
    }
    return reply;
}

bool BuildSMSReply(const SmsMessage& message, std::string_view route, std::string_view text,
                   std::string_view replyOptions, std::string_view inboundMessageId) {
    SmsMessage reply;
    reply.submittedBy = "Auto-response to " + message.sender;
    reply.submitUser = std::string(kReplyAccount);
    reply.sender = message.recipient;
    reply.recipient = message.sender;
    reply.data = std::string(text);
    reply.smscRoute = std::string(route);
    reply.smppOptions = std::string(replyOptions);
    // Decided once from the text; the same flag picks the segment kind passed to
    // SegmentLongMessage.
    const bool unicode = textcodec::RequiresUnicode(text);
    if (unicode) {
        DebugLog("BuildSMSReply", "SMS message must be submitted with Unicode");
    }
    // The directory depends on the route (empty lets any route be chosen) and on today's value of
    // the SMS queue-size counter; without one the reply is not written and false is returned.
    const std::optional<std::string> directory =
        GetQueueDirectory(route, {}, ReadCounter(StatCounterName(kSmsQSizeCounter)).today);
    if (!directory) {
        DebugLogF("BuildSMSReply", "No queue directory for a reply over %.*s",
                  static_cast<int>(route.size()), route.data());
        return false;
    }
    const LongMessageWrite written = SegmentLongMessage(
        *directory, reply, unicode ? LongMessageKind::kUnicode : LongMessageKind::kGsmText);
    if (!written.ok) {
        DebugLogF("BuildSMSReply", "Reply to %s for %.*s not queued", message.sender.c_str(),
                  static_cast<int>(inboundMessageId.size()), inboundMessageId.data());
        return false;
    }
    // Each written file is one queued message: the queue counter rises by one and the accounting
    // callback gets a send event whose message id comes from that file's path, so a reply split
    // into three segments produces three events.
    for (const std::string& path : written.paths) {
        CountEvent(kSmsQSizeCounter);
        DebugLogF("BuildSMSReply", "Reply %s to %s", path.c_str(), message.sender.c_str());
        accounts::AccountingEvent event;
        event.type = std::string(accounts::kAccountingSend);
        event.account = std::string(kReplyAccount);
        event.recipient = reply.recipient;
        event.sender = reply.sender;
        event.content.data = reply.data;
        event.messageId = MessageIdOfPath(path);
        event.route = reply.smscRoute;
        event.smppOptions = reply.smppOptions;
        // Records whether this submission named a route.
        event.submissionNamedRoute = !route.empty();
        accounts::SMSAccountingCallback(event);
    }
    return true;
}

}  // namespace msgrelay::inbound
