/*
 * Draws a pie chart with a boxed name label for each slice. New values or a new size run
 * generateDrawingInformation(), which turns values into angles and rebuilds m_paths, m_segments
 * and m_labels together, index by index; paintEvent() draws shadow, disc, labels and slices from
 * the results. Names are only stored, so set them before the values or call
 * generateDrawingInformation() afterwards.
 */
#include "mainwindow/CBGraphPieView.h"

#include "mainwindow/CBGraphDrawing.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <vector>

CB_REGISTER_CLASS(CBGraphPieView, CBObject)
{
    cls.addKey(QStringLiteral("segmentNamesArray"), &CBGraphPieView::segmentNamesArray, &CBGraphPieView::setSegmentNamesArray);
    cls.addKey(QStringLiteral("segmentValuesArray"), &CBGraphPieView::segmentValuesArray, &CBGraphPieView::setSegmentValuesArray);
    cls.addKey(QStringLiteral("segmentTextsArray"), &CBGraphPieView::segmentTextsArray);
    cls.addOperation(QStringLiteral("generateDrawingInformation"), &CBGraphPieView::generateDrawingInformation);
}

namespace {

// Below this height the pie has no room for its labels.
constexpr int kMinimumPieDrawingHeight = 195;
constexpr double kPieInset = 50;
constexpr double kLabelGap = 10;

QFont labelFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

// The quarter of `bounds` holding `point`; each quarter holds its top and left edges.
int sectionFor(const QRectF& bounds, const QPointF& point)
{
    const double midX = bounds.x() + bounds.width() / 2;
    const double midY = bounds.y() + bounds.height() / 2;
    // Half-open, so a point on a middle line falls in one quarter only, the right or lower one.
    const auto inside = [&](double left, double top, double right, double bottom) {
        return point.x() >= left && point.x() < right && point.y() >= top && point.y() < bottom;
    };
    if (inside(bounds.left(), bounds.top(), midX, midY))
        return CBGraphPieTopLeft;
    if (inside(midX, bounds.top(), bounds.right(), midY))
        return CBGraphPieTopRight;
    if (inside(bounds.left(), midY, midX, bounds.bottom()))
        return CBGraphPieBottomLeft;
    if (inside(midX, midY, bounds.right(), bounds.bottom()))
        return CBGraphPieBottomRight;
    // Reached by a point outside the view or on its right or bottom edge: in a view 40 wide the
    // pie shrinks to nothing at x = 50.
    return CBGraphPieSectionNone;
}

} // namespace

CBGraphPieView::CBGraphPieView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
}

CBGraphPieView::~CBGraphPieView() = default;

void CBGraphPieView::setSegmentNamesArray(const QVariantList& names)
{
    m_names = names;
}

void CBGraphPieView::setSegmentValuesArray(const QVariantList& values)
{
    // Equal values start no layout, even if the names have changed since; that takes a direct call
    // of generateDrawingInformation().
    if (values == m_values)
        return;
    m_values = values;
    generateDrawingInformation();
    update();
}

QRectF CBGraphPieView::pieRect() const
{
    const QRectF inset = QRectF(rect()).adjusted(kPieInset, kPieInset, -kPieInset, -kPieInset);
    // A view smaller than twice the inset gives a negative size, cut to 0 here. A view of 400 x
    // 300 leaves 300 x 200, so the square is 200 wide at (100, 50) with its centre at (200, 150).
    const double width = std::max(0.0, inset.width());
    const double height = std::max(0.0, inset.height());
    const double side = std::min(width, height);
    return {inset.x() + (width - side) / 2, inset.y() + (height - side) / 2, side, side};
}

QPointF CBGraphPieView::pieCenter() const
{
    const QRectF square = pieRect();
    return {square.x() + square.width() / 2, square.y() + square.height() / 2};
}

std::pair<QColor, QColor> CBGraphPieView::randomGradient()
{
    return CBGraphRandomGradient();
}

std::pair<QColor, QColor> CBGraphPieView::gradientForIndex(int index)
{
    static std::vector<CBGraphGradient> gradients;
    if (index < 0)
        index = 0;
    // Entries are added up to the index and never replaced, so a slice keeps its colours from
    // paint to paint and from one pie to another.
    while (int(gradients.size()) <= index)
        gradients.push_back(randomGradient());
    return gradients[size_t(index)];
}

