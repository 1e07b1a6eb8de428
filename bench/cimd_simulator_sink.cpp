// The CIMD sink.
#include "e2e/cimd_smsc.h"
#include "smsc_simulator_of.h"

namespace msgrelay::bench {

std::unique_ptr<SmscSimulatorSink::Simulator> MakeCimdSimulator() {
    return std::make_unique<SimulatorOf<testing::CimdSmsc>>();
}

}  // namespace msgrelay::bench
