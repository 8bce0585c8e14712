// SPDX-License-Identifier: GPL-3.0-or-later
#include "auto_plot.h"

#include <algorithm>
#include <cmath>

namespace tune {

namespace {

// A sigma axis from zero over every mean and interval shown.
Axis sigmaAxis(std::span<const PlotPoint> points)
{
    double top = 0;
    for (const PlotPoint& p : points)
        if (p.sigma.n > 0) top = std::max(top, p.sigma.mean + p.sigma.half.value_or(0));
    return linearAxis(0, top > 0 ? top * 1.1 : 1, 5);
}

// A log axis over the gains shown and the marks, gains of 0 left out (a
// log axis has no zero; KI 0 is drawn at the axis' left end).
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
    return logAxis(lo / 1.2, hi * 1.2);
}

PlotPoint point(const PairRecord& p, double gain)
{
    PlotPoint q;
    q.gain = gain;
    q.sigma = p.sigma();
    q.rang = p.unstable > 0;
    return q;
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

    for (const PairRecord& p : pairs)
        if (p.gains.ki == o.file.ki && (p.unstable > 0 || !p.sigmas.empty())) a.overKp.push_back(point(p, p.gains.kp));
    std::sort(a.overKp.begin(), a.overKp.end(), [](const PlotPoint& x, const PlotPoint& y) { return x.gain < y.gain; });
    if (f.ku) a.ku = *f.ku;
    if (f.ceiling >= 1) a.ceiling = f.ceiling;
    a.kpAxis = gainAxis(a.overKp, {a.ku, a.ceiling});
    std::vector<PlotPoint> measured;
    for (const PlotPoint& p : a.overKp)
        if (!p.rang) measured.push_back(p);
    a.kpSigmaAxis = sigmaAxis(measured);

    // The KI panel at the chosen KP, else at the best measured one.
    if (a.chosen)
        a.kiPanelKp = a.chosen->kp;
    else if (f.recommendation)
        a.kiPanelKp = f.recommendation->best.kp;
    else
        a.kiPanelKp = o.file.kp;
    for (const PairRecord& p : pairs)
        if (p.gains.kp == a.kiPanelKp && (p.unstable > 0 || !p.sigmas.empty()))
            a.overKi.push_back(point(p, p.gains.ki));
    std::sort(a.overKi.begin(), a.overKi.end(), [](const PlotPoint& x, const PlotPoint& y) { return x.gain < y.gain; });
    a.kiAxis = gainAxis(a.overKi, {});
    measured.clear();
    for (const PlotPoint& p : a.overKi)
        if (!p.rang) measured.push_back(p);
    a.kiSigmaAxis = sigmaAxis(measured);
    return a;
}

} // namespace tune
