// The UCP sink, and the protocol-neutral face of both.
#include "e2e/ucp_smsc.h"
#include "smsc_simulator_of.h"

namespace msgrelay::bench {

// Wraps the UCP test SMSC in SimulatorOf, so the sink holds it through the same Simulator
// interface as the CIMD one.
std::unique_ptr<SmscSimulatorSink::Simulator> MakeUcpSimulator() {
    return std::make_unique<SimulatorOf<testing::UcpSmsc>>();
}

// kUcp picks the UCP simulator and any other protocol the CIMD one; Port, Submits and FirstSubmit
// forward to it.
SmscSimulatorSink::SmscSimulatorSink(Protocol protocol)
    : simulator_(protocol == Protocol::kUcp ? MakeUcpSimulator() : MakeCimdSimulator()) {}
SmscSimulatorSink::~SmscSimulatorSink() = default;
uint16_t SmscSimulatorSink::Port() const {
    return simulator_->Port();
}
uint64_t SmscSimulatorSink::Submits() const {
    return simulator_->Submits();
}
std::chrono::steady_clock::time_point SmscSimulatorSink::FirstSubmit() const {
    return simulator_->FirstSubmit();
}

}  // namespace msgrelay::bench
