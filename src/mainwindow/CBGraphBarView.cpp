/*
 * Draws a scrollable bar chart from values and names matched by index. New values run
 * generateDrawingInformation(), which takes the scale from the visible part and keeps one path and
 * one label for each bar; paintEvent() draws from those lists. The viewport's size changes arrive
 * through an event filter and end in setFrame(), which lays out again. New names alone start no
 * layout, so set them before the values or call generateDrawingInformation() afterwards.
 */
#include "mainwindow/CBGraphBarView.h"

#include "foundation/CBDebugger.h"
#include "mainwindow/CBGraphDrawing.h"
#include "platform/CBPropertyList.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

CB_REGISTER_CLASS(CBGraphBarView, CBObject)
{
    cls.addKey(QStringLiteral("segmentNamesArray"), &CBGraphBarView::segmentNamesArray, &CBGraphBarView::setSegmentNamesArray);
    cls.addKey(QStringLiteral("segmentValuesArray"), &CBGraphBarView::segmentValuesArray, &CBGraphBarView::setSegmentValuesArray);
    cls.addKey(QStringLiteral("segmentTextsArray"), &CBGraphBarView::segmentTextsArray);
    cls.addOperation(QStringLiteral("generateDrawingInformation"), &CBGraphBarView::generateDrawingInformation);
}

namespace {

// A visible part 195 high leaves a chart of 195 - 40 - 130 = 25; less the 5 kept free at its top
// that is 20, just one ruler of kRulerSpacing.
constexpr int kMinimumDrawingHeight = 195;
constexpr double kBarSpacing = 40;
constexpr double kBarWidth = 30;
constexpr double kRulerSpacing = 20;
// What the two blank bars in front take in the compatibility mode.
constexpr double kCompatibilityShift = 80;
const QString kSystemVersionFile = QStringLiteral("/System/Library/CoreServices/SystemVersion.plist");

QFont fontOfSize(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

// The platform's default text: ruler labels and the width of the largest value.
QFont defaultFont()
{
    return QApplication::font();
}

QString pointText(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

QString sizeText(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

// A value as a bar shows it: whole numbers without a fraction.
QString valueText(const QVariant& value)
{
    const double number = value.toDouble();
    if (number == std::floor(number) && std::abs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number);
}

QWidget* scrollAreaViewport(QWidget* parent)
{
    if (!parent)
        return nullptr;
    auto* area = qobject_cast<QScrollArea*>(parent->parentWidget());
    return area && area->viewport() == parent ? parent : nullptr;
}

} // namespace

CBGraphBarView::CBGraphBarView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Read once: both setters pad their lists by it and the layout shifts the bars to match, so it
    // must not change once lists are set.
    m_hack = compatibilityModeFromVersionFile(kSystemVersionFile);
    followParent();
}

CBGraphBarView::~CBGraphBarView() = default;

QScrollArea* CBGraphBarView::inScrollArea(CBGraphBarView* view, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    // The view sets its own width to fit the bars; a resizable widget would be sized by the area
    // instead.
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    // Moves the view into the viewport, and the ParentChange event this causes makes
    // followParent() watch it. The area owns the view from here on.
    area->setWidget(view);
    return area;
}

bool CBGraphBarView::compatibilityModeFromVersionFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    const std::optional<QVariant> list = CBPropertyList::readFile(path);
    if (!list)
        return false;
    // Only the second component counts: "10.10.3" gives true, "10.9" false. A missing key yields
    // an empty string, a single part, and so false.
    const QStringList parts = list->toMap().value(QStringLiteral("ProductVersion")).toString().split(QLatin1Char('.'));
    return parts.size() >= 2 && parts[1].toInt() > 9;
}

std::pair<QColor, QColor> CBGraphBarView::randomGradient()
{
    return CBGraphRandomGradient();
}

// Grows the list up to the index asked for and never replaces an entry, so a bar keeps its colours
// from one paint to the next. A negative index is taken as 0.
std::pair<QColor, QColor> CBGraphBarView::gradientForIndex(int index)
{
    static std::vector<CBGraphGradient> gradients;
    if (index < 0)
        index = 0;
    while (int(gradients.size()) <= index)
        gradients.push_back(randomGradient());
    return gradients[size_t(index)];
}

// ---- Lists and size ----

void CBGraphBarView::setSegmentNamesArray(const QVariantList& names)
{
    // In the compatibility mode two blank names go in front, as two zeros do for the values, which
    // keeps both lists matched by index.
    QVariantList shown = names;
    if (m_hack)
        shown = QVariantList{QString(), QString()} + names;
    if (shown != m_names)
        m_names = shown;
}

void CBGraphBarView::setSegmentValuesArray(const QVariantList& values)
{
    QVariantList shown = values;
    if (m_hack)
        shown = QVariantList{0, 0} + values;
    if (shown != m_values)
        m_values = shown;
    // Must come first: m_graphRect.x() below depends on the width of the largest value's text.
    generateDrawingInformation();
    // Counts the values as passed, since the blank columns are shifted out to the left. With the
    // chart at x = 76.5, 10 values need 76.5 + 400 + 30 = 506.5, rounded up to 507.
    m_minFrameWidth = m_graphRect.x() + values.size() * kBarSpacing + 20 + 10;
    const double visibleWidth = superviewBounds().width();
    const QSize size(int(std::ceil(visibleWidth < m_minFrameWidth ? m_minFrameWidth : visibleWidth)), height());
    CBDebugLog(QStringLiteral("newSize: {%1, %2}").arg(size.width()).arg(size.height()));
    resize(size);
    update();
}

void CBGraphBarView::setFrame(const QRect& frame)
{
    QRect shown = frame;
    // This is 0 until values are set, and the frame is taken as given. Later the frame's own width
    // is ignored.
    if (m_minFrameWidth > 0)
        shown.setWidth(int(std::ceil(std::max(m_minFrameWidth, superviewBounds().width()))));
    setGeometry(shown);
    // setGeometry() alone isn't enough: a hidden widget, or a frame of unchanged size, gets no
    // resize event at this point.
    generateDrawingInformation();
}

QRectF CBGraphBarView::superviewBounds() const
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return rect();
    return QRectF(QPointF(-pos()), QSizeF(parent->size()));
}

