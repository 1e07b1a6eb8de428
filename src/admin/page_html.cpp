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

std::string PlaceContent(std::string page, std::string_view content) {
    constexpr std::string_view kMarker = "@@CONTENT@@";
    const size_t at = page.find(kMarker);
    if (at == std::string::npos) {
        return page + std::string(content);
    }
    return page.replace(at, kMarker.size(), content);
}

std::string HiddenField(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + http::HtmlEscape(name) + "\" value=\"" +
           http::HtmlEscape(value) + "\">";
}

}  // namespace msgrelay::admin
