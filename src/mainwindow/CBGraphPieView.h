#pragma once

// The statistics pie: one segment per value, labelled with the name at the same index in a black
// box with a connector. All geometry is worked out when the values or the size change and kept
// (paths, angles, label records), so a paint only paints. Coordinates are the widget's own, y
// growing downward; an angle θ is the point (C.x + ρ·cos θ, C.y + ρ·sin θ), so angles grow
// clockwise on screen. Nothing is painted while the view is lower than 195 points.

#include "platform/CBObject.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <utility>

// Where a label lies around the pie, by the quarter of the view its anchor falls in.
enum CBGraphPieSection { CBGraphPieSectionNone = 0, CBGraphPieTopLeft, CBGraphPieTopRight, CBGraphPieBottomLeft, CBGraphPieBottomRight };

struct CBGraphPieLabel
{
    QPointF textPoint; // top-left corner, kept inside the view
    QString text;
    QSizeF size;
    int section = CBGraphPieSectionNone;
};

struct CBGraphPieSegment
{
    double startAngle = 0; // degrees
    double endAngle = 0;
    QPointF anchor; // the point of the circle halfway along the segment
};

class CBGraphPieView : public QWidget, public CBObject
{
    CB_OBJECT(CBGraphPieView)

public:
    explicit CBGraphPieView(QWidget* parent = nullptr);
    ~CBGraphPieView() override;

    // Names are only kept: the values' setter (or generateDrawingInformation) lays them out.
    QVariantList segmentNamesArray() const { return m_names; }
    void setSegmentNamesArray(const QVariantList& names);
    QVariantList segmentValuesArray() const { return m_values; }
    // A list that differs from the current one is laid out and repainted.
    void setSegmentValuesArray(const QVariantList& values);
    void generateDrawingInformation();

    // ---- Drawing information ----
    const QList<QPainterPath>& segmentPathsArray() const { return m_paths; }
    const QList<CBGraphPieSegment>& segments() const { return m_segments; }
    const QList<CBGraphPieLabel>& labels() const { return m_labels; }
    // The label records as dictionaries ("textPointX", "textPointY", "text", "textAttributes",
    // "section").
    QVariantList segmentTextsArray() const;
    // The pie's square, centre and radius for the current size.
    QRectF pieRect() const;
    QPointF pieCenter() const;
    double radius() const { return pieRect().width() / 2; }

    // The two colours of a segment's gradient. Every pie shares one list for the run of the
    // program, so an index keeps its colours.
    static std::pair<QColor, QColor> gradientForIndex(int index);
    static std::pair<QColor, QColor> randomGradient();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVariantList m_names;
    QVariantList m_values;
    QList<QPainterPath> m_paths;
    // The size the drawing information was worked out for (a hidden widget hears of a resize
    // only when shown).
    QSize m_layoutSize;
    QList<CBGraphPieSegment> m_segments;
    QList<CBGraphPieLabel> m_labels;
};
