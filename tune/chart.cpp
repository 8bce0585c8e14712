// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>

namespace tune {

// The painter is held by reference, so it must outlive the chart; both axes are moved in and fix
// every mapping the other methods use.
Chart::Chart(QPainter& painter, QRectF area, Axis x, Axis y)
    : p_(painter), area_(area), x_(std::move(x)), y_(std::move(y))
{}

// Maps a data x to a pixel column: the axis' fraction measured from the frame's left edge.
double Chart::xAt(double x) const
{
    // On a log axis a value at or below zero, or NaN, which also fails x > 0, is put at fraction
    // 0, the left edge, before the axis is asked for a fraction.
    double f = x_.log && !(x > 0) ? 0 : x_.fraction(x);
    // Any fraction that still comes out non-finite lands on the left edge too, so a mark is never
    // drawn at a NaN or infinite position.
    if (!std::isfinite(f)) f = 0;
    return area_.left() + f * area_.width();
}

// Like xAt, but measured up from the bottom edge, since pixel y grows downward: fraction 0 is the
// bottom and 1 the top.
double Chart::yAt(double y) const
{
    double f = y_.log && !(y > 0) ? 0 : y_.fraction(y);
    if (!std::isfinite(f)) f = 0;
    return area_.bottom() - f * area_.height();
}

QPointF Chart::at(double x, double y) const { return {xAt(x), yAt(y)}; }

void Chart::axes(const QString& xName, const QString& yName)
{
    const QFontMetricsF fm(p_.font());
    // Every drawing method brackets its pen and brush changes with save and restore, so the
    // caller's painter state comes back unchanged.
    p_.save();
    p_.setPen(QPen(QColor(225, 225, 225), 1));
    // The light grid is drawn first, so the frame, the tick marks and the texts lie over it.
    for (double t : x_.ticks) p_.drawLine(QPointF(xAt(t), area_.top()), QPointF(xAt(t), area_.bottom()));
    for (double t : y_.ticks) p_.drawLine(QPointF(area_.left(), yAt(t)), QPointF(area_.right(), yAt(t)));
    p_.setPen(QPen(Qt::black, 1));
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(area_);
    for (double t : x_.ticks) {
        const QString s = QString::fromStdString(tickText(t));
        const double w = fm.horizontalAdvance(s);
        p_.drawLine(QPointF(xAt(t), area_.bottom()), QPointF(xAt(t), area_.bottom() + 4));
        // The tick text is centred on its tick, half its width to the left, with its top about 6
        // px below the frame.
        p_.drawText(QPointF(xAt(t) - w / 2, area_.bottom() + 6 + fm.ascent()), s);
    }
    for (double t : y_.ticks) {
        const QString s = QString::fromStdString(tickText(t));
        const double w = fm.horizontalAdvance(s);
        p_.drawLine(QPointF(area_.left() - 4, yAt(t)), QPointF(area_.left(), yAt(t)));
        // The tick text is right-aligned 7 px left of the frame, its baseline lowered by half the
        // ascent so the text sits centred on the tick.
        p_.drawText(QPointF(area_.left() - 7 - w, yAt(t) + fm.ascent() / 2 - 1), s);
    }
    const double xw = fm.horizontalAdvance(xName);
    // The x axis' name goes below the tick texts: 10 px plus two line heights under the frame,
    // centred on the frame.
    p_.drawText(QPointF(area_.center().x() - xw / 2, area_.bottom() + 10 + 2 * fm.height()), xName);
    p_.save();
    // The y axis' name sits left of the tick texts, leaving room for a text as wide as "00.000",
    // then is turned -90° so it reads upward, centred on the frame's middle.
    p_.translate(area_.left() - 14 - fm.horizontalAdvance(QStringLiteral("00.000")), area_.center().y());
    p_.rotate(-90);
    p_.drawText(QPointF(-fm.horizontalAdvance(yName) / 2, 0), yName);
    p_.restore();
    p_.restore();
}

void Chart::title(const QString& text)
{
    const QFontMetricsF fm(p_.font());
    p_.save();
    p_.setPen(Qt::black);
    // The title's baseline is the descent plus 4 px above the frame, so its descenders clear the
    // top edge.
    p_.drawText(QPointF(area_.left(), area_.top() - fm.descent() - 4), text);
    p_.restore();
}

void Chart::band(double from, double to, const QColor& fill, const QString& name)
{
    // Both ends are clamped to the frame, so a band partly outside still shows its visible part.
    const double a = std::clamp(xAt(from), area_.left(), area_.right());
    const double b = std::clamp(xAt(to), area_.left(), area_.right());
    // A band wholly outside the frame, empty or reversed collapses to b <= a and draws nothing,
    // not even its name.
    if (b <= a) return;
    p_.fillRect(QRectF(QPointF(a, area_.top()), QPointF(b, area_.bottom())), fill);
    if (!name.isEmpty()) {
        const QFontMetricsF fm(p_.font());
        p_.save();
        p_.setPen(fill.darker(250));
        // The name is written in a much darker shade of the fill, just inside the band's lower
        // left corner.
        p_.drawText(QPointF(a + 4, area_.bottom() - fm.descent() - 3), name);
        p_.restore();
    }
}

void Chart::vline(double x, const QColor& colour, Qt::PenStyle style, const QString& name, int row)
{
    const double px = xAt(x);
    // A line more than half a pixel outside the frame is skipped along with its name.
    if (px < area_.left() - 0.5 || px > area_.right() + 0.5) return;
    p_.save();
    p_.setPen(QPen(colour, 1.5, style));
    p_.drawLine(QPointF(px, area_.top()), QPointF(px, area_.bottom()));
    if (!name.isEmpty()) {
        const QFontMetricsF fm(p_.font());
        const double w = fm.horizontalAdvance(name);
        // The name goes right of the line, or left of it when it would pass the frame's right
        // edge.
        const double tx = px + 4 + w > area_.right() ? px - 4 - w : px + 4;
        // `row` stacks the names of several lines: row 0 has its baseline two line heights plus 3
        // px below the top, and each further row is one line height lower.
        const double ty = area_.top() + (row + 2) * fm.height() + 3;
        // A translucent white patch behind the name keeps it readable over the grid and the
        // curves.
        p_.fillRect(QRectF(tx - 1, ty - fm.ascent(), w + 2, fm.height()), QColor(255, 255, 255, 200));
        p_.setPen(colour);
        p_.drawText(QPointF(tx, ty), name);
    }
    p_.restore();
}

void Chart::line(const std::vector<double>& xs, const std::vector<double>& ys, const QColor& colour, double width,
                 Qt::PenStyle style)
{
    p_.save();
    // Clipping to the frame lets a curve that leaves the frame be cut at its edge.
    p_.setClipRect(area_);
    p_.setPen(QPen(colour, width, style));
    p_.setBrush(Qt::NoBrush);
    QPainterPath path;
    bool open = false;
    // Only the pairs both vectors hold are drawn; extra values of the longer one are ignored.
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        // A non-finite y ends the current piece, and the next finite point starts a new one with
        // moveTo: ys {1, NaN, 3, 4} gives a lone point, then a segment from 3 to 4.
        if (!std::isfinite(ys[i])) {
            open = false;
            continue;
        }
        const QPointF q = at(xs[i], ys[i]);
        if (open)
            path.lineTo(q);
        else
            path.moveTo(q);
        open = true;
    }
    p_.drawPath(path);
    p_.restore();
}

