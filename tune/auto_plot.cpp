// SPDX-License-Identifier: GPL-3.0-or-later
#include "auto_plot.h"

#include <algorithm>
#include <cmath>

namespace tune {

namespace {

// A sigma axis from zero over every mean and interval shown, a tenth above.
Axis sigmaAxis(std::span<const PlotPoint> points)
{
    double top = 0;
    for (const PlotPoint& p : points)
        if (!p.rang && p.sigma.n > 0) top = std::max(top, p.sigma.mean + p.sigma.half.value_or(0));
    return {0, top > 0 ? top * 1.1 : 1, false};
}

// The 1, 2, 5 × 10^k at or below v (down) or at or above it (up).
double niceBound(double v, bool up)
{
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    const double m[] = {1, 2, 5, 10};
    if (up) {
        for (double k : m)
            if (k * p >= v * (1 - 1e-9)) return k * p;
        return 10 * p;
    }
    for (int i = 3; i >= 0; --i)
        if (m[i] * p <= v * (1 + 1e-9)) return m[i] * p;
    return p;
}

// A log axis over the gains shown and the marks, a little room each side,
// gains of 0 left out (a log axis has no zero; KI 0 is drawn at the axis'
// left end). Its ends are ticks of the 1, 2, 5 ticks.
Axis gainAxis(std::span<const PlotPoint> points, std::initializer_list<std::optional<double>> marks)
{
    double lo = 0, hi = 0;
    auto take = [&](double v) {
        if (!(v > 0)) return;
        lo = lo > 0 ? std::min(lo, v) : v;
        hi = std::max(hi, v);
    };
    for (const PlotPoint& p : points) take(p.gain);
    for (const auto& m : marks)
        if (m) take(*m);
    if (lo <= 0) lo = 1, hi = 10;
    return {niceBound(lo / 1.2, false), niceBound(hi * 1.2, true), true};
}

PlotPoint point(const PairRecord& p, double gain)
{
    PlotPoint q;
    q.gain = gain;
    q.sigma = p.sigma();
    q.rang = p.unstable > 0;
    return q;
}

// The pairs of a panel by gain, placed on an axis made for them.
void placePoints(GainPanel& panel, std::initializer_list<std::optional<double>> marks)
{
    std::sort(panel.points.begin(), panel.points.end(),
              [](const PlotPoint& x, const PlotPoint& y) { return x.gain < y.gain; });
    panel.gainAxis = gainAxis(panel.points, marks);
    panel.sigmaAxis = sigmaAxis(panel.points);
    for (PlotPoint& p : panel.points) p.at = p.gain > 0 ? p.gain : panel.gainAxis.lo;
}

// The point of `gain` that finished a run, if any.
std::optional<std::size_t> measuredAt(const GainPanel& panel, double gain)
{
    for (std::size_t i = 0; i < panel.points.size(); ++i)
        if (panel.points[i].gain == gain && !panel.points[i].rang && panel.points[i].sigma.n > 0) return i;
    return std::nullopt;
}

} // namespace

AutoPlot autoPlot(char address, std::span<const PairRecord> pairs, const Findings& f, const AutoOptions& o,
                  const std::string& verdict)
{
    AutoPlot a;
    a.title = std::string("controller ") + address + ": sigma of the tracking error against KP (KI " +
              std::to_string(o.file.ki) + ") and KI";
    a.verdict = verdict;
    a.file = o.file;
    if (f.recommendation) a.chosen = f.recommendation->gains;
    if (f.ku) a.ku = *f.ku;
    if (f.ceiling >= 1) a.ceiling = f.ceiling;

    // Top: sigma against KP at the settings' KI; a pair without a run that
    // finished or rang is left out.
    GainPanel& kp = a.overKp;
    kp.title =
        "sigma against KP at KI " + std::to_string(o.file.ki) + "; bars: 95 % interval over the runs; x: the loop rang";
    kp.gainName = "KP (logarithmic)";
    for (const PairRecord& p : pairs)
        if (p.gains.ki == o.file.ki && (p.unstable > 0 || !p.sigmas.empty())) kp.points.push_back(point(p, p.gains.kp));
    placePoints(kp, {a.ku, a.ceiling});
    if (a.ku) kp.bands.push_back({Mark::Rings, *a.ku, kp.gainAxis.hi, "rings"});
    if (a.ceiling) kp.bands.push_back({Mark::Margin, *a.ceiling, a.ku.value_or(kp.gainAxis.hi), "above the margin"});
    if (f.ku) kp.lines.push_back({Mark::Rings, *a.ku, "Ku = KP " + std::to_string(*f.ku)});
    if (a.ceiling) kp.lines.push_back({Mark::Margin, *a.ceiling, "margin x Ku = KP " + std::to_string(f.ceiling)});
    if (a.chosen) kp.lines.push_back({Mark::Chosen, double(a.chosen->kp), "chosen KP " + std::to_string(a.chosen->kp)});
    kp.settings = measuredAt(kp, o.file.kp);
    if (a.chosen && a.chosen->ki == o.file.ki) kp.chosen = measuredAt(kp, a.chosen->kp);

    // Bottom: sigma against KI at the chosen KP; without a choice (the search
    // stopped early or found none) at the settings' KP.
    a.kiPanelKp = a.chosen ? a.chosen->kp : o.file.kp;
    GainPanel& ki = a.overKi;
    ki.title = "sigma against KI at KP " + std::to_string(a.kiPanelKp);
    ki.gainName = "KI (logarithmic; 0 at the left edge)";
    for (const PairRecord& p : pairs)
        if (p.gains.kp == a.kiPanelKp && (p.unstable > 0 || !p.sigmas.empty()))
            ki.points.push_back(point(p, p.gains.ki));
    placePoints(ki, {});
    if (a.chosen && a.chosen->kp == a.kiPanelKp) {
        ki.chosen = measuredAt(ki, a.chosen->ki);
        const double at = a.chosen->ki > 0 ? double(a.chosen->ki) : ki.gainAxis.lo;
        ki.lines.push_back({Mark::Chosen, at, "chosen KI " + std::to_string(a.chosen->ki)});
    }
    return a;
}

} // namespace tune
