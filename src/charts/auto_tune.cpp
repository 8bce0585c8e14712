// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/auto_tune.h"

#include <cmath>

#include <qcustomplot.h>

#include "charts/parts.h"

namespace charts {

namespace {

QColor lineColour(tune::Mark m)
{
    return m == tune::Mark::Rings ? kRings : m == tune::Mark::Margin ? kMargin : kChosen;
}
QColor fillColour(tune::Mark m) { return m == tune::Mark::Rings ? kRingsFill : kMarginFill; }
Qt::PenStyle lineStyle(tune::Mark m)
{
    return m == tune::Mark::Rings ? Qt::SolidLine : m == tune::Mark::Margin ? Qt::DashLine : Qt::DotLine;
}

// A layer below the grid for the bands.
QCPLayer* bandLayer(QCustomPlot& plot)
{
    const QString name = QStringLiteral("bands");
    if (!plot.layer(name)) plot.addLayer(name, plot.layer(QStringLiteral("grid")), QCustomPlot::limBelow);
    return plot.layer(name);
}

// The bands (where the loop rings, above the margin) and the named lines.
void drawBandsAndLines(QCustomPlot& plot, QCPAxis* x, QCPAxis* y, QCPLegend* legend, const tune::GainPanel& p)
{
    // A band fills from the axis' top down to zero, where the sigma axis starts.
    for (const tune::PlotBand& b : p.bands) {
        if (!(b.to > b.from)) continue;
        QCPGraph* g = plot.addGraph(x, y);
        g->setLayer(bandLayer(plot));
        // A broad pen of the band's colour: hidden in the band, a swatch in the legend.
        g->setPen(QPen(fillColour(b.kind), 10, Qt::SolidLine, Qt::FlatCap));
        g->setAntialiased(false);
        g->setBrush(fillColour(b.kind));
        g->setAntialiasedFill(false);
        g->setData({b.from, b.to}, {p.sigmaAxis.hi, p.sigmaAxis.hi}, true);
        g->setName(text(b.name));
        g->addToLegend(legend);
    }
    for (const tune::PlotLine& l : p.lines) {
        QCPGraph* g = plot.addGraph(x, y);
        QPen pen(lineColour(l.kind), 1.5, lineStyle(l.kind));
        g->setPen(pen);
        g->setAntialiased(false); // upright: crisp, and its colour read back whole
        g->setData({l.at, l.at}, {p.sigmaAxis.lo, p.sigmaAxis.hi}, true);
        g->setName(text(l.name));
        g->addToLegend(legend);
    }
}

// The sigma of each pair with its interval, and an × on the top edge for a
// pair that rang.
void drawSigmas(QCustomPlot& plot, QCPAxis* x, QCPAxis* y, const tune::GainPanel& p)
{
    QVector<double> keys, means, barKeys, barMeans, halves, rangKeys, rangTop;
    const double top = p.sigmaAxis.hi - (p.sigmaAxis.hi - p.sigmaAxis.lo) * 0.04;
    for (const tune::PlotPoint& q : p.points) {
        if (q.rang) {
            rangKeys << q.at;
            rangTop << top;
            continue;
        }
        if (q.sigma.n == 0) continue;
        keys << q.at;
        means << q.sigma.mean;
        if (q.sigma.half) {
            barKeys << q.at;
            barMeans << q.sigma.mean;
            halves << *q.sigma.half;
        }
    }
    QColor faded = kSigma;
    faded.setAlpha(90);
    QCPGraph* sigma = plot.addGraph(x, y);
    sigma->setPen(QPen(faded, 1));
    sigma->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QPen(kSigma), QBrush(kSigma), 7));
    sigma->setData(keys, means, true);
    // The intervals on a graph of their own points: a pair of one run has none.
    QCPGraph* withBars = plot.addGraph(x, y);
    withBars->setLineStyle(QCPGraph::lsNone);
    withBars->setData(barKeys, barMeans, true);
    auto* bars = new QCPErrorBars(x, y);
    bars->setDataPlottable(withBars);
    bars->setData(halves);
    bars->setPen(QPen(kSigma, 1.5));
    bars->setWhiskerWidth(8);
    QCPGraph* rang = plot.addGraph(x, y);
    rang->setLineStyle(QCPGraph::lsNone);
    rang->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, QPen(kRings, 2), Qt::NoBrush, 10));
    rang->setData(rangKeys, rangTop, true);
}

// The chosen pair ringed and the settings' named.
void drawMarks(QCustomPlot& plot, QCPAxisRect* rect, QCPAxis* x, QCPAxis* y, const tune::GainPanel& p)
{
    if (p.chosen) {
        const tune::PlotPoint& c = p.points[*p.chosen];
        QCPGraph* ring = plot.addGraph(x, y);
        ring->setLineStyle(QCPGraph::lsNone);
        ring->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(kChosen, 2), Qt::NoBrush, 16));
        ring->setData({c.at}, {c.sigma.mean});
    }
    if (p.settings) {
        const tune::PlotPoint& s = p.points[*p.settings];
        auto* label = new QCPItemText(&plot);
        label->setClipAxisRect(rect);
        label->position->setAxisRect(rect);
        label->position->setAxes(x, y);
        label->position->setCoords(s.at, s.sigma.mean);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        label->setPadding(QMargins(9, 0, 0, 4));
        label->setFont(plot.font());
        label->setColor(kSettings);
        label->setText(text(p.settingsName));
    }
}

// One panel: its axes, then bands and lines, the sigmas and the marks.
void drawPanel(QCustomPlot& plot, QCPAxisRect* rect, QCPLegend* legend, const tune::GainPanel& p)
{
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    x->setRange(p.gainAxis.lo, p.gainAxis.hi);
    y->setRange(p.sigmaAxis.lo, p.sigmaAxis.hi);
    x->setLabel(text(p.gainName));
    y->setLabel(text(p.sigmaName));
    drawBandsAndLines(plot, x, y, legend, p);
    drawSigmas(plot, x, y, p);
    drawMarks(plot, rect, x, y, p);
}

} // namespace

void drawAutoChart(QCustomPlot& plot, const tune::AutoPlot& a)
{
    clearPlot(plot);
    const QFont small = plot.font();
    const int width = std::max(200, plot.width() - 20);
    addText(plot, 0, wrapped(text(a.title), larger(small, 2, true), width), larger(small, 2, true));

    addText(plot, 1, wrapped(text(a.overKp.title), small, width), small);
    QCPLegend* kpLegend = addLegendRow(plot, 2);
    QCPAxisRect* kp = addPanel(plot, 3, true);
    addText(plot, 4, wrapped(text(a.overKi.title), small, width), small);
    QCPLegend* kiLegend = addLegendRow(plot, 5);
    QCPAxisRect* ki = addPanel(plot, 6, true);
    addText(plot, 7, wrapped(text(a.verdict), small, width), small);
    plot.plotLayout()->setRowStretchFactor(3, 1.6);
    plot.plotLayout()->setRowStretchFactor(6, 1);
    plot.plotLayout()->setRowSpacing(0);

    // The panels' frames line up.
    auto* group = new QCPMarginGroup(&plot);
    for (QCPAxisRect* r : {kp, ki}) r->setMarginGroup(QCP::msLeft | QCP::msRight, group);

    drawPanel(plot, kp, kpLegend, a.overKp);
    drawPanel(plot, ki, kiLegend, a.overKi);
}

} // namespace charts
