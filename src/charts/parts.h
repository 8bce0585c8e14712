// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pieces the charts are built of: a panel (an axis rectangle with its
// title and legend), the logarithmic ticks, a hairline pen, wrapped text.

#include <QColor>
#include <QFont>
#include <QPen>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <string>
#include <vector>

class QCPAxisRect;
class QCPAxisTicker;
class QCPGraph;
class QCPLegend;
class QCPTextElement;
class QCustomPlot;

namespace charts {

QString text(const std::string& s);
QVector<double> qvec(const std::vector<double>& v);

// A pen one pixel wide whatever the scale: a wider pen is stroked as a
// polygon, many times slower over long curves.
QPen hairline(const QColor& colour, Qt::PenStyle style = Qt::SolidLine);

// Ticks at 1, 2 and 5 of each decade: a period or a gain read off at a glance.
QSharedPointer<QCPAxisTicker> logTicker();

// The plot emptied of everything, its layout too, ready for panels.
void clearPlot(QCustomPlot& plot);

// A line of text across the plot's layout at `row`, as tall as it needs.
QCPTextElement* addText(QCustomPlot& plot, int row, const QString& s, const QFont& font,
                        int flags = Qt::AlignLeft | Qt::AlignVCenter);

// A legend whose entries run in one row across the layout at `row`, as
// tall as it needs, without a frame.
QCPLegend* addLegendRow(QCustomPlot& plot, int row);

// An axis rectangle at `row` with axes on every side (the top and right
// ones without labels), the bottom axis logarithmic when `logKeys`.
QCPAxisRect* addPanel(QCustomPlot& plot, int row, bool logKeys);

// `s` broken at spaces into lines no wider than `width` pixels in `font`.
QString wrapped(const QString& s, const QFont& font, int width);

// A font `points` larger than `base`, bold when asked.
QFont larger(const QFont& base, double points, bool bold = false);

} // namespace charts