void CBGraphBarView::followParent()
{
    QWidget* viewport = scrollAreaViewport(parentWidget());
    if (viewport == m_followedViewport)
        return;
    if (m_followedViewport)
        m_followedViewport->removeEventFilter(this);
    m_followedViewport = viewport;
    if (viewport) {
        viewport->installEventFilter(this);
        setFrame(QRect(pos(), viewport->size()));
    }
}

bool CBGraphBarView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        followParent();
    return QWidget::event(event);
}

bool CBGraphBarView::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area's viewport: the view takes its height and at least its width.
    if (watched == m_followedViewport && event->type() == QEvent::Resize)
        setFrame(QRect(pos(), m_followedViewport->size()));
    return QWidget::eventFilter(watched, event);
}

void CBGraphBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    generateDrawingInformation();
}

void CBGraphBarView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The axis and rulers stay put in the visible part while the bars scroll.
    update();
}

// ---- Drawing information ----

QRectF CBGraphBarView::chartRectFor(const QRectF& bounds) const
{
    // Margins of 20 all round; on the left 35 and the width of the largest value for ruler labels,
    // at the bottom 130 for the names. The 0.5 centres 1-wide lines on pixels. Bounds of 600 x 400
    // at the origin and m_maxValueSize 21 give x = 76.5, y = 20.5, width 504 and height 230.
    // m_maxValueSize must be current before the call.
    const QRectF inset = bounds.adjusted(20, 20, -20, -20);
    return QRectF(std::floor(inset.x()) + 0.5 + 30 + m_maxValueSize + 5, std::floor(inset.y()) + 0.5,
                  std::ceil(inset.width()) - 30 - m_maxValueSize - 5, std::ceil(inset.height()) - 10 - 120);
}

