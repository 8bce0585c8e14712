// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --auto chart (tune::AutoPlot) in a QCustomPlot: the title, sigma
// against KP above and against KI below, each with its legend of bands and
// lines, and the verdict under them. Into a window's plot as well as into
// zarpo-tune's picture.

#include <QColor>

#include "auto_plot.h"

class QCustomPlot;

namespace charts {

// The marks' colours, for whoever reads the chart back.
inline const QColor kSigma(20, 70, 190);
inline const QColor kRings(200, 30, 30);
inline const QColor kRingsFill(255, 222, 222); // where the loop rings
inline const QColor kMargin(220, 120, 0);
inline const QColor kMarginFill(255, 241, 214); // above the margin, below the ringing
inline const QColor kChosen(0, 150, 60);        // the recommended gains
inline const QColor kSettings(110, 110, 110);

// Replaces whatever `plot` showed with the chart: its first axis rectangle
// is sigma against KP, its second sigma against KI. The text is wrapped to
// the plot's width. Does not replot.
void drawAutoChart(QCustomPlot& plot, const tune::AutoPlot& a);

} // namespace charts
