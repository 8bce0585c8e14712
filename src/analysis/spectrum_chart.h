// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a spectrum chart shows, decided here and only drawn by the window:
// the amplitude spectrum, its noise floor and the detection line against the
// period on a logarithmic axis, thinned to the chart's columns; the
// components marked and named; the room above them; the summary and the
// component table. Pure, so that it can be made on a worker thread.

#include <string>
#include <vector>

#include "analysis/live_buffer.h"
#include "analysis/spectrum.h"

namespace analysis {

// A component's mark: a circle at its period and amplitude, labelled with
// its period and, on a second line, its name.
struct SpectrumMark {
    double periodS = 0, amplitude = 0;
    std::string label;
};

struct SpectrumChart {
    double periodFrom = 0.1, periodTo = 200; // the logarithmic axis
    double amplitudeTop = 0.1;               // the amplitude axis from 0: room above the peaks for their labels
    CurvePoints amplitude, floor, threshold; // threshold: kSpectrumDetection times the floor
    std::vector<SpectrumMark> marks;         // in the order of the components
    // The summary, then the component table and `note` (where the names come
    // from), one line each; only the summary when nothing was analysed.
    std::vector<std::string> text;
};

// The chart of `s` on `columns` pixel columns; `note` ends the text.
SpectrumChart spectrumChart(const TrackingSpectrum& s, int columns, const std::string& note = {});

// "7.14 s", "120.5 s": a component's period as its mark tells it.
std::string markPeriodText(double periodS);

} // namespace analysis