void CBGraphBarView::generateDrawingInformation()
{
    if (m_values.isEmpty())
        return;
    m_layoutSize = size();
    update();
    double largest = m_values.first().toDouble();
    for (const QVariant& value : m_values)
        largest = std::max(largest, value.toDouble());
    m_maxValue = int(largest);
    m_maxValueSize = QFontMetricsF(defaultFont()).horizontalAdvance(QString::number(m_maxValue));

    m_graphRect = chartRectFor(superviewBounds());
    // The 5 left free above the top ruler returns as + 5 in paintEvent().
    const double usable = m_graphRect.height() - 5;
    // No rulers, no bars: a largest value of 0 or a chart lower than one ruler has no scale, and
    // working one out would divide by zero.
    m_maxRulers = usable >= kRulerSpacing ? int(std::floor(usable / kRulerSpacing)) : 0;
    // Rounding the step up keeps the labels whole and the rulers within m_maxRulers. With usable
    // 225 and a largest value of 47, 11 rulers fit, the step is ceil(47 / 11) = 5 and ceil(47 / 5)
    // = 10 are needed, 22.5 apart, at 4.5 pixels per unit. The top label is 50; the bar of 47 is
    // 211.5 high.
    if (m_maxValue > 0 && m_maxRulers >= 1) {
        m_ruleStep = int(std::ceil(double(m_maxValue) / m_maxRulers));
        m_rulesNeeded = int(std::ceil(double(m_maxValue) / m_ruleStep));
        m_heightStep = usable / m_rulesNeeded;
        m_pixelsPerUnit = m_heightStep / m_ruleStep;
    } else {
        m_ruleStep = 0;
        m_rulesNeeded = 0;
        m_heightStep = 0;
        m_pixelsPerUnit = 0;
    }

    // Bars are placed in the whole view, not in the visible part, so that they move with it when
    // scrolled. The baseline agrees with paintEvent()'s chartBottom while view and viewport are
    // equally high.
    const QRectF own = chartRectFor(rect());
    m_firstXCoordinate = own.x() + 10;
    const double baseline = own.y() + own.height();

    const QFontMetricsF nameMetrics(fontOfSize(10));
    m_paths.clear();
    m_labels.clear();
    for (qsizetype index = 0; index < m_values.size(); ++index) {
        const double barHeight = m_values[index].toDouble() * m_pixelsPerUnit;
        // With m_firstXCoordinate 86.5, bar 3 runs from 206.5 to 236.5. In the compatibility mode
        // the first real bar has index 2, and the shift by two columns puts it where bar 0 would
        // stand.
        double left = std::floor(index * kBarSpacing + m_firstXCoordinate) + 0.5;
        if (m_hack)
            left -= kCompatibilityShift;
        const double right = left + kBarWidth;
        const double top = std::floor(baseline - barHeight) + 0.5;
        QPainterPath path;
        path.moveTo(left, baseline);
        path.lineTo(right, baseline);
        path.lineTo(right, top);
        path.lineTo(left, top);
        path.closeSubpath();
        m_paths.append(path);
        // The two lists are set one after the other: a value may have no name yet.
        const QString name = index < m_names.size() ? m_names[index].toString() : QString();
        // Appended in step with m_paths: paintEvent() uses one index for both lists.
        m_labels.append({QPointF(left + kBarWidth / 2, baseline), nameMetrics.size(0, name)});
    }
}

QVariantList CBGraphBarView::segmentTextsArray() const
{
    QVariantList records;
    for (const CBGraphBarLabel& label : m_labels)
        records.append(QVariantMap{{QStringLiteral("origin"), pointText(label.origin)},
                                   {QStringLiteral("size"), sizeText(label.size)}});
    return records;
}

QStringList CBGraphBarView::rulerLabels() const
{
    QStringList labels;
    for (int ruler = 0; ruler < m_rulesNeeded; ++ruler)
        labels.append(QString::number((m_rulesNeeded - ruler) * m_ruleStep));
    return labels;
}

// ---- Painting ----

