// One session with a route's modem: opening it (serial with speed negotiation, or an IP modem
// with its login), the initialisation sequence, sending one message with AT+CMGS, and reading
// what the modem received (polling its storage, and the +CMT/+CDS it pushes) into inbound
// processing. The route thread owns the session; nothing here is shared.
#pragma once

#include <memory>
#include <string>

#include "modem/at_engine.h"
#include "modem/pdu_codec.h"
#include "routing/links/modem/modem_link_settings.h"
#include "store/sms_message.h"

namespace msgrelay::routing::modem_link {

struct SendOutcome {
    bool ok = false;
    std::string errorText;  // "ERROR - ..." on failure
    std::string reference;  // the +CMGS reference as "%02X-<last 8 of recipient>", or ""
};

// Text mode puts the recipient between quotes on the command line and ends the text with
// Ctrl-Z: the recipient keeps a leading '+' and digits only, the text loses Ctrl-Z, ESC and the
// other control characters but the line feed, so no message can end early or run commands.
std::string TextModeRecipient(const std::string& recipient);
std::string TextModeBody(const std::string& text);

class ModemSession {
public:
    ModemSession(std::string routeId, const ModemLinkSettings& settings);

    // Opens the device and runs the initialisation; false with a "Modem Failure -- ..." text.
    bool Open(std::string* failure);
    // Sends one message (a queue file's content) to `recipient`.
    SendOutcome Send(const SmsMessage& message, const std::string& recipient);
    // Lists the modem's stored messages, hands each to inbound processing and deletes it once
    // stored. False when the modem did not answer the listing.
    bool PollStorage();
    // Waits up to `seconds` for the modem's own traffic (indications); true when a stored
    // message was announced.
    bool Idle(double seconds);
    // ATE0V1 answered OK, else the full test.
    bool StillAnswers();

    modem::AtEngine& Engine() { return *engine_; }

private:
    // Each command of a numbered list (CommandPreInit1, ...), its answer logged.
    void RunCommands(const std::vector<std::string>& commands);
    bool Initialise(std::string* failure);
    SendOutcome SendOnce(const SmsMessage& message, const std::string& recipient);
    std::optional<modem::SubmitPdu> BuildPdu(const SmsMessage& message,
                                             const std::string& recipient);
    // An SMS-DELIVER or SMS-STATUS-REPORT as hex: true when it reached inbound processing (or
    // needs no storing, as a temporary report); false only when storing failed.
    bool Receive(const std::string& pduHex);
    void RepairSmsc();

    std::string routeId_;
    ModemLinkSettings settings_;
    std::unique_ptr<modem::AtEngine> engine_;
    std::string smsc_;       // SMSC for the PDUs; repaired from AT+CSCA? after a 330
    std::string ownNumber_;  // PhoneNumber, else what AT+CNUM said
    bool wavecom_ = false;
    bool textMode_ = false;
    bool stored_ = true;  // the last received message was stored
};

}  // namespace msgrelay::routing::modem_link
