// The modem session: the initialisation with its fallbacks, AT+CMGS in PDU or text mode with
// the recovery after a failed exchange, the SMSC address repair and the Wavecom retry, and the
// storage poll whose messages are deleted only once inbound processing has stored them.
#include "routing/links/modem/modem_session.h"

#include <cstdio>
#include <ctime>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "modem/at_port.h"
#include "routing/links/ucp/ucp_receive_callback.h"
#include "store/activity_log_format.h"
#include "textcodec/text_codec.h"

namespace msgrelay::routing::modem_link {
namespace {

constexpr const char* kSource = "ThreadProcessModem";
constexpr const char* kReceiveSource = "ModemReceiveMessages";
constexpr char kCtrlZ[] = "\x1A";
constexpr char kEsc[] = "\x1B";
// Error texts are cut to this many characters, the prefix included.
constexpr size_t kModemResponseMax = 498;

bool Ok(const modem::AtAnswer& answer) {
    return answer.state == modem::AnswerState::kOk;
}

bool Contains(const std::string& text, std::string_view what) {
    return text.find(what) != std::string::npos;
}

// An answer for an error text: control characters as blanks, at most 498 characters in all.
std::string ResponseText(std::string_view prefix, const std::string& answer) {
    std::string text(prefix);
    for (const char c : answer) {
        // Every byte below 0x20, CR and LF included, becomes a blank, so a multi-line answer reads
        // as one line.
        text += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    if (text.size() > kModemResponseMax) {
        text.resize(kModemResponseMax);
    }
    return text;
}

std::string LastEight(const std::string& number) {
    // Keeps the last eight characters: "+441234567890" gives "34567890".
    return number.size() > 8 ? number.substr(number.size() - 8) : number;
}

std::string Ucs2Hex(const std::string& utf8) {
    // Each UTF-16 unit becomes two octets, high one first, and the whole is then hex: "A" gives
    // "0041".
    const std::u16string units = textcodec::Utf8ToUcs2(utf8);
    std::string octets;
    octets.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        octets += static_cast<char>(unit >> 8);
        octets += static_cast<char>(unit & 0xFF);
    }
    return textcodec::OctetsToHex(octets);
}

// The decimal after "+CMGS:" (0 is a valid reference), or -1.
int CmgsReference(const std::string& answer) {
    const size_t at = answer.find("+CMGS:");
    if (at == std::string::npos) {
        return -1;
    }
    // Skips the six characters of "+CMGS:" and any spaces after them.
    size_t i = at + 6;
    while (i < answer.size() && answer[i] == ' ') {
        ++i;
    }
    int value = -1;
    while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9') {
        // value starts at -1 and turns into 0 at the first digit, so an answer without digits
        // stays -1. "+CMGS: 17" gives 17, "+CMGS: " gives -1, and anything above 255 also gives
        // -1.
        value = (value < 0 ? 0 : value * 10) + (answer[i] - '0');
        ++i;
    }
    return value >= 0 && value <= 255 ? value : -1;
}

std::string ReportStamp(const modem::PduTimestamp& t) {
    char text[64];
    // The zone is in quarter hours: -10 prints "-0230", that is 2 hours 30 minutes behind.
    const int zone = t.zoneQuarters < 0 ? -t.zoneQuarters : t.zoneQuarters;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %s%02d%02d", t.FullYear(),
                  t.month, t.day, t.hour, t.minute, t.second, t.zoneQuarters < 0 ? "-" : "+",
                  zone / 4, zone % 4 * 15);
    return text;
}

}  // namespace

// Text mode puts the recipient between quotes on the command line: only a leading '+' and
// digits may go there, so no text can close the quotes and add a command.
std::string TextModeRecipient(const std::string& recipient) {
    std::string clean;
    for (const char c : recipient) {
        // A '+' is kept only while nothing has been kept yet: "+44 (0)12" gives "+44012".
        if ((c >= '0' && c <= '9') || (c == '+' && clean.empty())) {
            clean += c;
        }
    }
    return clean;
}