void CBGraphPieView::generateDrawingInformation()
{
    m_layoutSize = size();
    // Cleared before the check for nothing to show, so empty or all-zero values leave no old
    // slices behind, only the black disc.
    m_paths.clear();
    m_segments.clear();
    m_labels.clear();
    // Called directly after new names, too: what shows must follow.
    update();
    double total = 0;
    for (const QVariant& value : m_values)
        total += value.toDouble();
    if (m_values.isEmpty() || total == 0)
        return;

    const QRectF bounds = rect();
    const double radius = this->radius();
    const QPointF center = pieCenter();
    const QFontMetricsF metrics(labelFont());
    // Values 1, 1 and 2 get 90 degrees per unit and end at 90, 180 and 360. The cap matters for
    // totals between 0 and 1: 0.5 fills just 180 degrees.
    const double degreesPerUnit = std::min(360.0, 360.0 / total);

    // Angles start at the x axis, to the right, and grow clockwise, since y runs down.
    double angle = 0;
    for (qsizetype index = 0; index < m_values.size(); ++index) {
        const double end = angle + m_values[index].toDouble() * degreesPerUnit;
        const double middle = angle + (end - angle) / 2;
        QPainterPath path;
        // A lone value is the whole disc, without a radius line.
        path.moveTo(m_values.size() == 1 ? QPointF(center.x() + radius, center.y()) : center);
        // The arc is added in halves that meet at the middle, where the second call's opening line
        // has no length. For a lone value the first opening line has none either, as the path
        // starts at angle 0.
        CBGraphAppendArc(path, center, radius, angle, middle);
        CBGraphAppendArc(path, center, radius, middle, end);
        path.closeSubpath();
        m_paths.append(path);

        // The rim point halfway along the slice decides the label's side. With centre (200, 150)
        // and radius 100, a slice from 0 to 90 has it at (270.7, 220.7), bottom right, and its
        // text starts at (280.7, 230.7).
        const QPointF anchor = CBGraphPointOnCircle(center, radius, middle);
        m_segments.append({angle, end, anchor});

        CBGraphPieLabel label;
        label.text = index < m_names.size() ? m_names[index].toString() : QString();
        label.size = metrics.size(0, label.text);
        const double w = label.size.width();
        const double h = label.size.height();
        label.section = sectionFor(bounds, anchor);
        switch (label.section) {
        case CBGraphPieTopLeft:
            label.textPoint = {anchor.x() - w - kLabelGap, anchor.y() - h - kLabelGap};
            break;
        case CBGraphPieTopRight:
            label.textPoint = {anchor.x() + kLabelGap, anchor.y() - h - kLabelGap};
            break;
        case CBGraphPieBottomLeft:
            label.textPoint = {anchor.x() - w - kLabelGap, anchor.y() + kLabelGap};
            break;
        case CBGraphPieBottomRight:
            label.textPoint = {anchor.x() + kLabelGap, anchor.y() + kLabelGap};
            break;
        default:
            label.textPoint = anchor;
            break;
        }
        // Held inside the view.
        double x = std::max(bounds.x(), label.textPoint.x());
        // The right edge is checked last and wins for a name wider than the view. In a view 400
        // wide, a name 150 wide at 280.7 moves back to 250.
        if (x + w > bounds.right())
            x = bounds.right() - w;
        double y = std::max(bounds.y(), label.textPoint.y());
        if (y + h > bounds.bottom())
            y = bounds.bottom() - h;
        label.textPoint = {x, y};
        m_labels.append(label);
        angle = end;
    }
}

QVariantList CBGraphPieView::segmentTextsArray() const
{
    const QVariantMap attributes{{QStringLiteral("font"), labelFont()}, {QStringLiteral("color"), QColor(Qt::white)}};
    QVariantList records;
    for (const CBGraphPieLabel& label : m_labels)
        records.append(QVariantMap{{QStringLiteral("textPointX"), label.textPoint.x()},
                                   {QStringLiteral("textPointY"), label.textPoint.y()},
                                   {QStringLiteral("text"), label.text},
                                   {QStringLiteral("textAttributes"), attributes},
                                   {QStringLiteral("section"), label.section}});
    return records;
}

void CBGraphPieView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    generateDrawingInformation();
}

void CBGraphPieView::paintEvent(QPaintEvent*)
{
    if (height() < kMinimumPieDrawingHeight)
        return;
    if (m_layoutSize != size())
        generateDrawingInformation();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = pieRect();
    const QPointF center = pieCenter();
    const double radius = square.width() / 2;

    // The disc over its soft shadow, 5 points right and down.
    if (radius > 0) {
        const double blur = 10;
        QRadialGradient shadow(center + QPointF(5, 5), radius + blur);
        shadow.setColorAt(0, QColor(0, 0, 0, 200));
        // For radius 100 this stop is at 95 / 110 = 0.86: nearly even up to there, then fading to
        // nothing at the rim.
        shadow.setColorAt((radius - blur / 2) / (radius + blur), QColor(0, 0, 0, 160));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawEllipse(center + QPointF(5, 5), radius + blur, radius + blur);
        painter.setBrush(Qt::black);
        painter.drawEllipse(square);
    }

    // Labels and their connectors first: the segments cover the connectors' inner ends.
    const QFont font = labelFont();
    painter.setFont(font);
    // One shared end for every connector, 30 below the centre, not the slice's own rim point.
    const QPointF connectorEnd(center.x(), center.y() + 30);
    for (const CBGraphPieLabel& label : m_labels) {
        // Padding of 2 around the text; the half pixel keeps the 1-wide frame crisp: 280.7 gives
        // floor(278.7) - 0.5 = 277.5.
        const QRectF box(std::floor(label.textPoint.x() - 2) - 0.5, std::floor(label.textPoint.y() - 2) - 0.5,
                         std::ceil(label.size.width() + 4), std::ceil(label.size.height() + 4));
        painter.fillRect(box, Qt::black);
        QPointF corner;
        // The connector leaves from the corner that faces the pie, so a label at the top left uses
        // its bottom right.
        switch (label.section) {
        case CBGraphPieTopLeft:
            corner = box.bottomRight();
            break;
        case CBGraphPieTopRight:
            corner = box.bottomLeft();
            break;
        case CBGraphPieBottomLeft:
            corner = box.topRight();
            break;
        case CBGraphPieBottomRight:
            corner = box.topLeft();
            break;
        default:
            corner = box.topLeft();
            break;
        }
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        painter.drawLine(corner, connectorEnd);
        painter.drawText(box.adjusted(2, 2, -2, -2), Qt::AlignCenter, label.text);
    }

    for (qsizetype index = 0; index < m_paths.size(); ++index) {
        // Direction 0 runs the two colours from the left to the right of the slice's own bounds.
        CBGraphFillPath(painter, m_paths[index], gradientForIndex(int(index)), 0);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(m_paths[index]);
    }
}
