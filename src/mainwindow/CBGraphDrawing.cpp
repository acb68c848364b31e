/*
 * Colour, arc and fill helpers for the charts. CBGraphAppendArc() adds a line and curves to a path
 * that already has a position, and CBGraphFillPath() paints a finished path with a linear
 * gradient. They keep nothing between calls; only CBGraphRandomGradient() draws on shared state,
 * Qt's global random generator.
 */
#include "mainwindow/CBGraphDrawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

QColor opaque(double r, double g, double b)
{
    return QColor::fromRgbF(float(std::clamp(r, 0.0, 1.0)), float(std::clamp(g, 0.0, 1.0)),
                            float(std::clamp(b, 0.0, 1.0)));
}

} // namespace

CBGraphGradient CBGraphRandomGradient()
{
    QRandomGenerator* random = QRandomGenerator::global();
    const double r = random->bounded(100) / 100.0;
    const double g = random->bounded(100) / 100.0;
    const double b = random->bounded(100) / 100.0;
    // Each component less 0.25 may fall below 0, and opaque() clamps it: 0.10 becomes 0, 0.90
    // becomes 0.65.
    return {opaque(r, g, b), opaque(r - 0.25, g - 0.25, b - 0.25)};
}

QPointF CBGraphPointOnCircle(const QPointF& center, double radius, double degrees)
{
    const double angle = radians(degrees);
    return {center.x() + radius * std::cos(angle), center.y() + radius * std::sin(angle)};
}

void CBGraphAppendArc(QPainterPath& path, const QPointF& center, double radius, double fromDegrees, double toDegrees)
{
    path.lineTo(CBGraphPointOnCircle(center, radius, fromDegrees));
    const double sweep = toDegrees - fromDegrees;
    // A sweep of 100 gives ceil(2.2) = 3 pieces of 33.3 degrees. A sweep of 0 gives none, leaving
    // just the line above, and a negative one runs backwards, k turning negative with it.
    const int pieces = int(std::ceil(std::abs(sweep) / 45.0));
    for (int piece = 0; piece < pieces; ++piece) {
        const double a0 = radians(fromDegrees + sweep * piece / pieces);
        const double a1 = radians(fromDegrees + sweep * (piece + 1) / pieces);
        // The usual cubic for a circular arc: control points along the tangents.
        const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0) * radius;
        const QPointF p0(center.x() + radius * std::cos(a0), center.y() + radius * std::sin(a0));
        const QPointF p1(center.x() + radius * std::cos(a1), center.y() + radius * std::sin(a1));
        const QPointF c0 = p0 + QPointF(-std::sin(a0), std::cos(a0)) * k;
        const QPointF c1 = p1 - QPointF(-std::sin(a1), std::cos(a1)) * k;
        path.cubicTo(c0, c1, p1);
    }
}

void CBGraphFillPath(QPainter& painter, const QPainterPath& path, const CBGraphGradient& gradient, double degrees)
{
    // A 30 x 200 bar at 45 degrees has half = (30 + 200) x 0.707 / 2 = 81.3. Without the absolute
    // values a direction with a negative part would shorten the gradient.
    const QRectF bounds = path.boundingRect();
    const double dx = std::cos(radians(degrees));
    const double dy = std::sin(radians(degrees));
    // Half the extent of the bounds along the direction: the gradient spans the whole shape.
    const double half = (bounds.width() * std::abs(dx) + bounds.height() * std::abs(dy)) / 2;
    const QPointF middle = bounds.center();
    QLinearGradient fill(middle - QPointF(dx, dy) * half, middle + QPointF(dx, dy) * half);
    fill.setColorAt(0, gradient.first);
    fill.setColorAt(1, gradient.second);
    painter.fillPath(path, fill);
}
