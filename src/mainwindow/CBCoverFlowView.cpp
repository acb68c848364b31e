/*
 * Paints a row of covers from an item model and turns keys, clicks and the wheel into a selected
 * index. The geometry has one source, coverSlot, which painting and hit testing both ask, so what
 * is drawn and what is clicked agree. User input goes through userSelect, which clamps, stores the
 * index and then tells the selection handler; setSelectedIndex and model changes adjust the index
 * silently. With nothing selected (-1), the layout puts cover 0 in the middle.
 */
#include "mainwindow/CBCoverFlowView.h"

#include "mainwindow/CBImageCache.h"

#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QWheelEvent>

namespace {
// The part of a side slot left uncovered by the next slot towards the centre.
constexpr double kSideStep = 0.45;
// Strip kept free at the bottom for the title; the covers are laid out in the height above it.
constexpr int kTitleHeight = 28;
} // namespace

CBCoverFlowView::CBCoverFlowView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("itemCoverFlowView"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // Tells Qt not to clear the background, so paintEvent must cover the whole widget. It does so
    // by filling with black before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 120);
}

CBCoverFlowView::~CBCoverFlowView()
{
    // Cut here because QObject would drop them only in its own destructor, after the members used
    // by the callbacks are gone.
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
}

void CBCoverFlowView::setModel(QAbstractItemModel* model)
{
    // Without this the old model would go on triggering updates after being replaced.
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (model) {
        auto changed = [this] { modelChanged(); };
        m_connections << QObject::connect(model, &QAbstractItemModel::modelReset, this, changed)
                      << QObject::connect(model, &QAbstractItemModel::rowsInserted, this, changed)
                      << QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, changed)
                      << QObject::connect(model, &QAbstractItemModel::layoutChanged, this, changed)
                      << QObject::connect(model, &QAbstractItemModel::dataChanged, this, [this] { update(); });
    }
    modelChanged();
}

void CBCoverFlowView::modelChanged()
{
    // The selection is a row number, not an item: rows inserted before it leave the number as it
    // is. Only a number past the end moves, so with row 4 selected and 3 rows left it becomes 2,
    // and with no rows -1. The selection handler is not called.
    const int total = count();
    if (m_selectedIndex >= total)
        m_selectedIndex = total - 1;
    update();
}

void CBCoverFlowView::setImagePathColumn(int column, int role)
{
    m_imagePathColumn = column;
    m_imagePathRole = role;
    update();
}

int CBCoverFlowView::count() const
{
    return m_model ? m_model->rowCount() : 0;
}

void CBCoverFlowView::setSelectedIndex(int index)
{
    const int total = count();
    index = total == 0 ? -1 : std::clamp(index, -1, total - 1);
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    update();
}

QString CBCoverFlowView::titleAt(int index) const
{
    return m_model ? m_model->index(index, 0).data(Qt::DisplayRole).toString() : QString();
}

QString CBCoverFlowView::imagePathAt(int index) const
{
    return m_model ? m_model->index(index, m_imagePathColumn).data(m_imagePathRole).toString() : QString();
}

int CBCoverFlowView::centreSide() const
{
    // The smaller of 75% of the height above the title and 45% of the width, at least 16. A widget
    // of 640 x 428 gives min(300, 288) = 288, and sideSide then int(201.6) = 201.
    return std::max(16, std::min(int((height() - kTitleHeight) * 0.75), int(width() * 0.45)));
}

int CBCoverFlowView::sideSide() const
{
    return std::max(8, int(centreSide() * 0.7));
}

int CBCoverFlowView::sideCount() const
{
    const double room = (width() - centreSide()) / 2.0;
    const double step = sideSide() * kSideStep;
    // Rounded up so that a cover cut by the widget's edge still counts. At 640 x 428 the room
    // beside the front cover is (640 - 288) / 2 = 176 and the step 201 * 0.45 = 90.45, so 1.95
    // becomes 2.
    return std::max(0, int(std::ceil(room / step)));
}

QRect CBCoverFlowView::coverSlot(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const int centre = std::max(0, m_selectedIndex);
    const int distance = index - centre;
    if (std::abs(distance) > sideCount())
        return {};
    const int big = centreSide();
    const int baseline = (height() - kTitleHeight) / 2 + big / 2; // covers stand on one line
    if (distance == 0)
        return {(width() - big) / 2, baseline - big, big, big};
    const int small = sideSide();
    // The first neighbour stands a tenth of its side clear of the front cover, and each further
    // one moves out by one step. At 640 x 428 the front slot runs from x 176 to 464; the slots to
    // its right start at 484 and 574, the first to its left at -45.
    const double step = small * kSideStep;
    const int x = distance < 0 ? int((width() - big) / 2.0 - small + (distance + 1) * step - small * 0.1)
                               : int((width() + big) / 2.0 + (distance - 1) * step + small * 0.1);
    const QRect slot(x, baseline - small, small, small);
    return slot.intersects(rect()) ? slot : QRect();
}

