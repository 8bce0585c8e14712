// SPDX-License-Identifier: GPL-3.0-or-later
// zarpo-tune --auto against qvnsim on every preset mount, held against a
// fine grid: the runs and minutes the search takes, where it finds the loop
// rings, and the sigma of what it recommends against the best sigma a grid
// finds at or below the same safe ceiling. The best of a grid of noisy means
// is biased low, so both pairs are then run again side by side (--confirm
// runs each) for the ratio. Real time: about 40 minutes for all presets,
// which run side by side on ports COM81 and up.
//   build/bench/tune_figures [--preset NAME ...] [--grid-runs 2] [--confirm 3]
//                            [--keep DIR] [--grid-from DIR] [--virtual]
// --virtual gives the same table from the tuning engine against the
// simulator library on a virtual clock (tune_figures_virtual.cpp): seconds
// of CPU instead of real minutes, and the CPU each search took.
// --keep writes each preset's grid as DIR/NAME.csv; --grid-from reads them
// instead of running the grid again (the grid does not depend on the search).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "mount.h"
#include "qvnsim_process.h"
#include "scratch_dir.h"
#include "settings/record.h"
#include "bench_options.h"
#include "tune_figures_virtual.h"
#include "virtual_tuner.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The number after `key` in `text`, if any.
std::optional<double> after(const std::string& text, const std::string& key)
{
    const auto at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    try {
        return std::stod(text.substr(at + key.size()));
    } catch (...) {
        return std::nullopt;
    }
}

using Pair = std::pair<int, int>;

// Mean sigma per gain pair over the finished runs of a zarpo-tune CSV
// (the grid's, or --auto's with the controller first).
std::map<Pair, std::vector<double>> sigmas(const std::string& csv, bool addressed)
{
    std::map<Pair, std::vector<double>> out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) c.push_back(cell);
        const std::size_t k = addressed ? 1 : 0;
        if (c.size() < k + 7 || c[k + 3] != "ok" || c[k + 6].empty()) continue;
        out[{std::stoi(c[k]), std::stoi(c[k + 1])}].push_back(std::stod(c[k + 6]));
    }
    return out;
}

struct Preset {
    std::string name;
    int com = 0;
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<QvnsimProcess> sim;
    std::unique_ptr<ChildProcess> tune;
    std::chrono::steady_clock::time_point started;
    double autoMinutes = 0;
    std::string line; // the recommendation
    std::optional<double> ku;
    int runs = 0;
    Pair chosen{0, 0};
    double chosenSigma = NAN;
    std::map<Pair, std::vector<double>> grid;
};

// The fine grid's KP as zarpo-tune's --kp list.
std::vector<std::string> gridKpArgs(int ceiling)
{
    std::string list;
    for (std::int32_t kp : gridKp(ceiling)) list += (list.empty() ? "" : ",") + std::to_string(kp);
    return {"--kp", list};
}

struct Args {
    std::vector<std::string> names; // none: every preset
    int gridRuns = 2;
    int confirmRuns = 3;
    std::optional<fs::path> keep, gridFrom;
    bool virtualClock = false;
};

// clang-format off
const cli::Option<Args> kOptions[] = {
    {{.name = "--preset", .argument = "NAME", .kind = cli::Kind::Text, .ifEmpty = "no preset name",
      .help = "a preset mount, given once for each (default: all)"},
     [](Args& a, const cli::Value& v) { a.names.emplace_back(v.text); }},
    {{.name = "--grid-runs", .argument = "N", .kind = cli::Kind::Whole, .low = 1, .high = 100,
      .help = "runs of each pair of the grid (default 2)"},
     cli::into<&Args::gridRuns>},
    {{.name = "--confirm", .argument = "N", .kind = cli::Kind::Whole, .low = 1, .high = 100,
      .help = "runs of each pair run again (default 3)"},
     cli::into<&Args::confirmRuns>},
    {{.name = "--keep", .argument = "DIR", .kind = cli::Kind::Text, .ifEmpty = "no folder",
      .help = "write each preset's grid as DIR/NAME.csv"},
     [](Args& a, const cli::Value& v) { a.keep = fs::path(v.text); }},
    {{.name = "--grid-from", .argument = "DIR", .kind = cli::Kind::Text, .ifEmpty = "no folder",
      .help = "read the grids from there instead of running them"},
     [](Args& a, const cli::Value& v) { a.gridFrom = fs::path(v.text); }},
    {{.name = "--virtual", .kind = cli::Kind::Flag,
      .help = "the engine on the simulator's virtual clock: the same table in seconds of CPU"},
     [](Args& a, const cli::Value&) { a.virtualClock = true; }},
};
// clang-format on

