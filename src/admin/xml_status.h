// The machine-readable status document ("/ADMIN/XMLSTATUS"): the routes with their state and
// sent counts, the queue sizes, the global counters and the SMPP server's clients, rendered from
// StatusFacts. Every element line ends with CR LF; every value is XML-escaped.
#pragma once

#include <string>

#include "admin/status_facts.h"

namespace msgrelay::admin {

// The HTTP header sent before the document (no Content-Length: the connection closes).
inline constexpr std::string_view kXmlStatusHeader =
    "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nExpires: Tue, 01 Jan 1980 12:00 GMT\r\n"
    "Cache-Control: max-age=0\r\nCache-Control: must-revalidate\r\n\r\n";

std::string RenderXmlStatus(const StatusFacts& facts);

}  // namespace msgrelay::admin
