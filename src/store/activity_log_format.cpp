/*
 * Builds the text of activity log lines: a timestamp, comma-separated fixed fields, then optional
 * key=value items, the first after a comma and the rest after semicolons, and a closing CRLF.
 * Fields have CR and LF blanked so that no line can be split, while message text has them escaped.
 * ContentItems decides how content appears in the gateway-wide logs, and FormatUserLine builds its
 * own content items and enforces a length limit.
 */
#include "store/activity_log_format.h"

#include "acctstore/acctstore.h"

#include <cstdio>
#include <optional>

#include "store/activity_log_ucs2.h"

namespace msgrelay {
namespace {

// The year is printed without zero padding, while month, day, hour, minute and second always take
// two digits.
std::string Stamp(const SmsDateTime& t) {
    char text[64];
    snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(t.year),
             static_cast<unsigned>(t.month), static_cast<unsigned>(t.day),
             static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
             static_cast<unsigned>(t.second));
    return text;
}

std::string HexItem(const char* key, unsigned value) {
    char text[32];
    snprintf(text, sizeof text, "%s=%X", key, value);
    return text;
}

// Cuts `text` to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutText(std::string text, size_t max) {
    if (text.size() <= max) {
        return text;
    }
    size_t end = max;
    // The cut backs up past continuation bytes (10xxxxxx). For example, "aé" is 61 C3 A9 and max 2
    // gives text[2] = A9, a continuation byte, so end becomes 1. text[1] = C3 is a lead byte, so
    // the result is "a". text[end] is always in range because size exceeds max.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

// Appends ",item;item;..." when there is at least one item, then the line end.
std::string Finish(std::string line, const std::vector<std::string>& extras) {
    // For example, extras {"A=1","B=2"} append ",A=1;B=2\r\n", and no extras append only "\r\n".
    for (size_t i = 0; i < extras.size(); ++i) {
        line += i == 0 ? ',' : ';';
        line += extras[i];
    }
    line += "\r\n";
    return line;
}

void AddIfSet(std::vector<std::string>& items, const char* key, std::string_view value) {
    if (!value.empty()) {
        items.push_back(std::string(key) + "=" + OneLineField(value));
    }
}

std::string Fields(const SmsDateTime& when, std::initializer_list<std::string_view> fields) {
    std::string line = Stamp(when);
    // Each fixed field is written after a comma with CR and LF blanked, so a field cannot end the
    // line early.
    for (const std::string_view field : fields) {
        line += ',';
        line += OneLineField(field);
    }
    return line;
}

std::string_view TypeField(const LogContent& content) {
    return content.binary ? "Binary" : "Text";
}

}  // namespace

DcsAlphabet ClassifyDcs(uint8_t dcs) {
    // In the groups below 0x40, bits 3-2 pick the alphabet. 0x08 gives 10, which is UCS-2, and
    // 0x04 gives 01, which is kOther. 0x00 and 0x0C give GSM default.
    const unsigned bits32 = (dcs >> 2) & 0x3;
    if (dcs < 0x40) {
        if (bits32 == 0 || bits32 == 3) {
            return DcsAlphabet::kGsmDefault;
        }
        return bits32 == 2 ? DcsAlphabet::kUcs2 : DcsAlphabet::kOther;
    }
    if (dcs >= 0xC0 && dcs <= 0xDF) {
        return DcsAlphabet::kGsmDefault;
    }
    // 0xF4 has bit 2 set, so it fails this test and the next one and ends as kOther.
    if (dcs >= 0xF0 && (dcs & 0x04) == 0) {
        return DcsAlphabet::kGsmDefault;
    }
    if ((dcs >= 0xE0 && dcs <= 0xEF) || dcs == 0x48) {
        return DcsAlphabet::kUcs2;
    }
    return DcsAlphabet::kOther;
}

