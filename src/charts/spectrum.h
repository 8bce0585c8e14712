// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The spectrum chart (analysis::SpectrumChart) in a QCustomPlot panel: the
// amplitude, the noise floor and the detection line against the period on
// a logarithmic axis, each component circled and labelled, a legend in the
// corner. The live plot's Spectrum view and zarpo-tune's record picture
// draw it with these two functions.

#include <QColor>

#include <vector>

#include "analysis/spectrum_chart.h"

class QCPAxisRect;
class QCPGraph;
class QCPItemText;
class QCPLegend;

namespace charts {

inline const QColor kAmplitude(0, 0, 255);
inline const QColor kFloor(150, 150, 150);
inline const QColor kComponentMark(220, 0, 0);
inline const QColor kComponentLabel(160, 0, 0);

struct SpectrumGraphs {
    QCPAxisRect* rect = nullptr;
    QCPGraph *amplitude = nullptr, *floor = nullptr, *threshold = nullptr, *components = nullptr;
    QCPLegend* legend = nullptr;
    std::vector<QCPItemText*> labels; // one a component, in the chart's order
};

// Sets up `rect` (its bottom and left axes) for spectrum charts.
SpectrumGraphs addSpectrum(QCPAxisRect* rect);

// Puts `chart` into the graphs: curves, marks and labels, names, ranges.
// Does not replot.
void showSpectrum(SpectrumGraphs& g, const analysis::SpectrumChart& chart);

} // namespace charts
