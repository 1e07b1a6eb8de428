// The user_message_reference counter of a route: one 16-bit counter per route in
// <private data directory>SMPPData/<route directory>/UMSGREF.DAT, so references keep counting
// across restarts and stay distinct between the routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::smpp {

inline constexpr std::string_view kUserMessageReferenceFile = "UMSGREF.DAT";

// The directory name of a route under SMPPData: the section name (an empty one is "SMPP")
// without trailing blanks, with each "#" plus digits that stands before a ":" removed, and
// with * ? : / \ " ' each replaced by "_". nullopt when the result is empty, "." or "..", holds
// a control character or is longer than a file name may be: such a name gets no directory.
std::optional<std::string> RouteDirectoryName(std::string_view section);

// The route's next reference: a new file starts at 0, then 1, 2, ... wrapping after 0xFFFF.
// Read, increment and write happen under a process lock and an flock on the file, so threads
// and processes sharing the directory never hand out a value twice. nullopt when the route has
// no valid directory name or the file cannot be created, read or written.
std::optional<uint16_t> NextUserMessageReference(std::string_view section);

}  // namespace msgrelay::smpp
