/*
 * Maps route names to file stems; an MMS route "a:b/c" becomes "MMSCROUTE--a-b-c".
 */
#include "store/route_file_name.h"

namespace msgrelay {

std::string RouteFileStem(std::string_view route, bool mmsRoute) {
    std::string stem = mmsRoute ? "MMSCROUTE--" : "";
    for (const char c : route) {
        stem += (c == ':' || c == '/' || c == '\\') ? '-' : c;
    }
    return stem;
}

}  // namespace msgrelay