// A text-mode body ends at Ctrl-Z and is dropped at ESC: both, and every other control
// character but the line feed, are taken out so the text cannot end the message early and have
// the rest run as commands.
std::string TextModeBody(const std::string& text) {
    std::string clean;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\n') {
            clean += c;
        }
    }
    return clean;
}

ModemSession::ModemSession(std::string routeId, const ModemLinkSettings& settings)
    : routeId_(std::move(routeId)), settings_(settings), smsc_(settings.smsc) {}

bool ModemSession::Open(std::string* failure) {
    const modem::ModemLog log = [](std::string_view source, std::string_view text) {
        DebugLog(source, text);
    };
    std::string error;
    std::unique_ptr<modem::ModemPort> port;
    // An IP modem is reached by host and port; any other access opens the device path.
    if (settings_.access == ModemAccess::kIpModem) {
        port = modem::ConnectIpModem(settings_.device, static_cast<uint16_t>(settings_.port), log,
                                     &error);
    } else {
        port = modem::OpenSerialPort(settings_.device, &error);
    }
    if (!port) {
        DebugLog("OpenDevice", error);
        *failure =
            "Modem Failure -- Unable to access modem, ensure that it is powered on and passes "
            "diagnostic tests.";
        return false;
    }
    engine_ = std::make_unique<modem::AtEngine>(std::move(port), settings_.engine, log);
    engine_->SetStopCheck([] { return ShutdownRequested(); });
    engine_->AddSecret(settings_.pin);
    // Unsolicited PDU-mode messages arriving during any exchange go to Receive, and its result is
    // kept in stored_.
    engine_->SetIndicationHandler([this](const modem::UnsolicitedMessage& message) {
        if (message.pduMode) {
            stored_ = Receive(message.body);
        }
    });
    if (settings_.access == ModemAccess::kIpModem) {
        // IP modems run the login script instead of speed negotiation. A serial port for which no
        // speed is found fails to open.
        if (!engine_->LogIn(settings_.login, &error)) {
            DebugLog("OpenDevice", error);
            *failure = "Modem Failure -- " + error;
            return false;
        }
    } else if (engine_->NegotiateSpeed() == 0) {
        *failure =
            "Modem Failure -- Unable to access modem, ensure that it is powered on and passes "
            "diagnostic tests.";
        return false;
    }
    return Initialise(failure);
}

void ModemSession::RunCommands(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        engine_->Command(command + "\r", 30);
    }
}

