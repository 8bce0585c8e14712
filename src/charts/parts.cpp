// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/parts.h"

#include <QFontMetricsF>
#include <QStringList>

#include <qcustomplot.h>

namespace charts {

// Converts from UTF-8, which is how the charts' texts reach Qt.
QString text(const std::string& s) { return QString::fromStdString(s); }

// Copies into the QVector form that QCustomPlot's data setters take.
QVector<double> qvec(const std::vector<double>& v) { return QVector<double>(v.begin(), v.end()); }

QPen hairline(const QColor& colour, Qt::PenStyle style)
{
    QPen pen(colour, 1, style);
    pen.setCosmetic(true);
    return pen;
}

// Each tick is labelled with at most six significant digits, so rounding from repeated
// multiplication does not appear in the text. Tick values run from 0.001 through each decade below
// 1e7.
QSharedPointer<QCPAxisTicker> logTicker()
{
    QSharedPointer<QCPAxisTickerText> ticks(new QCPAxisTickerText);
    for (double decade = 0.001; decade < 1e7; decade *= 10)
        for (double m : {1, 2, 5}) ticks->addTick(m * decade, QString::number(m * decade, 'g', 6));
    // Only the labelled 1, 2 and 5 ticks are drawn, with no minor ticks between them.
    ticks->setSubTickCount(0);
    return ticks;
}

void clearPlot(QCustomPlot& plot)
{
    // Items and plottables are removed before the layout, whose axis rectangles they are drawn on.
    plot.clearItems();
    plot.clearPlottables();
    plot.plotLayout()->clear();
    // Removes the empty rows and columns that clearing leaves, so the next chart's rows start
    // again at 0.
    plot.plotLayout()->simplify();
    plot.legend = nullptr; // went with the layout
    // The panels' margin groups are the plot's children: emptied, not gone.
    for (QCPMarginGroup* group : plot.findChildren<QCPMarginGroup*>(QString(), Qt::FindDirectChildrenOnly))
        if (group->isEmpty()) delete group;
    // Each chart puts what it names into the legend it means.
    plot.setAutoAddPlottableToLegend(false);
}

// The element fills column 0 of `row`, and each chart decides its own row order. The small margins
// keep consecutive text rows close together.
QCPTextElement* addText(QCustomPlot& plot, int row, const QString& s, const QFont& font, int flags)
{
    auto* element = new QCPTextElement(&plot, s, font);
    element->setTextFlags(flags);
    element->setMargins(QMargins(8, 4, 8, 2));
    plot.plotLayout()->addElement(row, 0, element);
    plot.plotLayout()->setRowStretchFactor(row, 0.001); // its own height, the rest to the panels
    return element;
}

QCPLegend* addLegendRow(QCustomPlot& plot, int row)
{
    // Empty elements either side keep the legend to its own width.
    auto* strip = new QCPLayoutGrid;
    // The strip takes the whole row. The legend sits in the middle column with a stretch of 0.001
    // against the spacers' default of 1, so it keeps only its minimum width and is centred.
    plot.plotLayout()->addElement(row, 0, strip);
    plot.plotLayout()->setRowStretchFactor(row, 0.001);
    auto* legend = new QCPLegend;
    strip->addElement(0, 0, new QCPLayoutElement(&plot));
    strip->addElement(0, 1, legend);
    strip->addElement(0, 2, new QCPLayoutElement(&plot));
    strip->setColumnStretchFactor(1, 0.001);
    // The legend is drawn on the "legend" layer, above the graphs.
    legend->setLayer(QStringLiteral("legend"));
    // Filling columns first lays the entries out side by side in a single row.
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setFont(plot.font());
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setMargins(QMargins(4, 2, 4, 2));
    legend->setColumnSpacing(16);
    legend->setIconSize(24, 12);
    return legend;
}

QCPAxisRect* addPanel(QCustomPlot& plot, int row, bool logKeys)
{
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(row, 0, rect);
    // Adds top and right axes that follow the bottom and left ranges, so the panel is boxed on
    // every side.
    rect->setupFullAxesBox(true);
    for (QCPAxis* axis : rect->axes()) {
        axis->setTickLabelFont(plot.font());
        axis->setLabelFont(plot.font());
        // A pen width of 0 draws the grid one pixel wide at any scale.
        axis->grid()->setPen(QPen(QColor(225, 225, 225), 0));
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    // The top axis follows the bottom axis's range, so it must use the same scale for its ticks to
    // line up.
    if (logKeys)
        for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atTop)}) {
            axis->setScaleType(QCPAxis::stLogarithmic);
            axis->setTicker(logTicker());
        }
    // The top and right axes show only tick marks, so the grid and labels are not drawn twice.
    for (QCPAxis* axis : {rect->axis(QCPAxis::atTop), rect->axis(QCPAxis::atRight)}) {
        axis->setTickLabels(false);
        axis->grid()->setVisible(false);
    }
    return rect;
}

// Greedy: words are added until the next one would exceed `width`. A word wider than `width` gets
// a line to itself and is never split. Runs of spaces collapse, and an empty `s` gives an empty
// string.
QString wrapped(const QString& s, const QFont& font, int width)
{
    const QFontMetricsF fm(font);
    QStringList lines;
    QString line;
    for (const QString& word : s.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && fm.horizontalAdvance(longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines.join(QLatin1Char('\n'));
}

QFont larger(const QFont& base, double points, bool bold)
{
    QFont f = base;
    // A font sized in pixels reports a point size of -1, so its size is left unchanged and only
    // the boldness is set.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + points);
    f.setBold(bold);
    return f;
}

} // namespace charts
