// Inside the SMSC simulator sinks: one test simulator behind the protocol-neutral face.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "smsc_simulator_sink.h"

namespace msgrelay::bench {

// The benchmark's sink reaches every protocol's simulator only through these three queries.
struct SmscSimulatorSink::Simulator {
    virtual ~Simulator() = default;
    virtual uint16_t Port() const = 0;
    virtual uint64_t Submits() const = 0;
    virtual std::chrono::steady_clock::time_point FirstSubmit() const = 0;
};

// Wraps any Smsc that has Port, AcknowledgedCount, FirstSubmission and RecordFrames. It turns
// frame recording off when constructed, so the simulator only counts.
template <typename Smsc>
struct SimulatorOf : SmscSimulatorSink::Simulator {
    SimulatorOf() { smsc.RecordFrames(false); }
    uint16_t Port() const override { return static_cast<uint16_t>(smsc.Port()); }
    uint64_t Submits() const override { return smsc.AcknowledgedCount(); }
    std::chrono::steady_clock::time_point FirstSubmit() const override {
        return smsc.FirstSubmission();
    }
    Smsc smsc;
};

// Each factory is defined in its protocol's own source file.
std::unique_ptr<SmscSimulatorSink::Simulator> MakeUcpSimulator();
std::unique_ptr<SmscSimulatorSink::Simulator> MakeCimdSimulator();

}  // namespace msgrelay::bench