void CBGraphBarView::paintEvent(QPaintEvent* event)
{
    m_lastPaintedBars = {0, 0};
    if (height() < kMinimumDrawingHeight)
        return;
    if (m_layoutSize != size())
        generateDrawingInformation();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor white(Qt::white);
    QColor faint(Qt::white);
    faint.setAlphaF(0.05f);
    // Worked out anew, not read from m_graphRect: scrolling moves the visible part without a new
    // layout.
    const QRectF chart = chartRectFor(superviewBounds());
    const double chartBottom = chart.y() + chart.height();

    // Panel, left axis and baseline.
    QPainterPath axes;
    axes.moveTo(chart.x(), chart.y());
    axes.lineTo(chart.x(), chartBottom);
    axes.lineTo(chart.x() + chart.width(), chartBottom);
    painter.setPen(QPen(white, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(axes);
    // Closed only after the stroke, so the panel is filled whole but outlined on the left and
    // bottom only.
    axes.lineTo(chart.x() + chart.width(), chart.y());
    axes.closeSubpath();
    painter.fillPath(axes, faint);

    // Rulers from the top down; the baseline's 0 has no label.
    if (m_rulesNeeded > 0) {
        painter.setFont(defaultFont());
        const QFontMetricsF metrics(defaultFont());
        for (int ruler = 0; ruler < m_rulesNeeded; ++ruler) {
            const QString label = QString::number((m_rulesNeeded - ruler) * m_ruleStep);
            const QSizeF size = metrics.size(0, label);
            const QPointF at(std::ceil(chart.x() - 5 - 5 - size.width()) + 0.5,
                             std::ceil(ruler * m_heightStep + chart.y() + 5 - size.height() / 2) + 0.5);
            painter.setPen(white);
            painter.drawText(QRectF(at, size), Qt::AlignLeft | Qt::AlignTop, label);
            const double y = std::ceil(ruler * m_heightStep + chart.y() + 5) + 0.5;
            painter.setPen(QPen(white, 1));
            painter.drawLine(QPointF(chart.x() - 5, y), QPointF(chart.x(), y));
            QPen dashed(faint, 1);
            dashed.setDashPattern({4, 4});
            dashed.setDashOffset(2);
            painter.setPen(dashed);
            painter.drawLine(QPointF(chart.x() - 5, y), QPointF(chart.x() + chart.width(), y));
        }
    }

    // Only the columns that meet the area being painted.
    const int first = int(std::floor(event->rect().x() / kBarSpacing));
    const int last = std::min(int(m_paths.size()), first + int(std::ceil(chart.width() / kBarSpacing) + 1));
    const int from = std::max(first, 0);

    painter.save();
    // Hides bars scrolled past the axis. The clip starts at 0, above the chart, to leave room for
    // the value on top of a tall bar.
    painter.setClipRect(QRectF(chart.x(), 0, chart.width(), chartBottom));
    if (last > 0 && m_rulesNeeded > 0) {
        const QFont valueFont = fontOfSize(9);
        const QFontMetricsF valueMetrics(valueFont);
        painter.setFont(valueFont);
        for (int index = from; index < last; ++index) {
            CBGraphFillPath(painter, m_paths[index], gradientForIndex(index), 45);
            painter.setPen(QPen(white, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(m_paths[index]);
            const QVariant value = index < m_values.size() ? m_values[index] : QVariant(0);
            const QString text = valueText(value);
            const QSizeF size = valueMetrics.size(0, text);
            const double barTop = chartBottom - value.toDouble() * m_pixelsPerUnit;
            // Centres the text on the bar. The 80 is the bar's middle without m_maxValueSize: 20 +
            // 30 + 5 from chartRectFor(), 10 to the first bar and half of kBarWidth. It is
            // unrelated to kCompatibilityShift.
            double x = std::floor(index * kBarSpacing + m_maxValueSize + 80 - size.width() / 2
                                  - (m_hack ? kCompatibilityShift : 0))
                       + 0.5;
            painter.setPen(white);
            painter.drawText(QRectF(x, std::floor(barTop - size.height() - 2) + 0.5, kBarWidth, 12),
                             Qt::AlignLeft | Qt::AlignTop, text);
        }
        m_lastPaintedBars = {from, last};
    }
    painter.restore();

    // Names run down-left from each bar's middle, in a band whose sides lean by 30 degrees.
    const double viewHeight = height();
    // Names fall at 60 degrees, so over the band they move left by its height times tan 30: a band
    // 149.5 high leans by 86.3.
    const double lean = (viewHeight - chartBottom) / std::sqrt(3.0);
    painter.save();
    painter.setClipPath([&] {
        QPainterPath band;
        band.addPolygon(QPolygonF({QPointF(chart.x(), chartBottom), QPointF(chart.x() + chart.width(), chartBottom),
                                   QPointF(chart.x() + chart.width() - lean, viewHeight), QPointF(chart.x() - lean, viewHeight)}));
        return band;
    }());
    const QFont nameFont = fontOfSize(10);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(white);
    // The longest name whose drop, length times cos 30, ends 10 above the view's bottom: 139.5 /
    // 0.866 = 161 for a band 149.5 high.
    const double longest = (viewHeight - chartBottom - 10) / std::cos(std::numbers::pi / 6);
    for (int index = from; index < last; ++index) {
        const CBGraphBarLabel& label = m_labels[index];
        const double width = std::max(0.0, std::min(longest, label.size.width()));
        const QString name = index < m_names.size() ? m_names[index].toString() : QString();
        painter.save();
        // With the origin at the bar's middle and the axes turned, a box from -width to 0 ends the
        // name at the baseline. save() and restore() keep the turns from adding up.
        painter.translate(label.origin);
        painter.rotate(-60);
        painter.drawText(QRectF(-width, 0, width, label.size.height()), Qt::AlignRight | Qt::AlignTop,
                         nameMetrics.elidedText(name, Qt::ElideRight, width));
        painter.restore();
    }
    painter.restore();
}