void Chart::errorBar(double x, double y0, double y1, const QColor& colour)
{
    p_.save();
    p_.setClipRect(area_);
    p_.setPen(QPen(colour, 1.5));
    const double px = xAt(x);
    p_.drawLine(QPointF(px, yAt(y0)), QPointF(px, yAt(y1)));
    // Each cap is 8 px wide, centred on the bar.
    p_.drawLine(QPointF(px - 4, yAt(y0)), QPointF(px + 4, yAt(y0)));
    p_.drawLine(QPointF(px - 4, yAt(y1)), QPointF(px + 4, yAt(y1)));
    p_.restore();
}

void Chart::dot(double x, double y, const QColor& colour, double radius)
{
    p_.save();
    // Unlike line and errorBar, a dot is not clipped, so one near the edge can overhang the frame.
    p_.setPen(Qt::NoPen);
    p_.setBrush(colour);
    p_.drawEllipse(at(x, y), radius, radius);
    p_.restore();
}

void Chart::ring(double x, double y, const QColor& colour, double radius)
{
    p_.save();
    p_.setPen(QPen(colour, 2));
    p_.setBrush(Qt::NoBrush);
    p_.drawEllipse(at(x, y), radius, radius);
    p_.restore();
}

void Chart::crossAtTop(double x, const QColor& colour)
{
    p_.save();
    p_.setPen(QPen(colour, 2));
    // The × is centred 9 px below the frame's top, with arms reaching 5 px each way.
    const QPointF c(xAt(x), area_.top() + 9);
    p_.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
    p_.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
    p_.restore();
}

void Chart::label(double x, double y, const QString& text, const QColor& colour)
{
    const QFontMetricsF fm(p_.font());
    const double w = fm.horizontalAdvance(text);
    // The text starts 8 px right of and 6 px above the point, moves to the point's left when it
    // would pass the right edge, and its baseline is kept between the top plus the ascent and 2 px
    // above the bottom.
    QPointF q = at(x, y) + QPointF(8, -6);
    if (q.x() + w > area_.right()) q.setX(at(x, y).x() - 8 - w);
    q.setY(std::clamp(q.y(), area_.top() + fm.ascent(), area_.bottom() - 2));
    p_.save();
    p_.setPen(colour);
    p_.drawText(q, text);
    p_.restore();
}

} // namespace tune
