#pragma once

// Drawing helpers the two statistics charts share. Coordinates are y-down and angles are
// degrees measured from the x axis toward +y, worked out with cos and sin in that space.

#include <QColor>
#include <QPointF>
#include <utility>

class QPainter;
class QPainterPath;

using CBGraphGradient = std::pair<QColor, QColor>;

// Three random components r, g, b in 0.00 … 0.99: from (r, g, b) to each less 0.25, opaque.
CBGraphGradient CBGraphRandomGradient();

// The point of the circle around `center` at `degrees`.
QPointF CBGraphPointOnCircle(const QPointF& center, double radius, double degrees);

// Continues `path` with a line to the circle at `fromDegrees`, then along the circle to
// `toDegrees` (cubic pieces of at most 45 degrees).
void CBGraphAppendArc(QPainterPath& path, const QPointF& center, double radius, double fromDegrees, double toDegrees);

// Fills `path` with the two colours running across its bounds in the direction of `degrees`.
void CBGraphFillPath(QPainter& painter, const QPainterPath& path, const CBGraphGradient& gradient, double degrees);
