#include "smpp/server_submission.h"

namespace msgrelay::smpp {

ServerSubmissionResult HandleClientSubmission(const Link&, std::string_view,
                                              std::span<const uint8_t>) {
    return {8, {}};  // STUB
}

}  // namespace msgrelay::smpp
