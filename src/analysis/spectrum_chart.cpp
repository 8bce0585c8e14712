// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/spectrum_chart.h"

#include <algorithm>

#include "settings/numbers.h"

namespace analysis {

// Periods under ten seconds keep two decimals and longer ones one: 3.456 gives "3.46 s", and
// 120.04 gives "120.0 s".
std::string markPeriodText(double periodS) { return settings::formatPoint(periodS, periodS < 10 ? 2 : 1) + " s"; }

// With kSpectrumDetection at 6, this reads "6 × noise floor".
std::string detectionLineName() { return settings::formatPoint(kSpectrumDetection, 0) + " \u00d7 noise floor"; }

SpectrumChart spectrumChart(const TrackingSpectrum& s, int columns, const std::string& note)
{
    SpectrumChart c;
    c.summary = spectrumSummary(s);
    c.text.push_back(c.summary);
    // When the record was not analysed, the chart holds only the summary, which then carries the
    // problem, with no curves, marks or verdict.
    if (!s.problem.empty()) return c;

    c.periodFrom = s.shortestPeriodS;
    c.periodTo = s.longestPeriodS;
    // This is the level a component had to reach at each period to be reported.
    std::vector<double> threshold(s.spectrumFloor);
    for (double& v : threshold) v *= kSpectrumDetection;
    c.amplitude = thinCurve(s.spectrumPeriod, s.spectrumAmplitude, c.periodFrom, c.periodTo, columns, true);
    // The floor is smooth (interpolated between anchors a sixth of an
    // octave apart): a point every few columns draws it as well.
    const int smooth = std::max(1, columns / 4);
    c.floor = thinCurve(s.spectrumPeriod, s.spectrumFloor, c.periodFrom, c.periodTo, smooth, true);
    c.threshold = thinCurve(s.spectrumPeriod, threshold, c.periodFrom, c.periodTo, smooth, true);

    // The scale covers both the highest peak and the highest threshold point, and an all-zero
    // spectrum gets 0.1.
    double top = 0;
    for (double v : s.spectrumAmplitude) top = std::max(top, v);
    for (double v : threshold) top = std::max(top, v);
    // Room above the highest peak for its label.
    c.amplitudeTop = top > 0 ? top * 1.3 : 0.1;

    for (const PeriodicComponent& p : s.components) {
        SpectrumMark m{p.periodS, p.amplitude, markPeriodText(p.periodS)};
        // A named mark carries its drive train part on a second line.
        if (!p.name.empty()) m.label += "\n" + p.name;
        c.marks.push_back(std::move(m));
    }
    // The table follows the summary line, and the caller's note, if any, comes last.
    for (std::string& line : componentTable(s)) c.text.push_back(std::move(line));
    if (!note.empty()) c.text.push_back(note);
    c.verdict = {floorVerdict(s), encoderNote()};
    return c;
}

} // namespace analysis
