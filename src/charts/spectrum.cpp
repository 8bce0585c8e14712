// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/spectrum.h"

#include <qcustomplot.h>

#include "charts/parts.h"

namespace charts {

namespace {

// The data is marked as already sorted, so every curve's keys must be in ascending order.
void setCurve(QCPGraph* graph, const analysis::CurvePoints& c) { graph->setData(qvec(c.keys), qvec(c.values), true); }

} // namespace

// Graphs are drawn in the order they are added, so the threshold is at the bottom, then the floor,
// the amplitude, and the component circles on top.
SpectrumGraphs addSpectrum(QCPAxisRect* rect)
{
    QCustomPlot* plot = rect->parentPlot();
    SpectrumGraphs g;
    g.rect = rect;
    // Periods span three decades and more: a logarithmic axis.
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    x->setScaleType(QCPAxis::stLogarithmic);
    x->setTicker(logTicker());

    g.threshold = plot->addGraph(x, y);
    g.threshold->setPen(hairline(kFloor, Qt::DashLine));
    g.floor = plot->addGraph(x, y);
    g.floor->setPen(hairline(kFloor));
    g.amplitude = plot->addGraph(x, y);
    g.amplitude->setPen(hairline(kAmplitude));
    g.components = plot->addGraph(x, y);
    g.components->setLineStyle(QCPGraph::lsNone);
    g.components->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(kComponentMark, 2), Qt::NoBrush, 9));

    // The legend sits in the panel's top-left corner. Its nearly opaque white fill keeps it
    // readable over the curves beneath.
    g.legend = new QCPLegend;
    rect->insetLayout()->addElement(g.legend, Qt::AlignTop | Qt::AlignLeft);
    g.legend->setLayer(QStringLiteral("legend"));
    g.legend->setFont(plot->font());
    g.legend->setBrush(QColor(255, 255, 255, 230));
    // The legend lists its entries in this order, which differs from the drawing order.
    for (QCPGraph* graph : {g.amplitude, g.floor, g.threshold, g.components}) {
        graph->removeFromLegend(); // the plot's own, where it adds every graph unless told not to
        graph->addToLegend(g.legend);
    }
    showSpectrum(g, analysis::SpectrumChart{}); // the names and axes before the first chart
    return g;
}

// Can be called any number of times on the same graphs. Each call replaces the curves, the names,
// the ranges and every label.
void showSpectrum(SpectrumGraphs& g, const analysis::SpectrumChart& chart)
{
    QCustomPlot* plot = g.rect->parentPlot();
    QCPAxis* x = g.rect->axis(QCPAxis::atBottom);
    QCPAxis* y = g.rect->axis(QCPAxis::atLeft);
    setCurve(g.amplitude, chart.amplitude);
    setCurve(g.floor, chart.floor);
    setCurve(g.threshold, chart.threshold);
    g.amplitude->setName(text(chart.amplitudeName));
    g.floor->setName(text(chart.floorName));
    g.threshold->setName(text(chart.thresholdName));
    g.components->setName(text(chart.marksName));
    x->setLabel(text(chart.periodAxis));
    y->setLabel(text(chart.amplitudeAxis));

    // removeItem deletes each label, so the vector is cleared to drop the dead pointers before new
    // labels are made.
    for (QCPItemText* label : g.labels) plot->removeItem(label);
    g.labels.clear();
    QVector<double> periods, amplitudes;
    for (const analysis::SpectrumMark& m : chart.marks) {
        periods << m.periodS;
        amplitudes << m.amplitude;
        auto* label = new QCPItemText(plot);
        // Clipped to the panel, so a mark outside the current range does not draw its label over
        // other parts of the chart.
        label->setClipAxisRect(g.rect);
        label->position->setAxisRect(g.rect);
        label->position->setAxes(x, y);
        label->position->setCoords(m.periodS, m.amplitude);
        // Anchored at its bottom centre to the mark's point; the 6-pixel bottom padding lifts the
        // text clear of the 9-pixel circle.
        label->setPositionAlignment(Qt::AlignBottom | Qt::AlignHCenter);
        label->setPadding(QMargins(2, 2, 2, 6));
        label->setFont(plot->font());
        label->setColor(kComponentLabel);
        label->setText(text(m.label));
        label->setTextAlignment(Qt::AlignHCenter);
        g.labels.push_back(label);
    }
    g.components->setData(periods, amplitudes); // sorts by period

    x->setRange(chart.periodFrom, chart.periodTo);
    // The amplitude axis always starts at zero.
    y->setRange(0, chart.amplitudeTop);
}

} // namespace charts
