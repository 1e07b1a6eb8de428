// Small pieces of HTML the administration's pages share. Every argument that is text is escaped
// here; `Raw` parts are markup the caller built from escaped pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/counter_block.h"

namespace msgrelay::admin {

// "<td>" + escaped text + "</td>"; numbers as they are.
std::string Cell(std::string_view text);
std::string Cell(uint64_t number);
// Three cells: today, last 7 days, last 30 days.
std::string Cells(const CounterTotals& totals);

// `text` for a query string: letters, digits, ".", "-" and "_" as they are, every other octet
// as "%XX".
std::string QueryEscape(std::string_view text);

// A hidden form field holding escaped `value`.
std::string HiddenField(std::string_view name, std::string_view value);

}  // namespace msgrelay::admin
