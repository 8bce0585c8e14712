// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a spectrum chart shows, decided here and only drawn by the charts
// module (src/charts): the amplitude spectrum, its noise floor and the
// detection line against the period on a logarithmic axis, thinned to the
// chart's columns; the components marked and named; the room above them;
// the names of the curves and axes; the summary, the component table and
// its verdict. One chart for the live plot's Spectrum view and zarpo-tune's
// record picture. Pure, so that it can be made on a worker thread.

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

// "6 × noise floor": the detection line's name.
std::string detectionLineName();

struct SpectrumChart {
    double periodFrom = 0.1, periodTo = 200; // the logarithmic axis
    double amplitudeTop = 0.1;               // the amplitude axis from 0: room above the peaks for their labels
    CurvePoints amplitude, floor, threshold; // threshold: kSpectrumDetection times the floor
    std::vector<SpectrumMark> marks;         // in the order of the components

    // The axes' and the curves' names, as the legend tells them.
    std::string periodAxis = "period (s)", amplitudeAxis = "amplitude (arcsec)";
    std::string amplitudeName = "amplitude spectrum", floorName = "noise floor", thresholdName = detectionLineName(),
                marksName = "periodic components";

    // spectrumSummary, or why nothing was analysed.
    std::string summary;
    // The summary, then the component table and `note` (where the names come
    // from), one line each; only the summary when nothing was analysed.
    std::vector<std::string> text;
    // For a chart shown without its table: what the noise floor let through
    // and where the encoder sits (floorVerdict, encoderNote); empty when
    // nothing was analysed.
    std::vector<std::string> verdict;
};

// The chart of `s` on `columns` pixel columns; `note` ends the text.
SpectrumChart spectrumChart(const TrackingSpectrum& s, int columns, const std::string& note = {});

// "7.14 s", "120.5 s": a component's period as its mark tells it.
std::string markPeriodText(double periodS);

} // namespace analysis