std::string OneLineField(std::string_view field) {
    std::string out(field);
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

std::string EscapeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> ContentItems(const LogContent& content, bool excludeDetails) {
    std::vector<std::string> items;
    if (excludeDetails) {
        return items;
    }
    // Non-binary content is text from the start. Binary content becomes text only when a
    // conversion below succeeds; otherwise it keeps its raw data and is marked Binary=1.
    bool asText = !content.binary;
    std::string data = content.data;
    // Binary UCS-2 and binary GSM-default content are shown as the text they carry.
    if (content.binary && ClassifyDcs(content.dcs) == DcsAlphabet::kUcs2) {
        if (std::optional<std::string> text = Ucs2HexToUtf8(data)) {
            asText = true;
            data = std::move(*text);
        }
    } else if (content.binary && ClassifyDcs(content.dcs) == DcsAlphabet::kGsmDefault) {
        // Packed septets, aligned after the UDH as they were sent.
        std::vector<char> text(data.size() * 4 + 16);
        // The buffer allows four output bytes per input byte plus 16. A nonzero return counts as
        // success, and the text is then taken up to its first NUL.
        if (GSM7ToUTF8String(content.udh.c_str(), data.c_str(), text.data(),
                             static_cast<unsigned>(text.size())) != 0) {
            asText = true;
            data = text.data();
        }
    }
    if (!asText) {
        items.emplace_back("Binary=1");
    }
    if (content.pid != 0) {
        items.push_back(HexItem("PID", content.pid));
    }
    if (content.dcs != 0) {
        items.push_back(HexItem("DCS", content.dcs));
    }
    AddIfSet(items, "UDH", content.udh);
    if (!data.empty()) {
        // The cut comes after conversion, so kLoggedContentMax limits the UTF-8 text rather than
        // the hex or septets.
        data = CutText(std::move(data), kLoggedContentMax);
        if (asText) {
            // Text is quoted with its line breaks escaped, while raw data is unquoted with its
            // line breaks blanked.
            items.push_back("Text=\"" + EscapeLineBreaks(data) + "\"");
        } else {
            items.push_back("Data=" + OneLineField(data));
        }
    }
    return items;
}

std::string FormatOutboundLine(const OutboundLogEntry& entry, const SmsDateTime& when,
                               bool excludeDetails) {
    std::vector<std::string> extras;
    AddIfSet(extras, "SubmitUser", entry.submitUser);
    AddIfSet(extras, "SMSCRouteName", entry.routeName);
    AddIfSet(extras, "Sender", entry.sender);
    AddIfSet(extras, "SMSCMsgId", entry.smscMsgId);
    for (std::string& item : ContentItems(entry.content, excludeDetails)) {
        extras.push_back(std::move(item));
    }
    return Finish(Fields(when, {entry.messageId, entry.submittedBy, entry.recipient, entry.result}),
                  extras);
}

std::string FormatInboundLine(const InboundLogEntry& entry, const SmsDateTime& when,
                              bool excludeDetails) {
    // Unlike the outbound and web lines, the content items come first here, before the route and
    // receipt items.
    std::vector<std::string> extras = ContentItems(entry.content, excludeDetails);
    AddIfSet(extras, "SMSCRouteName", entry.routeName);
    AddIfSet(extras, "Recip", entry.recipient);
    AddIfSet(extras, "SMSCReceiptMsgId", entry.receiptMsgId);
    AddIfSet(extras, "SMSCReceiptMsgIdOrig", entry.receiptMsgIdOrig);
    return Finish(Fields(when, {entry.sender, entry.route}), extras);
}

std::string FormatWebLine(const WebLogEntry& entry, const SmsDateTime& when, bool excludeDetails) {
    std::vector<std::string> extras;
    AddIfSet(extras, "Recip", entry.recipient);
    AddIfSet(extras, "Sender", entry.sender);
    for (std::string& item : ContentItems(entry.content, excludeDetails)) {
        extras.push_back(std::move(item));
    }
    return Finish(Fields(when, {entry.submitterAddress, entry.user, entry.messageId,
                                TypeField(entry.content)}),
                  extras);
}

std::string FormatLostLinesLine(unsigned long lost, const SmsDateTime& when) {
    // With lost = 3, the line is the stamp, then "System", then "3 lines of this log lost: ...",
    // with no extra items.
    const std::string text = std::to_string(lost) +
                             (lost == 1 ? " line" : " lines") +
                             " of this log lost: the file could not be written";
    return Fields(when, {"System", text}) + "\r\n";
}

std::string FormatUserLine(const UserLogEntry& entry, const SmsDateTime& when) {
    const LogContent& content = entry.content;
    // Nothing is converted here and no kLoggedContentMax cut applies: content goes out as stored,
    // Text is unquoted, and Binary=1 comes last.
    std::vector<std::string> extras;
    AddIfSet(extras, "Sender", entry.sender);
    if (content.pid != 0) {
        extras.push_back(HexItem("PID", content.pid));
    }
    if (content.dcs != 0) {
        extras.push_back(HexItem("DCS", content.dcs));
    }
    AddIfSet(extras, "UDH", content.udh);
    if (!content.data.empty()) {
        extras.push_back(content.binary ? "Data=" + OneLineField(content.data)
                                        : "Text=" + EscapeLineBreaks(content.data));
    }
    if (content.binary) {
        extras.emplace_back("Binary=1");
    }
    std::string line = Finish(Fields(when, {entry.user, entry.operation, entry.recipient,
                                            entry.submitter, entry.messageId, TypeField(content)}),
                              extras);
    // An over-long line is cut to kUserLogLineMax - 2 bytes (fewer at a UTF-8 boundary), which
    // drops its own CRLF, and then CRLF is added back. A 2100-byte line therefore ends at most
    // 2048 bytes long.
    if (line.size() > kUserLogLineMax) {
        line = CutText(std::move(line), kUserLogLineMax - 2) + "\r\n";
    }
    return line;
}

}  // namespace msgrelay
