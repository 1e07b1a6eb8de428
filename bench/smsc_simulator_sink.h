// The UCP and CIMD SMSC simulators of the route tests (tests/e2e/ucp_smsc.h, cimd_smsc.h) as
// sinks for the benchmarks: they log in the gateway, answer every submission at once and count
// them, keeping no frames. Each protocol's simulator lives in a file of its own
// (ucp_simulator_sink.cpp, cimd_simulator_sink.cpp), since the two test headers name their
// frame types alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace msgrelay::bench {

class SmscSimulatorSink {
public:
    enum class Protocol { kUcp, kCimd };
    explicit SmscSimulatorSink(Protocol protocol);
    ~SmscSimulatorSink();
    SmscSimulatorSink(const SmscSimulatorSink&) = delete;
    SmscSimulatorSink& operator=(const SmscSimulatorSink&) = delete;

    uint16_t Port() const;
    uint64_t Submits() const;  // submissions answered positively
    std::chrono::steady_clock::time_point FirstSubmit() const;

    struct Simulator;  // one per protocol file

private:
    std::unique_ptr<Simulator> simulator_;
};

// The sinks by protocol, for a benchmark that makes its sink by type.
struct UcpSimulatorSink : SmscSimulatorSink {
    UcpSimulatorSink() : SmscSimulatorSink(Protocol::kUcp) {}
};
struct CimdSimulatorSink : SmscSimulatorSink {
    CimdSimulatorSink() : SmscSimulatorSink(Protocol::kCimd) {}
};

}  // namespace msgrelay::bench