const char* const kSynopsis =
    "usage: tune_figures [--preset NAME ...] [--grid-runs 2] [--confirm 3] [--keep DIR] [--grid-from DIR]\n"
    "                    [--virtual]\n";

// A simulator for each preset named, on COM81 and up, with a settings file
// of the tool's defaults and the sidereal speed the mount needs. False when a
// name is no preset.
bool startPresets(const std::vector<std::string>& names, const fs::path& ports, std::vector<Preset>& presets)
{
    for (const std::string& n : names) {
        const qvnsim::Mount* m = qvnsim::preset(n);
        if (!m) {
            std::fprintf(stderr, "tune_figures: no preset \"%s\"\n", n.c_str());
            return false;
        }
        Preset p;
        p.name = n;
        p.com = 81 + int(presets.size());
        p.dir = std::make_unique<ScratchDir>("tune-figures-" + n);
        const settings::TMYSETTINGS s = settingsForMount(*m);
        settings::writeRecordFile((p.dir->path() / "s.qvm").string(), s);
        p.sim = std::make_unique<QvnsimProcess>(QVNSIM_PATH, ports.string(), p.com,
                                                std::vector<std::string>{"--mount", n}, fs::path());
        presets.push_back(std::move(p));
    }
    return true;
}

// zarpo-tune started on the preset's port, its output in OUT.out and OUT.err.
void startTune(Preset& p, std::vector<std::string> args, const char* out)
{
    args.insert(args.begin(), {"--port", "COM" + std::to_string(p.com), "--settings", "s.qvm"});
    p.started = std::chrono::steady_clock::now();
    p.tune = std::make_unique<ChildProcess>(ZARPO_TUNE_PATH, args,
                                            ChildOptions(p.dir->path() / (std::string(out) + ".out"),
                                                         p.dir->path() / (std::string(out) + ".err"), p.dir->path()));
}

// The search's last line read: the KP that rings, its runs, the pair chosen
// and that pair's sigma in the search's own runs.
void readSearch(Preset& p)
{
    p.line = slurp(p.dir->path() / "auto.out");
    const auto nl = p.line.rfind('\n', p.line.size() - 2);
    p.line = p.line.substr(nl == std::string::npos ? 0 : nl + 1);
    while (!p.line.empty() && p.line.back() == '\n') p.line.pop_back();
    p.ku = after(p.line, "rings from KP ");
    const auto runsAt = p.line.rfind(" runs, ");
    if (runsAt != std::string::npos) p.runs = std::stoi(p.line.substr(p.line.rfind("; ", runsAt) + 2));
    for (const char* key : {"recommended KP ", "keep the file's KP "})
        if (const auto kp = after(p.line, key)) {
            p.chosen.first = int(*kp);
            p.chosen.second = int(*after(p.line.substr(p.line.find(key)), " KI "));
        }
    const auto own = sigmas(slurp(p.dir->path() / "auto.csv"), true);
    if (own.count(p.chosen)) p.chosenSigma = meanOrNan(own.at(p.chosen));
}

// The search on each preset, side by side.
void runSearches(std::vector<Preset>& presets)
{
    std::printf("the search on each preset, side by side...\n");
    std::fflush(stdout);
    for (Preset& p : presets) startTune(p, {"--auto", "--csv", "auto.csv"}, "auto");
    for (Preset& p : presets) {
        p.tune->wait(std::chrono::minutes(30));
        p.autoMinutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.started).count() / 60.0;
        readSearch(p);
        std::printf("%s: %s\n", p.name.c_str(), p.line.c_str());
        std::fflush(stdout);
    }
}