int CBCoverFlowView::indexAt(const QPoint& point) const
{
    if (count() == 0)
        return -1;
    // The front cover first, then outwards: nearer covers lie on top.
    const int centre = std::max(0, m_selectedIndex);
    // Indexes below 0 or past the end need no check, since coverSlot answers them with an empty
    // rectangle that contains no point. The whole square slot counts as a hit, also where a narrow
    // cover leaves it black.
    for (int distance = 0; distance <= sideCount(); ++distance)
        for (int index : {centre - distance, centre + distance})
            if (coverSlot(index).contains(point))
                return index;
    return -1;
}

void CBCoverFlowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const int total = count();
    if (total == 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    const int centre = std::max(0, m_selectedIndex);
    auto drawCover = [&](int index, bool front) {
        const QRect slot = coverSlot(index);
        if (slot.isEmpty())
            return;
        const QPixmap pixmap = CBImageCache::pixmap(imagePathAt(index), (QSizeF(slot.size()) * ratio).toSize());
        QRectF cover = slot;
        if (!pixmap.isNull()) {
            QSizeF size = QSizeF(pixmap.size()) / ratio;
            size.scale(slot.size(), Qt::KeepAspectRatio);
            // QRect::bottom() is one less than the real lower edge, hence the + 1. Covers of any
            // shape are centred across the slot but stand on its lower edge.
            cover = QRectF(slot.x() + (slot.width() - size.width()) / 2, slot.bottom() + 1 - size.height(),
                           size.width(), size.height());
            painter.drawPixmap(cover, pixmap, QRectF(pixmap.rect()));
            // A faint reflection under the cover.
            painter.save();
            painter.setOpacity(0.25);
            // Together with the flip this maps y to 2 * bottom + 2 - y: for a lower edge at 344,
            // 344 lands on 346 and 244 on 446. The clip is set after the transform and so in
            // flipped coordinates, where the cover's lowest 30% becomes the strip beneath it.
            painter.translate(0, 2 * cover.bottom() + 2);
            painter.scale(1, -1);
            painter.setClipRect(QRectF(cover.x(), cover.bottom() - cover.height() * 0.3, cover.width(), cover.height() * 0.3));
            painter.drawPixmap(cover, pixmap, QRectF(pixmap.rect()));
            // Takes back opacity, flip and clip, so the shading below falls on the cover itself.
            painter.restore();
        } else {
            painter.fillRect(cover, QColor(60, 60, 60));
        }
        if (!front)
            painter.fillRect(cover, QColor(0, 0, 0, 90));
    };
    // The farthest first, so the nearer ones and then the selected one lie on top.
    for (int distance = sideCount(); distance >= 1; --distance) {
        if (centre - distance >= 0)
            drawCover(centre - distance, false);
        if (centre + distance < total)
            drawCover(centre + distance, false);
    }
    drawCover(centre, true);
    const QString title = titleAt(centre);
    if (!title.isEmpty()) {
        painter.setPen(Qt::white);
        const QRect titleRect(0, height() - kTitleHeight, width(), kTitleHeight);
        painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(title, Qt::ElideRight, width() - 20));
    }
}

void CBCoverFlowView::userSelect(int index)
{
    if (count() == 0)
        return;
    index = std::clamp(index, 0, count() - 1);
    if (index == m_selectedIndex)
        return;
    // Stored before the handler runs, so a handler that asks selectedIndex() gets the new value. A
    // move past either end is clamped to the current index and reports nothing.
    setSelectedIndex(index);
    if (m_selectionHandler)
        m_selectionHandler(index);
}

void CBCoverFlowView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        userSelect(std::max(0, m_selectedIndex - 1));
        break;
    case Qt::Key_Right:
        userSelect(m_selectedIndex + 1);
        break;
    case Qt::Key_Home:
        userSelect(0);
        break;
    case Qt::Key_End:
        userSelect(count() - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_doubleClickHandler && m_selectedIndex >= 0)
            m_doubleClickHandler(m_selectedIndex);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CBCoverFlowView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const int index = indexAt(event->position().toPoint());
    // Every button but the middle one selects, the right one included; the context menu handler is
    // given a position and no index.
    if (index >= 0 && event->button() != Qt::MiddleButton)
        userSelect(index);
    event->accept();
}

void CBCoverFlowView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = indexAt(event->position().toPoint());
    if (index >= 0 && event->button() == Qt::LeftButton && m_doubleClickHandler)
        m_doubleClickHandler(index);
    event->accept();
}

void CBCoverFlowView::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // The stronger axis counts, negated so that turning up or left goes to lower indexes. One
    // wheel notch is 120; smaller amounts add up in the remainder, so three deltas of -50 make
    // 150, which is one step with 30 kept. Division truncates towards zero, so it works alike in
    // both directions.
    m_wheelRemainder += std::abs(delta.x()) > std::abs(delta.y()) ? -delta.x() : -delta.y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps)
        userSelect(std::max(0, m_selectedIndex) + steps);
    event->accept();
}

void CBCoverFlowView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_contextMenuHandler)
        m_contextMenuHandler(event->globalPos());
    event->accept();
}
