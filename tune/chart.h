// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One panel of a picture drawn with QPainter: a frame, two axes with their
// ticks, and the marks a panel needs. zarpo-tune's pictures are drawn
// without a window, so they have no chart widget to lean on.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <vector>

#include "plot_axes.h"

namespace tune {

class Chart {
public:
    // `area` is the plotting rectangle; labels go around it.
    Chart(QPainter& painter, QRectF area, Axis x, Axis y);

    // The point of a value pair; a value off a log axis' range (zero, say)
    // is drawn at the axis' end.
    QPointF at(double x, double y) const;
    double xAt(double x) const;
    double yAt(double y) const;
    const QRectF& area() const { return area_; }

    // The frame, a light grid at the ticks, the tick texts and the axes' names.
    void axes(const QString& xName, const QString& yName);
    void title(const QString& text);
    // A band over x from `from` to `to` (clipped to the frame), named at its foot.
    void band(double from, double to, const QColor& fill, const QString& name);
    // A vertical line at x, named beside its top.
    void vline(double x, const QColor& colour, Qt::PenStyle style, const QString& name, int row = 0);
    // Joins the points (x, y) in order; NaN in y breaks the line.
    void line(const std::vector<double>& xs, const std::vector<double>& ys, const QColor& colour, double width = 1,
              Qt::PenStyle style = Qt::SolidLine);
    // A vertical bar from y0 to y1 at x, with small caps.
    void errorBar(double x, double y0, double y1, const QColor& colour);
    void dot(double x, double y, const QColor& colour, double radius = 3.5);
    void ring(double x, double y, const QColor& colour, double radius = 7);
    // An × at x on the frame's top edge: a value that does not fit.
    void crossAtTop(double x, const QColor& colour);
    // Text beside the point (x, y), clipped to stay in the frame.
    void label(double x, double y, const QString& text, const QColor& colour);

private:
    QPainter& p_;
    QRectF area_;
    Axis x_, y_;
};

} // namespace tune
