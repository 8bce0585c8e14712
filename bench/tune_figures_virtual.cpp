// SPDX-License-Identifier: GPL-3.0-or-later
// For every preset: the search (runs, simulated minutes, Ku, the
// recommendation, the CPU it took), a fine grid at or below margin × Ku, and
// the recommendation and the grid's best run again side by side for a fair
// ratio, all on the simulator's virtual clock.

#include "tune_figures_virtual.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "analysis/statistics.h"
#include "auto_report.h"
#include "tuning/auto_search.h"
#include "bridge.h"
#include "tuning/engine.h"
#include "mount.h"
#include "settings/record.h"
#include "virtual_tuner.h"

namespace {

// Produces the tune_figures table on a virtual clock for each preset named: an automatic search, a
// fine grid of gains at or below the search's margin times Ku, then the recommended pair and the
// grid's best run again together so both sigmas come from the same fresh runs. Every phase goes
// through drive(), which builds a new simulated bridge with one controller and lets the tuning
// engine play a run plan against it. The search's CPU time is measured around the search alone;
// the whole table's CPU time is printed at the end. Frames addressed 'A' reach controller 1, the
// only one drive() puts on the bus (the bridge maps 'A' to 65 - 64).
constexpr char kAddress = 'A';

// Process CPU time, so the figure counts work done and not the real time the search would have
// taken on a serial line.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using Pair = std::pair<int, int>;

// What one engine run leaves behind: every finished run's sigma, grouped by (KP, KI), and the
// simulated seconds the run lasted.
struct Drive {
    std::map<Pair, std::vector<double>> sigmas; // of the runs that finished with statistics
    double seconds = 0;                         // simulated
};

// One engine run of `plan` on a fresh simulated mount.
Drive drive(const qvnsim::Mount& m, const settings::TMYSETTINGS& rec, tune::RunPlan& plan, std::uint64_t seed,
            double maxSeconds)
{
    // A new bridge each call: the search, grid and confirmation never share a mount's state, and
    // the seed alone makes each repeatable.
    qvnsim::Options o;
    o.controllers = {1};
    o.mounts = {m};
    o.seed = seed;
    qvnsim::Bridge bridge(o, 0);
    VirtualLine line(bridge);
    const tune::Options cli;
    tune::EngineSetup setup;
    setup.address = kAddress;
    setup.settings = rec;
    setup.bounds = {cli.maxDeviation, cli.maxSigma};
    setup.maxSeconds = maxSeconds;
    tune::TuningEngine engine(setup, plan);
    Drive d;
    // Only runs that ended Done with at least one sample add a sigma; failed or empty runs leave
    // no entry, so their pair may be missing from the map.
    d.seconds = driveVirtually(engine, line, kAddress, rec.setting_reqFreqIdx, [&](const tune::EngineStep& s, double) {
        if (s.ended && s.ended->outcome == tune::Outcome::Done && s.ended->stats.n > 0)
            d.sigmas[{s.ended->gains.kp, s.ended->gains.ki}].push_back(s.ended->stats.sigma);
        return false;
    });
    return d;
}

} // namespace

std::vector<std::int32_t> gridKp(int ceiling)
{
    std::vector<std::int32_t> kp;
    // Steps down from the ceiling by 1.3 and stops below an eighth of it (never below 1): ceiling
    // 40 gives 40, 31, 24, 18, 14, 11, 8, 6, with 4.9 under 5 ending the loop. Inserting at the
    // front turns this into ascending order, and comparing with the front drops repeats after
    // rounding (ceiling 2 gives 1, 2). A ceiling under 1 gives an empty list.
    for (double k = ceiling; k >= std::max(1.0, ceiling / 8.0); k /= 1.3) {
        const auto v = std::int32_t(std::lround(k));
        if (kp.empty() || kp.front() != v) kp.insert(kp.begin(), v);
    }
    return kp;
}