// The fine grid at or below the search's ceiling, run side by side or read
// from --grid-from.
void runGrids(std::vector<Preset>& presets, const Args& args)
{
    if (args.gridFrom) {
        for (Preset& p : presets) p.grid = sigmas(slurp(*args.gridFrom / (p.name + ".csv")), false);
        return;
    }
    std::printf("the fine grid at or below the same ceiling, side by side...\n");
    std::fflush(stdout);
    for (Preset& p : presets) {
        if (!p.ku) continue;
        std::vector<std::string> tuneArgs = gridKpArgs(int(std::floor(0.5 * *p.ku)));
        tuneArgs.insert(tuneArgs.end(),
                        {"--ki", "10,20,40", "--runs", std::to_string(args.gridRuns), "--csv", "grid.csv"});
        startTune(p, tuneArgs, "grid");
    }
    for (Preset& p : presets) {
        if (!p.ku) continue;
        p.tune->wait(std::chrono::minutes(120));
        const std::string csv = slurp(p.dir->path() / "grid.csv");
        p.grid = sigmas(csv, false);
        if (args.keep) {
            fs::create_directories(*args.keep);
            std::ofstream(*args.keep / (p.name + ".csv")) << csv;
        }
    }
}

// The grid's best and the recommendation, started again side by side; the
// grid's best of each preset ({0, 0}: none).
std::vector<Pair> startConfirmations(std::vector<Preset>& presets, int confirmRuns)
{
    std::printf("the recommended pair and the grid's best again, %d runs each...\n", confirmRuns);
    std::fflush(stdout);
    std::vector<Pair> bests(presets.size());
    for (std::size_t k = 0; k < presets.size(); ++k) {
        Preset& p = presets[k];
        double bestSigma = INFINITY;
        for (const auto& [g, s] : p.grid)
            if (p.ku && g.first <= std::floor(0.5 * *p.ku) && meanOrNan(s) < bestSigma)
                bestSigma = meanOrNan(s), bests[k] = g;
        if (bests[k].first == 0 || p.chosen.first == 0) continue;
        startTune(p,
                  {"--kp", std::to_string(p.chosen.first) + "," + std::to_string(bests[k].first), "--ki",
                   std::to_string(p.chosen.second) + "," + std::to_string(bests[k].second), "--runs",
                   std::to_string(confirmRuns), "--csv", "confirm.csv"},
                  "confirm");
    }
    return bests;
}

// The figures of every preset, one row each, when its confirmation is done.
void printFigures(std::vector<Preset>& presets, const std::vector<Pair>& bests)
{
    std::printf("\n| preset | runs | minutes | Ku | recommended | its sigma (search) | best of the grid (grid's "
                "sigma) | recommended, again | grid's best, again | ratio |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < presets.size(); ++k) {
        Preset& p = presets[k];
        std::map<Pair, std::vector<double>> again;
        if (p.tune && bests[k].first != 0 && p.chosen.first != 0) {
            p.tune->wait(std::chrono::minutes(60));
            again = sigmas(slurp(p.dir->path() / "confirm.csv"), false);
        }
        const double chosenAgain = again.count(p.chosen) ? meanOrNan(again.at(p.chosen)) : NAN;
        const double bestAgain = again.count(bests[k]) ? meanOrNan(again.at(bests[k])) : NAN;
        const double gridBest = p.grid.count(bests[k]) ? meanOrNan(p.grid.at(bests[k])) : NAN;
        std::printf("| %s | %d | %.1f | %s | KP %d KI %d | %.3f | KP %d KI %d (%.3f) | %.3f | %.3f | %.2f |\n",
                    p.name.c_str(), p.runs, p.autoMinutes, p.ku ? std::to_string(int(*p.ku)).c_str() : "-",
                    p.chosen.first, p.chosen.second, p.chosenSigma, bests[k].first, bests[k].second, gridBest,
                    chosenAgain, bestAgain, chosenAgain / bestAgain);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!readBenchOptions("tune_figures", kSynopsis, kOptions, argc, argv, args)) return 2;
    if (args.names.empty())
        for (const qvnsim::Mount& m : qvnsim::presets()) args.names.push_back(m.name);
    if (args.virtualClock) return virtualFigures(args.names, args.gridRuns, args.confirmRuns);

    // One port folder for all: zarpo-tune finds COMn in $XDG_CONFIG_HOME/ZARPO/ports.
    ScratchDir config("tune-figures-config");
    const fs::path ports = config.path() / "ZARPO" / "ports";
    fs::create_directories(ports);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

    std::vector<Preset> presets;
    if (!startPresets(args.names, ports, presets)) return 2;
    runSearches(presets);
    runGrids(presets, args);
    const std::vector<Pair> bests = startConfirmations(presets, args.confirmRuns);
    printFigures(presets, bests);
    return 0;
}
