/*
 * Converts between the stored inbound-file fields and the loaded message record, picks the file
 * kind and its extension, and renders the fields as one INI section. FormatInboundFile writes keys
 * in a fixed order through IniFormWriter and skips empty or zero values. It bounds Data,
 * ServiceType and SMPPOptions, and the cutting helpers keep each cut on a character boundary.
 */
#include "inbound/inbound_file.h"

#include <cstdio>

#include "store/ini_form_writer.h"

namespace msgrelay::inbound {
namespace {

constexpr size_t kServiceTypeMax = 99;
constexpr size_t kSmppOptionsMax = 499;

// Characters the value takes once stored: CR and LF become two, other control characters none.
size_t StoredWidth(char c) {
    // Counts width as the stored form does: CR and LF take two characters each, and other
    // characters that IsIniControl accepts are counted as none.
    if (c == '\r' || c == '\n') {
        return 2;
    }
    return IsIniControl(c) ? 0 : 1;
}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string HexText(uint8_t value) {
    char text[4];
    // "%X" has no leading zero, so 0x0A is written as "A"; four bytes hold two hex digits and the
    // NUL.
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// UTF-8 text cut to `limit` bytes without splitting a character.
std::string_view CutText(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    // text[end] is the first byte dropped, and text.size() > limit keeps it in range. If it
    // continues a character, the cut steps back so the whole character goes: "é" (C3 A9) cut to 1
    // becomes "".
    while (end > 0 && IsUtf8Continuation(text[end])) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

InboundFileFields FieldsOfMessage(const SmsMessage& m) {
    InboundFileFields f;
    f.modemName = m.modemName;
    f.sender = m.sender;
    f.recipient = m.recipient;
    f.udh = m.udh;
    f.data = m.data;
    f.pid = m.pid;
    f.dcs = m.dcs;
    f.scts = m.scts;
    f.binary = m.binary;
    f.flags = m.flags;
    f.receiptMessageId = m.receiptMessageId;
    f.serviceType = m.serviceType;
    f.smppOptions = m.smppOptions;
    f.routeToLocalUser = m.localUser;
    f.receivedSmsc = m.receivedSmsc;
    f.duplicateFor2Way = m.duplicateForTwoWay;
    return f;
}

SmsMessage MessageOfFields(const InboundFileFields& f) {
    SmsMessage m;
    m.modemName = f.modemName;
    m.sender = f.sender;
    m.recipient = f.recipient;
    m.udh = f.udh;
    m.data = f.data;
    m.pid = f.pid;
    m.dcs = f.dcs;
    m.scts = f.scts;
    m.binary = f.binary;
    m.flags = f.flags;
    m.receiptMessageId = f.receiptMessageId;
    m.serviceType = f.serviceType;
    m.smppOptions = f.smppOptions;
    // The record's localUser and the file's RouteToLocalUser are the same value under two names.
    m.localUser = f.routeToLocalUser;
    m.receivedSmsc = f.receivedSmsc;
    m.duplicateForTwoWay = f.duplicateFor2Way;
    return m;
}

InboundKind InboundKindOf(uint32_t flags, std::string_view receiptMessageId,
                          bool resolveReceiptId) {
    // resolveReceiptId outranks the flags, so the result is "rct" even when the id is empty.
    if (resolveReceiptId) {
        return InboundKind::kUnresolvedReceipt;
    }
    // A receipt flag without a message id falls through to an ordinary "in" message.
    if ((flags & kSmsIsReceipt) != 0 && !receiptMessageId.empty()) {
        return InboundKind::kReceipt;
    }
    return InboundKind::kMessage;
}

std::string_view InboundExtension(InboundKind kind) {
    switch (kind) {
        case InboundKind::kReceipt:
            return "rec";
        case InboundKind::kUnresolvedReceipt:
            return "rct";
        case InboundKind::kMessage:
            break;
    }
    return "in";
}

std::string_view CutStoredData(std::string_view data, size_t limit, bool hex) {
    size_t width = 0;
    size_t end = 0;
    // Takes characters while their stored width fits. With limit 5 and "ab\ncd" the widths run 1,
    // 2, 4, 5, and 'd' would reach 6, so the text cut is "ab\nc".
    while (end < data.size() && width + StoredWidth(data[end]) <= limit) {
        width += StoredWidth(data[end]);
        ++end;
    }
    if (end == data.size()) {
        return data;
    }
    if (hex) {
        // For hex an odd length is rounded down (7 becomes 6), so only whole octets are kept.
        return data.substr(0, end - end % 2);
    }
    while (end > 0 && IsUtf8Continuation(data[end])) {
        --end;
    }
    return data.substr(0, end);
}

std::string FormatInboundFile(const InboundFileFields& f, std::string_view section) {
    IniFormWriter out;
    out.Section(section);
    const auto addIfSet = [&](std::string_view key, std::string_view value) {
        if (!value.empty()) {
            out.Add(key, value);
        }
    };
    addIfSet("ModemName", f.modemName);
    // Sender is written even when empty, unlike the optional keys around it.
    out.Add("Sender", f.sender);
    addIfSet("PhoneNumber", f.recipient);
    addIfSet("UDH", f.udh);
    // A zero pid or dcs is left out, and reading it back gives the default 0 again.
    if (f.pid != 0) {
        out.Add("pid", HexText(f.pid));
    }
    if (f.dcs != 0) {
        out.Add("dcs", HexText(f.dcs));
    }
    addIfSet("SCTS", f.scts);
    addIfSet("Data", CutStoredData(f.data, kInboundDataMax, f.binary));
    if (f.binary) {
        out.Add("Binary", "1");
    }
    if ((f.flags & kSmsReceiptRequested) != 0) {
        out.AddYes("ReceiptRequested");
    }
    if ((f.flags & kSmsNonDelReceiptRequested) != 0) {
        out.AddYes("NonDelReceiptRequested");
    }
    if ((f.flags & kSmsIsReceipt) != 0) {
        // Only one status key is written, with in-transit ahead of failed ahead of delivered;
        // ReceiptMessageId appears only when the receipt flag is set.
        if ((f.flags & kSmsReceiptIntransit) != 0) {
            out.AddYes("ReceiptIntransit");
        } else if ((f.flags & kSmsReceiptFailed) != 0) {
            out.AddYes("ReceiptFailed");
        } else if ((f.flags & kSmsReceiptDelivered) != 0) {
            out.AddYes("ReceiptDelivered");
        }
        addIfSet("ReceiptMessageId", f.receiptMessageId);
    }
    // CutText counts raw UTF-8 bytes, not the escaped width that Data is measured in.
    addIfSet("ServiceType", CutText(f.serviceType, kServiceTypeMax));
    addIfSet("SMPPOptions", CutText(f.smppOptions, kSmppOptionsMax));
    addIfSet("RouteToLocalUser", f.routeToLocalUser);
    addIfSet("ReceivedSMSC", f.receivedSmsc);
    if (f.duplicateFor2Way) {
        out.AddYes("DuplicateMessageFor2Way");
    }
    return out.Take();
}

}  // namespace msgrelay::inbound
