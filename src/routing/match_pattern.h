// The wildcard matcher for recipient, sender and service-type patterns of the routing entries.
//
// Case-insensitive. "?" matches any one character. "*" is followed by a literal run (the
// characters up to the next "*", "?" or the end of the pattern): an empty run ends the match
// with success at once; otherwise the run's first occurrence in the rest of the text is taken
// and matching goes on after it. The matcher never backtracks to a later occurrence: "*12"
// does not match "1212", because the run "12" is taken where it first occurs. Routing tables
// in the field are written against exactly this behaviour, so it must not be "improved".
//
// A match succeeds when pattern and text end together, or when the text is used up and the
// rest of the pattern is exactly "*". Without backtracking the work is bounded by the length of
// the pattern times the length of the text, whatever the input.
#pragma once

#include <string_view>

namespace msgrelay {

bool MatchPattern(std::string_view pattern, std::string_view text);

}  // namespace msgrelay
