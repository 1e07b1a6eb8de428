// The answer collector: indications are found by their header, their end worked out from the
// header itself (a PDU-mode "+CMT:" announces the TPDU length, the SMSC part gives its own), and
// only complete ones are cut out, so one split across reads waits for the rest.
#include "modem/at_collector.h"

#include <charconv>

#include "textcodec/text_codec.h"

namespace msgrelay::modem {
namespace {

constexpr std::string_view kCmt = "+CMT:";
constexpr std::string_view kCds = "+CDS:";

// The end of the line starting at `from`: the position after its CR/LF run, or npos when no
// line end has arrived yet.
size_t AfterLineEnd(const std::string& text, size_t from) {
    const size_t end = text.find_first_of("\r\n", from);
    if (end == std::string::npos) {
        return std::string::npos;
    }
    size_t after = end;
    while (after < text.size() && (text[after] == '\r' || text[after] == '\n')) {
        ++after;
    }
    return after;
}

size_t LineEnd(const std::string& text, size_t from) {
    const size_t end = text.find_first_of("\r\n", from);
    return end == std::string::npos ? text.size() : end;
}

// Cuts the indication at `start` when complete; returns its end or npos.
size_t IndicationEnd(const std::string& text, size_t start, UnsolicitedMessage* message) {
    message->statusReport = text.compare(start, kCds.size(), kCds) == 0;
    const size_t headerEnd = text.find_first_of("\r\n", start);
    if (headerEnd == std::string::npos) {
        return std::string::npos;
    }
    const std::string_view header(text.data() + start, headerEnd - start);
    message->header = std::string(header);
    size_t commas = 0;
    for (const char c : header) {
        commas += c == ',';
    }
    // A text-mode status report carries everything on its header line.
    if (message->statusReport && commas > 0) {
        message->pduMode = false;
        return AfterLineEnd(text, start);
    }
    const size_t bodyStart = AfterLineEnd(text, start);
    if (bodyStart == std::string::npos || bodyStart >= text.size()) {
        return std::string::npos;
    }
    message->pduMode = message->statusReport || commas < 3;
    if (!message->pduMode || message->statusReport) {
        const size_t end = AfterLineEnd(text, bodyStart);
        if (end != std::string::npos) {
            message->body = text.substr(bodyStart, LineEnd(text, bodyStart) - bodyStart);
        }
        return end;
    }
    // PDU mode: "+CMT: [<alpha>],<length>", the length counting the TPDU's octets.
    const size_t comma = header.find(',');
    unsigned length = 0;
    if (comma != std::string_view::npos) {
        std::string_view field = header.substr(comma + 1);
        while (!field.empty() && field.front() == ' ') {
            field.remove_prefix(1);
        }
        std::from_chars(field.data(), field.data() + field.size(), length);
    }
    if (length == 0) {
        const size_t end = AfterLineEnd(text, bodyStart);
        if (end != std::string::npos) {
            message->body = text.substr(bodyStart, LineEnd(text, bodyStart) - bodyStart);
        }
        return end;
    }
    if (text.size() < bodyStart + 2) {
        return std::string::npos;
    }
    const int high = textcodec::HexDigitValue(text[bodyStart]);
    const int low = textcodec::HexDigitValue(text[bodyStart + 1]);
    if (high < 0 || low < 0) {
        // Not a PDU after all: take the line as it is.
        const size_t end = AfterLineEnd(text, bodyStart);
        if (end != std::string::npos) {
            message->body = text.substr(bodyStart, LineEnd(text, bodyStart) - bodyStart);
        }
        return end;
    }
    const size_t digits = 2 * (1 + static_cast<size_t>(high * 16 + low) + length);
    if (text.size() < bodyStart + digits) {
        return std::string::npos;
    }
    message->body = text.substr(bodyStart, digits);
    size_t end = bodyStart + digits;
    while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) {
        ++end;
    }
    return end;
}

}  // namespace

bool IsOk(std::string_view text) {
    return text.find("OK\n") != std::string_view::npos ||
           text.find("OK\r") != std::string_view::npos;
}

void ResponseCollector::Add(std::string_view bytes) {
    const size_t from = text_.size();
    text_.append(bytes);
    for (size_t i = from; i < text_.size(); ++i) {
        if (text_[i] == '\0') {
            text_[i] = ' ';
        }
    }
    if (text_.find("+CMTI:") != std::string::npos || text_.find("+CDSI:") != std::string::npos) {
        newMessage_ = true;
    }
    Filter();
}

void ResponseCollector::Filter() {
    incomplete_ = false;
    size_t searchFrom = 0;
    for (;;) {
        const size_t cmt = text_.find(kCmt, searchFrom);
        const size_t cds = text_.find(kCds, searchFrom);
        const size_t start = std::min(cmt, cds);
        if (start == std::string::npos) {
            return;
        }
        // Only an indication at the start of a line counts: "+CMT:" inside a text is text.
        if (start > 0 && text_[start - 1] != '\r' && text_[start - 1] != '\n') {
            searchFrom = start + 1;
            continue;
        }
        UnsolicitedMessage message;
        const size_t end = IndicationEnd(text_, start, &message);
        if (end == std::string::npos) {
            incomplete_ = true;
            return;
        }
        text_.erase(start, end - start);
        indications_.push_back(std::move(message));
        searchFrom = start;
    }
}

AnswerState ResponseCollector::State(bool promptMode, std::string_view waitFor) const {
    if (incomplete_) {
        return AnswerState::kPending;
    }
    const size_t error = text_.find("ERROR");
    if (error != std::string::npos && text_.find_first_of("\r\n", error) != std::string::npos) {
        return AnswerState::kError;
    }
    if (promptMode && text_.find('>') != std::string::npos) {
        return AnswerState::kPrompt;
    }
    size_t from = 0;
    if (!waitFor.empty()) {
        from = text_.find(waitFor);
        if (from == std::string::npos) {
            return AnswerState::kPending;
        }
    }
    return IsOk(std::string_view(text_).substr(from)) ? AnswerState::kOk : AnswerState::kPending;
}

std::vector<UnsolicitedMessage> ResponseCollector::TakeIndications() {
    std::vector<UnsolicitedMessage> taken;
    taken.swap(indications_);
    return taken;
}

void ResponseCollector::Clear() {
    text_.clear();
    indications_.clear();
    newMessage_ = false;
    incomplete_ = false;
}

}  // namespace msgrelay::modem
