// Collecting a modem's answer to one command out of the bytes it sends, while the modem may at
// any moment push unsolicited indications: "+CMTI:"/"+CDSI:" (a message was stored) and whole
// "+CMT:"/"+CDS:" messages (delivered directly), which can arrive before, inside or after the
// answer and split across reads.
//
// Pure: bytes in, decisions out. The engine (at_engine.h) does the reading, the time-outs and
// the acknowledgements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::modem {

// A complete "+CMT:" or "+CDS:" indication cut out of the answer.
struct UnsolicitedMessage {
    bool statusReport = false;  // "+CDS:"
    bool pduMode = false;       // a PDU line follows the header (else a text-mode indication)
    std::string header;         // the header line, without its line end
    std::string body;           // the PDU hex or the text line, without its line end
};

enum class AnswerState {
    kPending,  // nothing final yet
    kOk,       // "OK" followed by CR or LF (after `waitFor` when given)
    kError,    // "ERROR" followed somewhere by CR or LF ("+CMS ERROR: 330" too)
    kPrompt,   // the '>' prompt (prompt mode only)
};

class ResponseCollector {
public:
    // Adds bytes as read: NUL bytes become blanks, then complete indications are cut out.
    void Add(std::string_view bytes);

    // Where the answer stands. `waitFor` (may be empty): "OK" counts only after its first
    // occurrence.
    AnswerState State(bool promptMode, std::string_view waitFor) const;

    // The answer collected so far, indications removed.
    const std::string& Text() const { return text_; }
    // True once "+CMTI:" or "+CDSI:" was seen (stays set).
    bool NewMessageNoticed() const { return newMessage_; }
    // True while an indication has begun but not ended: the caller waits a little longer.
    bool IndicationIncomplete() const { return incomplete_; }
    // The indications cut out since the last call.
    std::vector<UnsolicitedMessage> TakeIndications();

    void Clear();

private:
    void Filter();

    std::string text_;
    std::vector<UnsolicitedMessage> indications_;
    bool newMessage_ = false;
    bool incomplete_ = false;
};

// True when the text holds "OK" followed by CR or LF.
bool IsOk(std::string_view text);

}  // namespace msgrelay::modem
