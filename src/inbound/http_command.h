// A two-way command that is a URL: one GET through the gateway's HTTP client, over the calling
// thread's persistent connection, with the 2WayProxy proxy and a 60-second wait.
//
// No answer at all (the server cannot be reached, or says nothing) is retried without limit; a
// status other than 2xx is a failure retried on the "2Way" schedule. With the output flag the
// answer's text/plain body (trailing blanks and line ends removed, converted from
// ReceiveSMSCharset) is the reply; another content type is answered with "Command not
// completed.  Request returned invalid content type:  " and the type.
#pragma once

#include <string>
#include <string_view>

#include "inbound/command_outcome.h"
#include "servers/http_client/persistent_connection.h"

namespace msgrelay::inbound {

inline constexpr unsigned kHttpCommandTimeoutSeconds = 60;

CommandOutcome RunHttpCommand(const std::string& url, bool outputIsReply, std::string_view proxy,
                              std::string_view charset, http_client::PersistentConnection& slot);

}  // namespace msgrelay::inbound
