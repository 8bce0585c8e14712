// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's controller model alone: CPU time of one simulated second
// (1000 control cycles), which must stay well under 2 ms so that qvnsim and
// the tests that run minutes of virtual time stay cheap. The DC motor is
// timed on every preset mount: a stiffer drive train takes more steps a cycle.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "controller.h"
#include "mount.h"

namespace {

// A controller activated with the tool's defaults and the mount's sidereal
// speed, then sent `body`.
qvnsim::Controller running(qvnsim::MotorKind motor, const qvnsim::Mount& mount, const std::string& body)
{
    qvnsim::Controller c(1, motor, mount, qvnsim::Options{}, 1);
    c.command("&R");
    c.command("&r" + std::to_string(std::lround(mount.siderealCountsPerSecond() * 1000)));
    c.command(body);
    c.advanceTo(2000); // past the start of the motion
    return c;
}

// Each iteration is one simulated second: the time per iteration is the figure.
void simulatedSeconds(benchmark::State& state, qvnsim::Controller c, char letter)
{
    std::int64_t cycle = c.cycle();
    for (auto _ : state) {
        cycle += 1000;
        c.advanceTo(cycle);
        benchmark::DoNotOptimize(c.exactEncoder());
    }
    // A halted motor would be cheap to simulate and prove nothing.
    if (c.stateLetter() != letter) state.SkipWithError("the motor did not keep moving");
}

} // namespace

int main(int argc, char** argv)
{
    using qvnsim::MotorKind;
    for (const qvnsim::Mount& m : qvnsim::presets()) {
        benchmark::RegisterBenchmark(("BM_DcTrackingSecond/" + m.name).c_str(), [m](benchmark::State& state) {
            simulatedSeconds(state, running(MotorKind::Dc, m, "&T"), 'T');
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_DcSlewingSecond/" + m.name).c_str(), [m](benchmark::State& state) {
            simulatedSeconds(state, running(MotorKind::Dc, m, "&M3000"), 'M');
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_StepperTrackingSecond", [](benchmark::State& state) {
        simulatedSeconds(state, running(MotorKind::Stepper, qvnsim::Mount{}, "&T"), 'T');
    })->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