bool ModemSession::Initialise(std::string* failure) {
    // The PIN is entered only when AT+CPIN? does not answer READY. Initialisation goes on whatever
    // the entry returns.
    if (!settings_.pin.empty() && !Contains(engine_->Command("AT+CPIN?\r", 5).text, "READY")) {
        engine_->Command("AT+CPIN=\"" + settings_.pin + "\"\r", 30);
        engine_->Command("AT+CPIN?\r", 25);
    }
    RunCommands(settings_.preInit);
    // ATE0V1 (echo off, verbose answers) has to succeed twice in a row.
    if (!Ok(engine_->Command("ATE0V1\r", 30)) || !Ok(engine_->Command("ATE0V1\r", 30))) {
        *failure = "Modem Failure -- Error initializing modem";
        return false;
    }
    const modem::AtAnswer identity = engine_->Command("ATI0\r", 30);
    DebugLog("ATI0", identity.text);
    // A WAVECOM identity turns on the CMS 512/513 retry in Send.
    wavecom_ = Contains(identity.text, "WAVECOM");
    // Phase 0 is tried first, then 128. If both are refused, the modem still passes when AT+CSMS?
    // answers OK with +CSMS:.
    if (!Ok(engine_->Command("AT+CSMS=0\r", 30)) && !Ok(engine_->Command("AT+CSMS=128\r", 30))) {
        const modem::AtAnswer service = engine_->Command("AT+CSMS?\r", 30);
        if (!Ok(service) || !Contains(service.text, "+CSMS:")) {
            *failure = "Modem Failure -- Modem does not support SMS";
            return false;
        }
    }
    textMode_ = settings_.textMode;
    // PDU mode is preferred. A modem that refuses AT+CMGF=0 falls back to text mode, which must
    // then be accepted.
    if (!textMode_ && !Ok(engine_->Command("AT+CMGF=0\r", 30))) {
        textMode_ = true;
    }
    if (textMode_ && !Ok(engine_->Command("AT+CMGF=1\r", 30))) {
        *failure =
            "Modem Failure -- Modem does not properly support command for sending SMS (AT+CMGS - "
            "text mode)";
        return false;
    }
    if (settings_.receiveSms) {
        engine_->Command("AT+CPMS?\r", 30);
        // Stored messages are announced (+CMTI) and read from the storage, so a message is
        // deleted from the modem only once it is stored here; status reports come directly.
        const bool direct = settings_.receiveTo == "Direct";
        // The CNMI forms are tried from fullest to barest until one is accepted. If none is
        // accepted, initialisation still goes on.
        const char* const indications[] = {direct ? "AT+CNMI=2,2,2,1,0\r" : "AT+CNMI=2,1,0,1\r",
                                           direct ? "AT+CNMI=2,2\r" : "AT+CNMI=2,1\r",
                                           "AT+CNMI=2\r"};
        for (const char* command : indications) {
            if (Ok(engine_->Command(command, 5))) {
                break;
            }
        }
        // Direct routing and an empty ReceiveTo use SIM storage "SM"; otherwise ReceiveTo names
        // the storage. It is set for three memories, then two, then one.
        const std::string storage =
            settings_.receiveTo.empty() || direct ? "SM" : settings_.receiveTo;
        const std::string quoted = "\"" + storage + "\"";
        if (!Ok(engine_->Command("AT+CPMS=" + quoted + "," + quoted + "," + quoted + "\r", 10)) &&
            !Ok(engine_->Command("AT+CPMS=" + quoted + "," + quoted + "\r", 10))) {
            engine_->Command("AT+CPMS=" + quoted + "\r", 10);
        }
    }
    engine_->Command("AT+CMEE=1\r", 10);
    engine_->Command("AT+CSQ\r", 10);
    ownNumber_ = settings_.phoneNumber;
    // AT+CNUM is always asked, but its answer is used only when no PhoneNumber is configured.
    const modem::AtAnswer numbers = engine_->Command("AT+CNUM\r", 10);
    const size_t cnum = numbers.text.find("+CNUM:");
    if (ownNumber_.empty() && cnum != std::string::npos) {
        const size_t comma = numbers.text.find(',', cnum);
        if (comma != std::string::npos) {
            std::string number;
            // The number is the field after the first comma, with quotes and line ends taken out.
            // +CNUM: "Own","441234",145 gives 441234, which becomes "+441234", cut to at most 50
            // characters.
            for (size_t i = comma + 1; i < numbers.text.size() && numbers.text[i] != ','; ++i) {
                if (numbers.text[i] != '"' && numbers.text[i] != '\r' && numbers.text[i] != '\n') {
                    number += numbers.text[i];
                }
            }
            if (!number.empty() && number.front() >= '0' && number.front() <= '9') {
                number.insert(0, "+");
            }
            ownNumber_ = number.substr(0, 50);
        }
    }
    RunCommands(settings_.postInit);
    DebugLogF(kSource, "Modem initialization complete:  %s", routeId_.c_str());
    return true;
}

