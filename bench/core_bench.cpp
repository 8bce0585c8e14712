// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "protocol/wire.h"
#include "settings/numbers.h"

namespace {

// One poll tick's decoding of a typical reply.
void BM_StatusReply(benchmark::State& state)
{
    const std::string reply = "C0T011200A1150B512C#";
    for (auto _ : state) {
        benchmark::DoNotOptimize(reply.data());
        if (protocol::isStatusReply(reply)) {
            auto r = protocol::parseStatusReply(reply);
            benchmark::DoNotOptimize(r);
        }
    }
}
BENCHMARK(BM_StatusReply);

void BM_ParseInteger(benchmark::State& state)
{
    const std::string text = "-1234567";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(settings::parseInteger(text));
    }
}
BENCHMARK(BM_ParseInteger);

void BM_ParseDecimal(benchmark::State& state)
{
    const std::string text = "15.0417";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(settings::parseDecimal(text, '.'));
    }
}
BENCHMARK(BM_ParseDecimal);

void BM_ParseThousandths(benchmark::State& state)
{
    const std::string text = "0.1875";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(settings::parseThousandths(text, '.'));
    }
}
BENCHMARK(BM_ParseThousandths);

void BM_FormatFixed(benchmark::State& state)
{
    double v = 1234.56789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        auto s = settings::formatFixed(v, 3, '.');
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_FormatFixed);

// Ten minutes of tracking at the fastest poll (a reply every 55 ms or so,
// about 11 000 samples) at 40 counts/s: noise of 0.3 arcsec and `sines`
// periodic components with a drift, as a belt, cogging and slow swings make
// them (14: more than are reported, two beyond a third of the record).
std::vector<analysis::RecordSample> tenMinutes(std::size_t sines)
{
    constexpr double kPeriods[] = {5, 7.14, 60, 0.3, 0.7, 1.3, 2.1, 3.3, 11, 23, 90, 150, 240, 400};
    constexpr double kSpeed = 40, kTwoPi = 2 * std::numbers::pi;
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal(0, 0.3);
    std::uniform_real_distribution<double> jitter(-0.005, 0.005);
    std::vector<analysis::RecordSample> samples;
    for (double poll = 0; poll < 600; poll += 0.055) {
        const double t = poll + jitter(rng);
        double e = normal(rng) + (sines ? 0.005 * t : 0);
        for (std::size_t k = 0; k < sines && k < std::size(kPeriods); ++k)
            e += 0.2 * std::sin(kTwoPi * t / kPeriods[k] + double(k));
        // The encoder follows the set point, which moves with the clock's counts.
        const auto count = std::int32_t(std::floor(1000 + t * kSpeed));
        samples.push_back({count, count - std::int32_t(std::lround(e * kSpeed / 15))});
    }
    return samples;
}

void BM_TrackingSpectrum(benchmark::State& state)
{
    const std::vector<analysis::RecordSample> samples = tenMinutes(std::size_t(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        const analysis::TrackingSpectrum r = analysis::analyseTracking(samples, 40);
        found = r.components.size();
        benchmark::DoNotOptimize(r.spectrumAmplitude.data());
    }
    state.counters["samples"] = double(samples.size());
    state.counters["found"] = double(found);
}
BENCHMARK(BM_TrackingSpectrum)->ArgName("sines")->Arg(0)->Arg(3)->Arg(14)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
