// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --record chart (tune::RecordPlot) in a QCustomPlot: the title, the
// tracking error against time with its drift line, the spectrum chart the
// live plot shows, and the verdict at the foot.

#include <QColor>

#include "charts/spectrum.h"
#include "record_plot.h"

class QCustomPlot;

namespace charts {

inline const QColor kError(20, 70, 190);
inline const QColor kDrift(230, 120, 0);

// Replaces whatever `plot` showed with the chart: its first axis rectangle
// is the error against time, its second the spectrum (returned). The text
// is wrapped to the plot's width. Does not replot.
SpectrumGraphs drawRecordChart(QCustomPlot& plot, const tune::RecordPlot& r);

} // namespace charts