std::optional<modem::SubmitPdu> ModemSession::BuildPdu(const SmsMessage& m,
                                                       const std::string& recipient) {
    modem::SubmitRequest request;
    request.recipient = recipient;
    // smsc_ may hold the address RepairSmsc read from the modem.
    request.smsc = smsc_;
    request.noSmscField = settings_.excludeSmsc;
    request.pid = m.pid;
    request.dcs = m.dcs;
    // The message's own validity takes precedence over the route's.
    request.validity = m.validity.empty() ? settings_.validity : m.validity;
    // A status report is requested only when the message wants a receipt and the route does not
    // disable receipts.
    if ((m.flags & kSmsReceiptRequested) != 0 && !settings_.disableDeliveryReceipt) {
        request.options |= modem::kSubmitStatusReport;
    }
    if ((m.flags & kSmsReplyRequested) != 0) {
        request.options |= modem::kSubmitReplyPath;
    }
    request.udhPresent = !m.udh.empty();
    if (m.binary) {
        request.userDataIsText = false;
        request.userData = m.udh + m.data;
    } else {
        const DcsAlphabet alphabet = ClassifyDcs(m.dcs);
        // GSM text holding characters outside the GSM alphabet is sent as UCS-2, with the DCS
        // changed to match.
        if (alphabet == DcsAlphabet::kUcs2 ||
            (alphabet == DcsAlphabet::kGsmDefault && textcodec::RequiresUnicode(m.data))) {
            if (alphabet != DcsAlphabet::kUcs2) {
                request.dcs = kDcsUcs2;
            }
            request.userDataIsText = false;
            request.userData = m.udh + Ucs2Hex(m.data);
        } else if (alphabet == DcsAlphabet::kGsmDefault && !m.udh.empty()) {
            // A segment of a long text: packed behind its header, with the fill bits.
            request.userDataIsText = false;
            request.userData =
                m.udh + textcodec::PackSeptetsHex(textcodec::Utf8ToGsm(m.data),
                                                  static_cast<unsigned>(m.udh.size() / 2));
        } else if (alphabet == DcsAlphabet::kGsmDefault) {
            // Plain GSM text without a header goes as m.data itself, not as hex.
            request.userData = m.data;
        } else {
            // Any other alphabet goes as its raw octets in hex behind the header.
            request.userDataIsText = false;
            request.userData = m.udh + textcodec::OctetsToHex(m.data);
        }
    }
    // Each PDU takes the next message reference, with testZeroMr passed to its choice.
    return modem::BuildSubmitPdu(request, modem::NextMessageReference(settings_.testZeroMr));
}

SendOutcome ModemSession::SendOnce(const SmsMessage& m, const std::string& recipient) {
    SendOutcome outcome;
    // CommandPreSend runs before every call, so the retries in Send run it again.
    RunCommands(settings_.preSend);
    std::string command;
    std::string body;
    if (textMode_) {
        // Text mode cannot carry binary data. The error returns before any exchange, so neither
        // the recovery sequence nor CommandPostSend runs.
        if (m.binary) {
            outcome.errorText = "ERROR - binary messages not supported for this modem";
            return outcome;
        }
        command = "AT+CMGS=\"" + TextModeRecipient(recipient) + "\"\r";
        body = TextModeBody(m.data);
    } else {
        const std::optional<modem::SubmitPdu> pdu = BuildPdu(m, recipient);
        if (!pdu) {
            outcome.errorText = "ERROR - message cannot be encoded for this modem";
            return outcome;
        }
        // AT+CMGS is given the TPDU length from BuildSubmitPdu, not the length of the hex.
        command = "AT+CMGS=" + std::to_string(pdu->tpduLength) + "\r";
        body = pdu->hex;
    }
    bool failedExchange = false;
    // An indication that ends the wait for the prompt: the half-begun message is cancelled and
    // the same message started again (a few times at most).
    for (int attempt = 0; attempt < 3 && outcome.errorText.empty() && !outcome.ok; ++attempt) {
        if (!engine_->SendModemCommand(command)) {
            outcome.errorText = "ERROR - Error communication with modem (1)";
            failedExchange = true;
            break;
        }
        const modem::AtAnswer prompt = engine_->ReceiveModemCommand(true, {}, 15);
        if (prompt.state != modem::AnswerState::kPrompt && prompt.newMessage && attempt < 2) {
            // ESC cancels the half-begun message, and CR and AT+CNMA acknowledge the indication.
            // Up to ten one-second reads then drain what the modem still sends, stopping at the
            // first empty read, before the command goes again.
            engine_->SendModemCommand(kEsc);
            engine_->Sleep(0.1);
            engine_->SendModemCommand("\r");
            engine_->SendModemCommand("AT+CNMA\r");
            for (int i = 0; i < 10 && !engine_->ReceiveModemCommand(false, {}, 1).text.empty();
                 ++i) {
            }
            continue;
        }
        if (prompt.state != modem::AnswerState::kPrompt) {
            outcome.errorText = prompt.readFailed
                                    ? "ERROR - Error waiting for response from modem (1)"
                                    : ResponseText("ERROR - Modem Response (1):  ", prompt.text);
            failedExchange = true;
            break;
        }
        if (!engine_->SendModemCommand(body + kCtrlZ)) {
            outcome.errorText = "ERROR - Error communication with modem (2)";
            failedExchange = true;
            break;
        }
        const modem::AtAnswer result = engine_->ReceiveModemCommand(false, {}, 120);
        const int reference = CmgsReference(result.text);
        // Success is either a +CMGS reference, or a bare OK when ModemSendResponseSimple is on; a
        // bare OK leaves the reference empty.
        if (reference >= 0 || (settings_.sendResponseSimple && Ok(result))) {
            outcome.ok = true;
            if (reference >= 0) {
                char key[8];
                // The key is the reference as two hex digits, a dash, and the recipient's last
                // eight characters: reference 17 to "+441234567890" gives "11-34567890".
                std::snprintf(key, sizeof key, "%02X-", reference);
                outcome.reference = key + LastEight(recipient);
            }
        } else if (result.text.empty()) {
            outcome.errorText = "ERROR - Error waiting for response from modem (2)";
            failedExchange = true;
        } else {
            outcome.errorText = ResponseText("ERROR - Modem Response (2):  ", result.text);
            failedExchange = true;
        }
    }
    if (failedExchange) {
        // Whatever half-state the modem is in (a prompt still open, a message half sent):
        // ESC drops it, and a plain AT shows it listens again.
        engine_->SendModemCommand(kEsc);
        engine_->SendModemCommand("\r");
        engine_->SendModemCommand("AT\r");
        // Up to ten one-second reads clear what the modem still sends, ending at the first empty
        // read.
        for (int i = 0; i < 10 && !engine_->ReceiveModemCommand(false, {}, 1).text.empty(); ++i) {
        }
    }
    // CommandPostSend runs after every exchange that was started, whether it succeeded or failed.
    RunCommands(settings_.postSend);
    return outcome;
}

