// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the live plot's worker thread makes of a span, pure: the curves (the
// view and its curves thinned to the plot's columns) or the spectrum (the
// analysis, named after the DC motor calculator's drive train, and its
// chart). A job holds its own copy of the span, so the poll goes on
// appending while a worker reads it.

#include <vector>

#include "analysis/live_buffer.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_chart.h"

namespace analysis {

// The DC motor calculator's fields as the settings hold them (teeth, teeth
// advanced per worm turn, reductor, gears, encoder counts).
struct CalculatorFields {
    double teethNum = 0, teethAdv = 0, reductor = 0, gears = 0, counts = 0;
};

struct LiveJob {
    bool spectrum = false;           // the Spectrum view; the curves otherwise
    std::vector<LiveRecord> records; // the span's, oldest first
    double spanSeconds = 60;
    double recordStart = 0;  // the whole record's first time
    int columns = 800;       // of the plot: curves are thinned to them
    CalculatorFields fields; // what may name the spectrum's components
};

// The job of the buffer's last `spanSeconds`.
LiveJob liveJob(const LiveBuffer& buffer, double spanSeconds, bool spectrum, int columns,
                const CalculatorFields& fields = {});

struct LiveResult {
    bool spectrum = false;
    // The curves: the view, and its error, position and speed thinned to the
    // plot's columns over the span (from the view's first time, or 0).
    LiveView view;
    CurvePoints error, position, speed;
    // The spectrum: analyseLiveSpan of the span, named when the fields
    // describe the mount tracked (their note ends the chart's text).
    TrackingSpectrum analysed;
    SpectrumChart chart;
};

LiveResult runLiveJob(const LiveJob& job);

} // namespace analysis
