// The web server's handler of message submissions: every request that names a recipient
// ("Phone", "PhoneNumber") or reports a receipt ("ReceiptMessageId"). It reads the parameters,
// expands the recipients, checks the request in the order the answers depend on, encodes the
// text, and queues it through QueueSubmission (queue_submission.h), then answers with a page,
// or JSON when the client asks for it (submission_answers.h). Only GET and POST submit: any
// other method reaching it (HEAD) is answered 405 and changes nothing.
#pragma once

#include "servers/http/request_context.h"

namespace msgrelay::submission {

void HandleSubmission(http::RequestContext& context);

}  // namespace msgrelay::submission
