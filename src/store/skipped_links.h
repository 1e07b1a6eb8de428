// Symbolic links met by the gateway's directory walks.
//
// Queue and data-directory scans never follow a symbolic link (platform::ListDirectory does not
// list them, and queue files are claimed with O_NOFOLLOW): a link in the queue could otherwise
// have a file outside the queue sent, rewritten with retry bookkeeping or deleted, or a whole
// directory outside it walked. A link is left where it is and named once in the debug log, so
// the operator learns why the file behind it is never sent.
#pragma once

#include <cstddef>
#include <string>

namespace msgrelay {

// Makes every directory walk of the process report the links it passes over through
// ReportSkippedLink. Called once at start-up.
void InstallSkippedLinkReport();

// Writes "Symbolic link <path> left alone" under "ListDirectory" the first time `path` is seen;
// later calls for the same path write nothing. Past kMaxReportedLinks distinct paths one more
// line says that further links go unreported.
void ReportSkippedLink(const std::string& path);

inline constexpr size_t kMaxReportedLinks = 10000;

}  // namespace msgrelay