// NaN for an empty list, so a pair with no finished run prints "nan" and makes any ratio with it
// NaN.
double meanOrNan(const std::vector<double>& v) { return v.empty() ? NAN : analysis::mean(v); }

int virtualFigures(const std::vector<std::string>& names, int gridRuns, int confirmRuns)
{
    const tune::Options cli;
    std::printf("| preset | runs | minutes | Ku | recommended | its sigma (search) | best of the grid (grid's sigma) "
                "| recommended, again | grid's best, again | ratio | CPU s of the search |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|\n");
    const double allStart = cpuSeconds();
    int status = 0;
    for (const std::string& name : names) {
        const qvnsim::Mount* m = qvnsim::preset(name);
        if (!m) {
            std::fprintf(stderr, "tune_figures: no preset \"%s\"\n", name.c_str());
            // An unknown name ends the table at once with status 2, after any rows already
            // printed.
            return 2;
        }
        // The tool's defaults, with the sidereal speed this mount needs.
        const settings::TMYSETTINGS rec = settingsForMount(*m);

        const double start = cpuSeconds();
        tune::AutoSearch search(tune::autoOptions(cli, {rec.setting_KP, rec.setting_KI}));
        // Seed 1 for the search, 2 for the grid and 3 for the confirmation, so the three phases
        // see different noise. The search is capped at the tool's maximum minutes; the grid and
        // confirmation get 1e30 s, in effect no cap.
        const Drive found = drive(*m, rec, search, 1, cli.maxMinutes * 60);
        const double cpu = cpuSeconds() - start;
        const tune::Findings f = search.findings();
        if (!f.ku || !f.recommendation) {
            std::printf("| %s | %d | %.1f | %s | none: %s | | | | | | %.2f |\n", name.c_str(), search.runs(),
                        found.seconds / 60, f.ku ? std::to_string(*f.ku).c_str() : "-", f.trouble.c_str(), cpu);
            // A preset without Ku or a recommendation prints its trouble in the row and sets
            // status 1, but the remaining presets still run.
            status = 1;
            continue;
        }
        const Pair chosen{f.recommendation->gains.kp, f.recommendation->gains.ki};

        tune::GridPlan grid(
            tune::gainGrid(gridKp(int(std::floor(cli.margin * *f.ku))), std::vector<std::int32_t>{10, 20, 40}),
            gridRuns);
        const Drive fine = drive(*m, rec, grid, 2, 1e30);
        Pair best{0, 0};
        double bestSigma = INFINITY;
        // Strict less-than keeps the first of equal means in map order (lowest KP, then KI); a NaN
        // mean is never taken.
        for (const auto& [g, s] : fine.sigmas)
            if (meanOrNan(s) < bestSigma) bestSigma = meanOrNan(s), best = g;

        tune::GridPlan confirm(tune::gainGrid(std::vector<std::int32_t>{chosen.first, best.first},
                                              std::vector<std::int32_t>{chosen.second, best.second}),
                               confirmRuns);
        const Drive again = drive(*m, rec, confirm, 3, 1e30);
        const double chosenAgain = again.sigmas.count(chosen) ? meanOrNan(again.sigmas.at(chosen)) : NAN;
        const double bestAgain = again.sigmas.count(best) ? meanOrNan(again.sigmas.at(best)) : NAN;
        // The ratio is the recommendation's sigma over the grid's best, both from the confirmation
        // runs; above 1 means the search's pick did worse there.
        std::printf("| %s | %d | %.1f | %d | KP %d KI %d | %.3f | KP %d KI %d (%.3f) | %.3f | %.3f | %.2f | %.2f |\n",
                    name.c_str(), search.runs(), found.seconds / 60, *f.ku, chosen.first, chosen.second,
                    f.recommendation->sigma.mean, best.first, best.second, bestSigma, chosenAgain, bestAgain,
                    chosenAgain / bestAgain, cpu);
        std::fflush(stdout);
    }
    std::printf("\nCPU for the whole table (searches, grids, runs again): %.1f s\n", cpuSeconds() - allStart);
    return status;
}
