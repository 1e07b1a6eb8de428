/*
 * Builds the table cells, query-string text and hidden form fields that the administration pages
 * put together as strings. Caller text goes through http::HtmlEscape here, so callers can join the
 * results directly.
 */
#include "admin/page_html.h"

#include "servers/http/html_text.h"

namespace msgrelay::admin {

std::string Cell(std::string_view text) {
    return "<td>" + http::HtmlEscape(text) + "</td>";
}

std::string Cell(uint64_t number) {
    return "<td class=\"n\">" + std::to_string(number) + "</td>";
}

std::string Cells(const CounterTotals& totals) {
    return Cell(totals.today) + Cell(totals.last7) + Cell(totals.last30);
}

std::string QueryEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one. A space (0x20) becomes "%20", and
            // each byte of a multi-byte UTF-8 character is encoded on its own.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string HiddenField(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + http::HtmlEscape(name) + "\" value=\"" +
           http::HtmlEscape(value) + "\">";
}

}  // namespace msgrelay::admin
