// Sending an accounting request. With AccountingKeepAlive (the default) requests go over
// persistent connections kept in a small pool: a caller takes one, uses it alone, and puts it
// back while the service left it open, so no two threads ever share a connection. Without it
// each request opens and closes its own connection. A reply is awaited for at most 20 seconds.
#pragma once

#include <string>

namespace msgrelay::accounts {

inline constexpr unsigned kAccountingTimeoutSeconds = 20;
// Idle connections kept at most; more are closed when returned.
inline constexpr size_t kAccountingPoolMax = 32;

// GETs `url`. True with the reply body, or false with the client's error text. Any status
// outside 2xx is a failure.
bool SendAccountingRequest(const std::string& url, std::string& body, std::string& errorText);

// Closes every pooled connection (shutdown, and tests).
void CloseAccountingConnections();

}  // namespace msgrelay::accounts
