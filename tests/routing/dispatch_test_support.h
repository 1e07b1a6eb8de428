// Helpers shared by the route dispatch tests: the outbound activity log of a test's home and a
// count of the places a text holds a part.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files.h"
#include "store/activity_log.h"
#include "support/test_support.h"

namespace msgrelay::routing::dispatch_test {

// Every outbound activity log file of `home`, the logs closed first so their lines are there.
inline std::string OutLog(const std::string& home) {
    CloseActivityLogs();
    std::string text;
    for (const std::string& f : platform::ListDirectory(home + "/", "SMSOUT-*.LOG")) {
        text += testing::ReadFile(home + "/" + f).value_or("");
    }
    return text;
}

// How many times `part` starts in `text` (overlaps counted).
inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace msgrelay::routing::dispatch_test
