#pragma once

// The statistics bar chart: one bar per value, 30 points wide and 40 apart, over a panel with a
// left axis, rulers and the value of each bar on top; the names run down-left under the chart.
// The view widens itself so that every bar fits and lives in a QScrollArea
// (CBGraphBarView::inScrollArea); the axis and rulers stay in the visible part (its "superview"
// bounds: the scroll area's viewport in the view's own coordinates) while the bars scroll under
// them, and a paint draws only the bars whose columns meet the area being painted.
// Coordinates are y-down. Nothing is painted while the view is lower than 195 points.

#include "platform/CBObject.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <utility>

class QScrollArea;

struct CBGraphBarLabel
{
    QPointF origin; // the bar's middle on the baseline: where its name ends
    QSizeF size;    // the name's size
};

class CBGraphBarView : public QWidget, public CBObject
{
    CB_OBJECT(CBGraphBarView)

public:
    explicit CBGraphBarView(QWidget* parent = nullptr);
    ~CBGraphBarView() override;

    // A scroll area (horizontal scrolling only) holding `view`, which then follows its height.
    static QScrollArea* inScrollArea(CBGraphBarView* view, QWidget* parent = nullptr);

    QVariantList segmentNamesArray() const { return m_names; }
    void setSegmentNamesArray(const QVariantList& names);
    QVariantList segmentValuesArray() const { return m_values; }
    // Lays the values out and widens the view to fit them (never narrower than the visible part).
    void setSegmentValuesArray(const QVariantList& values);
    void generateDrawingInformation();
    // Takes `frame`, at least as wide as the bars need once values are set, and lays out again.
    void setFrame(const QRect& frame);

    // ---- Drawing information ----
    int maxValue() const { return m_maxValue; }
    double maxValueSize() const { return m_maxValueSize; }
    double minFrameWidth() const { return m_minFrameWidth; }
    int maxRulers() const { return m_maxRulers; }
    int ruleStep() const { return m_ruleStep; }
    int rulesNeeded() const { return m_rulesNeeded; }
    double heightStep() const { return m_heightStep; }
    double pixelsPerUnit() const { return m_pixelsPerUnit; }
    QRectF graphRect() const { return m_graphRect; }
    double firstXCoordinate() const { return m_firstXCoordinate; }
    const QList<QPainterPath>& segmentPathsArray() const { return m_paths; }
    const QList<CBGraphBarLabel>& labels() const { return m_labels; }
    // The label records as dictionaries: "origin" and "size" in point and size notation.
    QVariantList segmentTextsArray() const;
    // The ruler labels from the top down; none without rulers.
    QStringList rulerLabels() const;
    // The bars the last paint drew, as [first, last); {0, 0} when it drew none.
    std::pair<int, int> lastPaintedBars() const { return m_lastPaintedBars; }
    // Newer versions of the original platform drew two blank bars in front; off unless the
    // platform's version file says so, which this one has not.
    bool compatibilityMode() const { return m_hack; }
    static bool compatibilityModeFromVersionFile(const QString& path);

    // The visible part in the view's coordinates: the viewport of a scroll area, the parent's
    // size at the view's place otherwise, the view itself without a parent.
    QRectF superviewBounds() const;

    // The two colours of a bar's gradient, one list for every bar chart for the run of the program.
    static std::pair<QColor, QColor> gradientForIndex(int index);
    static std::pair<QColor, QColor> randomGradient();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The chart area for the visible part `bounds`.
    QRectF chartRectFor(const QRectF& bounds) const;
    void followParent();

    QVariantList m_names;
    QVariantList m_values;
    QList<QPainterPath> m_paths;
    // The size the drawing information was worked out for (a hidden widget hears of a resize
    // only when shown).
    QSize m_layoutSize;
    QList<CBGraphBarLabel> m_labels;
    double m_maxValueSize = 0;
    int m_maxValue = 0;
    double m_minFrameWidth = 0;
    int m_maxRulers = 0;
    int m_ruleStep = 0;
    int m_rulesNeeded = 0;
    double m_heightStep = 0;
    double m_pixelsPerUnit = 0;
    QRectF m_graphRect;
    double m_firstXCoordinate = 0;
    bool m_hack = false;
    std::pair<int, int> m_lastPaintedBars{0, 0};
    QWidget* m_followedViewport = nullptr;
};