void ModemSession::RepairSmsc() {
    const modem::AtAnswer answer = engine_->Command("AT+CSCA?\r", 30);
    const size_t at = answer.text.find("+CSCA:");
    if (at != std::string::npos) {
        // The number is the digits after the first '+' that follows "+CSCA:", so +CSCA:
        // "+4412345678",145 gives "+4412345678". Without a '+', the loop starts at the end of the
        // text and the number stays "+".
        const size_t plus = answer.text.find('+', at + 1);
        std::string number = "+";
        for (size_t i = plus == std::string::npos ? answer.text.size() : plus + 1;
             i < answer.text.size() && answer.text[i] >= '0' && answer.text[i] <= '9'; ++i) {
            number += answer.text[i];
        }
        // More than five characters (the '+' and at least five digits) counts as an address. A
        // shorter result leaves smsc_ empty, and AT+WS46=12 is sent instead.
        if (number.size() > 5) {
            smsc_ = number;
            DebugLogF(kSource, "SMSC address from the modem: %s", smsc_.c_str());
            return;
        }
    }
    engine_->Command("AT+WS46=12\r", 30);
}

SendOutcome ModemSession::Send(const SmsMessage& message, const std::string& recipient) {
    SendOutcome outcome;
    bool repaired = false;
    // The Wavecom retry and the single SMSC repair both come within ten tries in all.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        outcome = SendOnce(message, recipient);
        if (outcome.ok) {
            break;
        }
        const std::string& error = outcome.errorText;
        // A Wavecom modem answering CMS error 512 or 513 gets the same message again after three
        // seconds, within the ten-try limit.
        if (wavecom_ && (Contains(error, "ERROR: 512") || Contains(error, "ERROR 512") ||
                         Contains(error, "ERROR: 513") || Contains(error, "ERROR 513"))) {
            DebugLog(kSource, Contains(error, "512") ? "Retry CMS ERROR 512 for Wavecom modems"
                                                     : "Retry CMS ERROR 513 for Wavecom modems");
            engine_->Sleep(3);
            continue;
        }
        // No SMSC known and the network says the SMSC address is unknown: the modem's own
        // setting is read, and the message goes once more with it.
        if (!repaired && smsc_.empty() && !textMode_ && Contains(error, "CMS ERROR") &&
            Contains(error, "330")) {
            repaired = true;
            RepairSmsc();
            // If the modem gave no usable address, the error stands and the loop ends.
            if (!smsc_.empty()) {
                continue;
            }
        }
        break;
    }
    return outcome;
}

