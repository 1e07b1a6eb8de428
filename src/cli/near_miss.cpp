/*
 * Finds the known name nearest to a mistyped one by a case-insensitive edit distance, and keeps it
 * only when it is close enough to suggest.
 */
#include "cli/near_miss.h"

#include <algorithm>
#include <cctype>

namespace msgrelay::cli {

size_t NameDistance(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    // Optimal string alignment distance over three rows.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Rows hold distances for prefixes of a: `before` for i-2, which the swap step needs,
    // `previous` for i-1, and `current` for i.
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Swapped neighbours cost one edit, e.g. "Prots" against "Ports" gives 1, not 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows without reallocating, so the last row ends in `previous`; with an empty
        // `a` the first row gives b.size().
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

std::optional<std::string> NearestName(std::string_view name,
                                       const std::vector<std::string_view>& candidates) {
    std::optional<std::string> best;
    // Starting at 3 admits only distances 0 to 2, and strict < keeps the first on a tie; e.g. "ab"
    // against "ac" (1 edit, 3 not below 2) is not suggested.
    size_t bestDistance = 3;
    for (const std::string_view candidate : candidates) {
        const size_t distance = NameDistance(name, candidate);
        if (distance < bestDistance && distance * 3 < std::max(name.size(), candidate.size())) {
            best = std::string(candidate);
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace msgrelay::cli
