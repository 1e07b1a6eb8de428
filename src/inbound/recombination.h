// RecombineSARMessages: the segments of concatenated messages set aside as ".SAR" files in the
// inbound directory become one inbound message once all of them are there.
//
// Segments are grouped by their file names (sender, reference, total). A group whose segments
// are all present becomes one new "in" file: the message's properties from its first segment
// that is not empty, its Data the segments' texts joined in order, marked RecombineFlag=Yes;
// then the segment files are deleted. A missing segment is waited for until the group's newest
// segment file is 5 minutes old (1 minute for the unnumbered group of USASegmentFix); then an
// empty file takes its place ("Stopped waiting for ...") and the message goes on without it. A
// ".SAR" file whose name is not a segment's is moved to the archive as ".SMS".
//
// Only one thread recombines (the inbound thread of kind 1), so a group is never joined twice.
#pragma once

#include <cstdint>

namespace msgrelay::inbound {

inline constexpr int64_t kSegmentWaitSeconds = 300;
inline constexpr int64_t kUnnumberedSegmentWaitSeconds = 60;

// One pass over the inbound directory's segment files at `now` (seconds since the epoch). The
// number of messages created.
unsigned RecombineSARMessages(int64_t now);

}  // namespace msgrelay::inbound