bool ModemSession::Receive(const std::string& pduHex) {
    modem::DecodeOptions options;
    options.alphaSenderAddressBug = settings_.alphaSenderAddressBug;
    options.checkMissingSmsc = settings_.checkMissingSmsc;
    modem::DecodeError error = modem::DecodeError::kNone;
    const modem::DecodedPdu pdu = modem::DecodePdu(pduHex, options, &error);
    if (pdu.smscMissing) {
        DebugLog(kReceiveSource, "SMSC address missing/invalid in SMS-STATUS-REPORT PDU");
    }
    if (error != modem::DecodeError::kNone) {
        DebugLogF(kReceiveSource, "Undecodable PDU dropped: %s", pduHex.c_str());
        // An undecodable PDU returns true, so the storage poll deletes it instead of stopping on
        // it at every poll.
        return true;
    }
    // When the PDU names its SMSC, that address goes to inbound processing as ReceivedSMSC=....
    std::string extra = pdu.smsc.empty() ? std::string() : "ReceivedSMSC=" + pdu.smsc;
    if (pdu.kind == modem::PduKind::kDeliver) {
        DebugLogF(kReceiveSource, "Sender Address = %s", pdu.address.c_str());
        // Only GSM text without a header goes as text. Anything else, long-text segments included,
        // goes as its hex data with the UDH hex alongside.
        const bool text = pdu.gsmText && !pdu.udhPresent;
        const std::string message = text ? pdu.text : pdu.dataHex;
        DebugLogF(kReceiveSource, text ? "Message = %s" : "Binary Message = %s", message.c_str());
        // True only when ReceiveSmscMessage returns 1; anything else leaves the message in the
        // modem's storage.
        return ucp_link::ReceiveSmscMessage(kReceiveSource, routeId_.c_str(), pdu.address.c_str(),
                                            ownNumber_.c_str(), pdu.pid, pdu.dcs,
                                            pdu.udhHex.c_str(), message.c_str(), 0, text ? 0 : 1,
                                            "", extra.data()) == 1;
    }
    const modem::ReportOutcome outcome = modem::StatusOutcome(pdu.status);
    // Reports with a temporary status return true without a receipt, so the poll deletes them.
    if (outcome == modem::ReportOutcome::kTemporary) {
        DebugLog(kReceiveSource,
                 "Delivery report indicates temporary delivery error.  Delivery report "
                 "suppressed.");
        return true;
    }
    // The sent message is found by the service-centre time stamp key, else by the reference
    // (0 included: it is a reference like any other).
    std::string key = modem::TimestampReceiptKey(pdu.scts, pdu.address);
    SmsMessageIdRecord record{};
    bool found = SMSCMessageIdGetQuick(routeId_.c_str(), key.c_str(), &record) != 0;
    if (!found) {
        // The reference key is tried only when the time-stamp key finds nothing. key keeps
        // whichever was tried last and goes with the receipt.
        key = modem::ReferenceReceiptKey(pdu.messageReference, pdu.address);
        found = SMSCMessageIdGetQuick(routeId_.c_str(), key.c_str(), &record) != 0;
    }
    const bool delivered = outcome == modem::ReportOutcome::kDelivered;
    std::string text;
    // The old format is a readable line with full time stamps, the status in hex and its text.
    if (settings_.oldReceiptFormat) {
        char status[16];
        std::snprintf(status, sizeof status, " Status: %02X ", pdu.status);
        text = "Report: " + pdu.address + " SMSC: " + pdu.smsc +
               " Submitted: " + ReportStamp(pdu.scts) + " Reported: " + ReportStamp(pdu.discharge) +
               status + modem::StatusText(pdu.status);
    } else {
        char receipt[256];
        // The receipt reads like an SMPP delivery receipt. The id is "unknown" when no record was
        // found, dlvrd is 1 only when delivered, and err is the TP status in three hex digits, so
        // status 0x45 gives 045.
        std::snprintf(receipt, sizeof receipt,
                      "id:%s sub:001 dlvrd:%03d submit date:%02d%02d%02d%02d%02d done "
                      "date:%02d%02d%02d%02d%02d stat:%s err:%03X",
                      found ? record.gatewayId : "unknown", delivered ? 1 : 0, pdu.scts.year,
                      pdu.scts.month, pdu.scts.day, pdu.scts.hour, pdu.scts.minute,
                      pdu.discharge.year, pdu.discharge.month, pdu.discharge.day,
                      pdu.discharge.hour, pdu.discharge.minute, delivered ? "DELIVRD" : "REJECTD",
                      pdu.status);
        text = receipt;
    }
    // Every report that is neither temporary nor delivered is flagged as failed.
    const unsigned flags =
        delivered ? (kSmsIsReceipt | kSmsReceiptDelivered) : (kSmsIsReceipt | kSmsReceiptFailed);
    return ucp_link::ReceiveSmscMessage(kReceiveSource, routeId_.c_str(), pdu.address.c_str(),
                                        ownNumber_.c_str(), 0, 0, "", text.c_str(), flags, 0,
                                        key.c_str(), extra.data()) == 1;
}

