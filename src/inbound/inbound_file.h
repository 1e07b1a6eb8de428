// The inbound file: what a receiver got, as one "[SMS-IN]" section that the inbound threads
// pick up from the inbound directory.
//
// Every value comes from outside the gateway (an SMSC, a handset, a client), so every value
// goes through the store's IniFormWriter: a sender or an SMPP option carrying CR LF can never
// add a key of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::inbound {

// The most of Data that is stored, counted after CR and LF became "\r" and "\n": all that the
// queue loader reads back, so a long text (an SMPP message_payload) is stored whole.
inline constexpr size_t kInboundDataMax = sms_kept::kData;

// One received message or receipt, as it is stored.
struct InboundFileFields {
    std::string modemName;  // the receiving route
    std::string sender;
    std::string recipient;
    std::string udh;   // hex
    std::string data;  // UTF-8 text, or hex when binary
    uint8_t pid = 0;
    uint8_t dcs = 0;
    std::string scts;
    bool binary = false;
    uint32_t flags = 0;  // kSms* bits of store/sms_message.h
    std::string receiptMessageId;
    std::string serviceType;
    std::string smppOptions;
    std::string routeToLocalUser;
    std::string receivedSmsc;
    bool duplicateFor2Way = false;
};

enum class InboundKind {
    kMessage,           // "in"
    kReceipt,           // "rec": a receipt that carries the gateway's own message id
    kUnresolvedReceipt  // "rct": the id is the SMSC's and still has to be resolved
};

// The same message in the two forms: the file's fields and the loaded record.
InboundFileFields FieldsOfMessage(const SmsMessage& message);
SmsMessage MessageOfFields(const InboundFileFields& fields);

// The kind of file for a message: "rct" whenever the receipt id is still the SMSC's, "rec" for
// a receipt with a message id, else "in".
InboundKind InboundKindOf(uint32_t flags, std::string_view receiptMessageId, bool resolveReceiptId);
std::string_view InboundExtension(InboundKind kind);

// The file text: "[SMS-IN]" (or `section`) and the keys in the order the inbound threads have
// always read them, each only when it has a value: ModemName, Sender (always), PhoneNumber, UDH,
// pid and dcs ("%X", only when not 0), SCTS, Data (at most kInboundDataMax characters), Binary,
// ReceiptRequested, NonDelReceiptRequested, one of ReceiptIntransit / ReceiptFailed /
// ReceiptDelivered and ReceiptMessageId (receipts only), ServiceType (99 characters),
// SMPPOptions (499), RouteToLocalUser, ReceivedSMSC, DuplicateMessageFor2Way.
std::string FormatInboundFile(const InboundFileFields& fields, std::string_view section = "SMS-IN");

// The longest prefix of `data` whose stored (escaped) form has at most `limit` characters, cut
// on a character boundary: never inside a UTF-8 sequence, and for hex never inside an octet.
std::string_view CutStoredData(std::string_view data, size_t limit, bool hex);

}  // namespace msgrelay::inbound
