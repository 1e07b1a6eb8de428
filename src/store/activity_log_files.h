// The file halves of the activity logs, closed together by CloseActivityLogs.
#pragma once

namespace msgrelay {

void CloseGlobalActivityLogs();  // SMSOUT, SMSIN, SMSWEB
void CloseUserActivityLog();     // the cached per-user file

}  // namespace msgrelay