bool ModemSession::PollStorage() {
    // Lists unread messages (0) first and then, when ProcessReadMessages is on, read ones (1), as
    // in PDU mode.
    for (const int listing : {0, 1}) {
        if (listing == 1 && !settings_.processReadMessages) {
            break;
        }
        const modem::AtAnswer answer =
            engine_->Command("AT+CMGL=" + std::to_string(listing) + "\r", 30);
        if (!Ok(answer)) {
            // An ERROR answer counts as a poll without messages. A timeout or any other answer
            // fails the poll, which adds to the route's errors.
            return answer.state == modem::AnswerState::kError;
        }
        const std::string& text = answer.text;
        for (size_t at = text.find("+CMGL: "); at != std::string::npos;
             at = text.find("+CMGL: ", at + 1)) {
            // The index is the number after "+CMGL: ", and the PDU is the next non-empty line:
            // "+CMGL: 3,0,,24\r\n<pdu>\r\n" gives index 3.
            const unsigned index =
                static_cast<unsigned>(std::strtoul(text.c_str() + at + 7, nullptr, 10));
            const size_t lineEnd = text.find_first_of("\r\n", at);
            // A header line with no line end after it ends this listing.
            if (lineEnd == std::string::npos) {
                break;
            }
            size_t pduStart = lineEnd;
            while (pduStart < text.size() && (text[pduStart] == '\r' || text[pduStart] == '\n')) {
                ++pduStart;
            }
            const size_t pduEnd = text.find_first_of("\r\n", pduStart);
            // With no line end after the PDU, pduEnd is npos and substr takes the rest of the
            // text.
            const std::string pdu = text.substr(pduStart, pduEnd - pduStart);
            DebugLogF(kReceiveSource, "Decoding received message index %u from message storage %s",
                      index, settings_.receiveTo.empty() ? "SM" : settings_.receiveTo.c_str());
            // Deleted only once stored: a crash between the two gives a duplicate, never a loss.
            if (!Receive(pdu)) {
                // A message that inbound processing did not accept stops the poll and stays on the
                // modem for the next one.
                return false;
            }
            engine_->Command("AT+CMGD=" + std::to_string(index) + "\r", 30);
        }
    }
    return true;
}

bool ModemSession::Idle(double seconds) {
    // Listens for the given number of seconds and returns true when a new-message indication
    // arrived.
    return engine_->Listen(seconds).newMessage;
}

bool ModemSession::StillAnswers() {
    // A quick ATE0V1 answer is enough; only when it fails does the fuller ModemTest run.
    return Ok(engine_->Command("ATE0V1\r", 5)) || engine_->ModemTest(routeId_, false);
}

}  // namespace msgrelay::routing::modem_link
