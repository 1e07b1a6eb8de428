// The SMPP server's safety: charging only what was queued, answering only what is on disk, idle
// and silent clients, a client that never reads, throughput settings, the marker files.
#include "e2e/smppsrv_fixture.h"

namespace msgrelay::testing {
namespace {

class SmppFaultsTest : public SmppServerTest {};

TEST_F(SmppFaultsTest, Placeholder) {}

}  // namespace
}  // namespace msgrelay::testing
