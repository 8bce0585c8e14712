// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_plot.h"

#include <algorithm>
#include <cmath>

namespace tune {

RecordPlot recordPlot(const analysis::TrackingSpectrum& s, char address, int columns)
{
    RecordPlot r;
    r.title = std::string("controller ") + address +
              ": the tracking error the motor control leaves, and its periodic components";

    // The end is the last sample's time, at least a millisecond so the time axis has width; an
    // empty record gets one second.
    const double end = s.seconds.empty() ? 1 : std::max(s.seconds.back(), 1e-3);
    r.timeTo = end;
    r.errorTitle = analysis::spectrumSummary(s);
    r.error = analysis::thinCurve(s.seconds, s.error, 0, end, columns);
    r.drift.keys = {0, end};
    // The fitted line at both ends: an offset of 2 arcsec and 0.6 arcsec/min over 120 s run from 2
    // to 3.2.
    r.drift.values = {s.driftOffset, s.driftOffset + s.driftArcsecPerMin * end / 60};
    // Zero and every error and the line in view, a twentieth of the range spare each side.
    double lo = 0, hi = 0;
    for (double e : s.error)
        if (std::isfinite(e)) lo = std::min(lo, e), hi = std::max(hi, e);
    for (double d : r.drift.values)
        if (std::isfinite(d)) lo = std::min(lo, d), hi = std::max(hi, d);
    // Errors from -1 to 3 give a spare of 0.2 and an axis of -1.2..3.2; all zero gives -1..1.
    const double spare = hi > lo ? (hi - lo) / 20 : 1;
    r.errorLo = lo - spare;
    r.errorHi = hi + spare;

    r.spectrum = analysis::spectrumChart(s, columns);
    r.spectrumTitle = "amplitude spectrum (half the peak to peak of a sine); a component must reach the detection "
                      "line (" +
                      r.spectrum.thresholdName + ")";
    // The verdict lines are joined by single spaces into one footer.
    for (const std::string& line : r.spectrum.verdict) r.footer += (r.footer.empty() ? "" : " ") + line;
    return r;
}

} // namespace tune
