// The monitoring figures ("/metrics") in the Prometheus text exposition format (version 0.0.4):
// a HELP and a TYPE line per family, names prefixed "msgrelay_", counters ending "_total".
//
// Counters are the gateway's own statistics counters, which keep one file per year: a counter
// here is the year's total so far, monotonic through the year and back to 0 on 1 January, which
// a scraper's rate() takes as the reset it is. Per-route series carry route="<route id>" and
// name="<RouteName, else the id>". The receipt-time histogram is the one figure kept over every
// year: it is read from all its yearly files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "admin/process_figures.h"
#include "admin/status_facts.h"

namespace msgrelay::admin {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

struct MetricsFacts {
    StatusFacts status;                       // gathered with totals
    std::array<uint64_t, 5> httpResponses{};  // 1xx ... 5xx
    ProcessFigures process;
};

std::string RenderMetrics(const MetricsFacts& facts);

// A label value as the format writes it: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace msgrelay::admin
