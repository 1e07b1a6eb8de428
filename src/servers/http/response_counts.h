// How many responses the web server sent, by status class (1xx to 5xx), for the monitoring
// figures. Every writer of a status line counts it here once: SendResponse and SendRedirect for
// the server's own answers, and handlers that write their status line themselves call
// CountResponse with it. Relaxed atomics: a figure a scrape reads may miss a response being
// sent, never count one twice.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace msgrelay::http {

// Counts the response whose status line (or status) is `status`: "HTTP/1.0 404 Not Found",
// "200 OK". A text without a status code of 100 to 599 is not counted.
void CountResponse(std::string_view status);

// Responses sent since start-up by class: [0] 1xx ... [4] 5xx.
std::array<uint64_t, 5> ResponseCounts();

}  // namespace msgrelay::http
