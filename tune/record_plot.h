// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the --record chart shows, pure: the tracking error against time with
// the drift fitted through it, thinned to the chart's columns, and the
// spectrum chart under it (the live plot's Spectrum view, the same chart),
// its verdict at the foot. Drawn with QCustomPlot by src/charts
// (charts::drawRecordChart).

#include <string>

#include "analysis/live_buffer.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_chart.h"

namespace tune {

struct RecordPlot {
    std::string title; // "controller A: ..."

    // Above: the error against time, and the drift line.
    std::string errorTitle; // the summary
    std::string timeName = "seconds", errorName = "error, arcsec";
    std::string errorCurveName = "tracking error", driftName = "drift, fitted with the components";
    analysis::CurvePoints error, drift;
    double timeFrom = 0, timeTo = 1, errorLo = -1, errorHi = 1;

    // Below: the spectrum.
    std::string spectrumTitle;
    analysis::SpectrumChart spectrum;

    // The spectrum's verdict (what the noise floor let through, where the
    // encoder sits), under both.
    std::string footer;
};

// The chart of an analysed record on `columns` pixel columns.
RecordPlot recordPlot(const analysis::TrackingSpectrum& s, char address, int columns);

} // namespace tune
