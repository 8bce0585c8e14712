// SPDX-License-Identifier: GPL-3.0-or-later
#include "auto_report.h"

#include "tuning/tuning_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/samples_csv.h"
#include "settings/numbers.h"

namespace tune {

namespace {

using settings::formatPoint;

// For example, "KP 8 KI 2".
std::string gainsText(Gains g) { return "KP " + std::to_string(g.kp) + " KI " + std::to_string(g.ki); }

// Under a minute the time is rounded to seconds, otherwise to minutes: 90 s gives "2 min", and
// 59.6 s gives "60 s".
std::string duration(double seconds)
{
    if (seconds < 60) return std::to_string(int(std::lround(seconds))) + " s";
    return std::to_string(int(std::lround(seconds / 60))) + " min";
}

std::string runsText(int runs) { return std::to_string(runs) + (runs == 1 ? " run" : " runs"); }

} // namespace

AutoOptions autoOptions(const Options& o, Gains file)
{
    AutoOptions a;
    a.file = file;
    a.margin = o.margin;
    a.maxRuns = o.maxRuns;
    a.kpMax = o.kpMax;
    return a;
}

std::string planText(const Options& o, Gains file)
{
    // Addresses are stored as numbers and shown as letters, char(64 + n), so 1 is 'A'. Three
    // controllers read "A, B and C".
    const int n = int(o.addresses.size());
    std::string controllers;
    for (int i = 0; i < n; ++i) {
        if (i) controllers += i + 1 == n ? " and " : ", ";
        controllers += std::string(1, char(64 + o.addresses[std::size_t(i)]));
    }
    // The time per controller is the smaller of the time cap and the runs cap times a run's
    // length.
    const double minutes = std::min(o.maxMinutes, o.maxRuns * kRunSeconds / 60);
    std::string s = "plan: tune controller" + std::string(n > 1 ? "s " : " ") + controllers + " in turn, from " +
                    gainsText(file) + " (the settings')\n";
    s += "  1. raise KP in steps of x2 until the loop rings (never above KP " + formatPoint(o.kpMax, 0) +
         "): a run that rings is stopped at once and the gains that tracked put back\n";
    s += "  2. search KP at or below " + formatPoint(o.margin, 2) + " x the KP that rings, then KI around " +
         std::to_string(file.ki) + "\n";
    s += "  3. repeat the best pairs for a 95 % interval, and recommend\n";
    // A total over all controllers is added only when more than one is tuned.
    s += "  at most " + runsText(o.maxRuns) + " and " + duration(o.maxMinutes * 60) + " per controller, a run about " +
         duration(kRunSeconds) + ": up to " + duration(minutes * 60) +
         (n > 1 ? " per controller, " + duration(minutes * 60 * n) + " in all" : "");
    return s;
}

std::string autoProgressLine(char address, int k, int maxRuns, Phase phase, const RunResult& r)
{
    return std::string(1, address) + ": run " + std::to_string(k) + " of at most " + std::to_string(maxRuns) + ", " +
           phaseText(phase) + ": " + runText(r);
}

std::string intervalText(const Interval& i)
{
    // An interval with no runs prints as "-".
    if (i.n == 0) return "-";
    // Enough decimals for the half-width to show, at least two.
    int d = 2;
    // The decimal count follows the half-width, or the mean when there is no half-width or it is
    // zero: ceil(-log10 of it), clamped to 2..4. For example, 0.03 gives 2, 0.004 gives 3 and
    // 0.00001 gives 4.
    const double scale = i.half && *i.half > 0 ? *i.half : std::abs(i.mean);
    if (scale > 0) d = std::clamp(int(std::ceil(-std::log10(scale))), 2, 4);
    if (!i.half) return formatPoint(i.mean, d) + " (one run)";
    return formatPoint(i.mean, d) + " \u00b1 " + formatPoint(*i.half, d);
}

std::string recommendationLine(char address, const Findings& f, const AutoOptions& o, int runs, double seconds)
{
    std::string s = std::string(1, address) + ": ";
    const std::string tail = "; " + runsText(runs) + ", " + duration(seconds);
    // Without a recommendation the line gives only the trouble and the run count and time.
    if (!f.recommendation) return s + "no recommendation: " + f.trouble + tail;
    const Recommendation& r = *f.recommendation;

    std::string file = "file's " + gainsText(o.file) + ": ";
    if (f.fileSigma)
        file += intervalText(*f.fileSigma);
    else
        file += "rang or gave no figure";
    // The ceiling note is added only when the file's gains are not safe and the ceiling is at
    // least 1.
    if (!f.fileSafe && f.ceiling >= 1) file += ", above the safe ceiling KP " + std::to_string(f.ceiling);

    // There are three outcomes: the file's gains kept because the best pair cannot be told apart
    // from them, the file's gains already the best, or new gains recommended.
    if (r.keepFile) {
        s += "keep the file's " + gainsText(o.file) + ": sigma " + intervalText(r.sigma) + " arcsec; the best, " +
             gainsText(r.best) + " (" + intervalText(r.bestSigma) + "), cannot be told apart from it";
    } else if (r.gains == o.file) {
        s += "keep the file's " + gainsText(o.file) + ": sigma " + intervalText(r.sigma) + " arcsec, the best measured";
    } else {
        s += "recommended " + gainsText(r.gains) + ": sigma " + intervalText(r.sigma) + " arcsec (" + file + ")";
    }
    // A KP below 1 is raised to 1 so the margin ratio never divides by zero; Ku 400 over KP 100
    // gives a margin of 4.
    const double kp = std::max(1, r.gains.kp);
    if (f.ku)
        s += "; rings from KP " + std::to_string(*f.ku) + "; margin " + formatPoint(*f.ku / kp, 1);
    else
        s += "; did not ring up to KP " + formatPoint(o.kpMax, 0) + "; margin over " + formatPoint(o.kpMax / kp, 1);
    return s + tail;
}

std::string autoRunsCsv(std::span<const AddressedRun> runs)
{
    std::vector<RunResult> plain;
    for (const AddressedRun& r : runs) plain.push_back(r.run);
    // The grid's header line gets "address," in front, and each later line gets the address of the
    // run at its position minus one. Only text up to the grid's last newline is copied.
    const std::string grid = runsCsv(plain);
    // The grid's lines with the controller in front.
    std::string out = "address,";
    std::size_t line = 0, at = 0;
    for (std::size_t nl; (nl = grid.find('\n', at)) != std::string::npos; at = nl + 1, ++line) {
        if (line > 0) out += std::to_string(runs[line - 1].address) + ',';
        out += grid.substr(at, nl - at + 1);
    }
    return out;
}

} // namespace tune
