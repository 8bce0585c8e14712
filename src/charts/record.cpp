// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/record.h"

#include <algorithm>

#include <qcustomplot.h>

#include "charts/parts.h"

namespace charts {

// Rows top to bottom: 0 title, 1 error heading, 2 legend, 3 error panel, 4 spectrum heading, 5
// spectrum panel, 6 footer.
SpectrumGraphs drawRecordChart(QCustomPlot& plot, const tune::RecordPlot& r)
{
    clearPlot(plot);
    const QFont small = plot.font();
    // The wrap width never goes below 200 pixels, so a plot only 100 pixels wide still wraps at
    // 200.
    const int width = std::max(200, plot.width() - 20);
    addText(plot, 0, wrapped(text(r.title), larger(small, 2, true), width), larger(small, 2, true));

    addText(plot, 1, wrapped(text(r.errorTitle), small, width), small);
    QCPLegend* legend = addLegendRow(plot, 2);
    QCPAxisRect* errorRect = addPanel(plot, 3, false);
    addText(plot, 4, wrapped(text(r.spectrumTitle), small, width), small);
    QCPAxisRect* spectrumRect = addPanel(plot, 5, true);
    addText(plot, 6, wrapped(text(r.footer), small, width), small);
    // The two panels share the spare height equally. Text rows have a stretch of 0.001, so they
    // keep only their own height.
    plot.plotLayout()->setRowStretchFactor(3, 1);
    plot.plotLayout()->setRowStretchFactor(5, 1);
    plot.plotLayout()->setRowSpacing(0);
    // The margin group gives both panels the same left and right margins, so their axes line up
    // even when their tick labels differ in width.
    auto* group = new QCPMarginGroup(&plot);
    for (QCPAxisRect* rect : {errorRect, spectrumRect}) rect->setMarginGroup(QCP::msLeft | QCP::msRight, group);

    QCPAxis* t = errorRect->axis(QCPAxis::atBottom);
    QCPAxis* e = errorRect->axis(QCPAxis::atLeft);
    t->setRange(r.timeFrom, r.timeTo);
    e->setRange(r.errorLo, r.errorHi);
    t->setLabel(text(r.timeName));
    e->setLabel(text(r.errorName));
    QCPGraph* error = plot.addGraph(t, e);
    error->setPen(hairline(kError));
    // The final argument marks the keys as already sorted, so the times must be in ascending
    // order.
    error->setData(qvec(r.error.keys), qvec(r.error.values), true);
    error->setName(text(r.errorCurveName));
    error->addToLegend(legend);
    QCPGraph* drift = plot.addGraph(t, e);
    drift->setPen(QPen(kDrift, 2));
    drift->setData(qvec(r.drift.keys), qvec(r.drift.values), true);
    drift->setName(text(r.driftName));
    drift->addToLegend(legend);

    // Returned so that the caller can pass a new spectrum to showSpectrum without redrawing the
    // whole chart.
    SpectrumGraphs spectrum = addSpectrum(spectrumRect);
    showSpectrum(spectrum, r.spectrum);
    return spectrum;
}

} // namespace charts
