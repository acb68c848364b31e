/*
 * Draws one outline row as icon, play button and title, and turns a left press on the button into
 * a call of the play handler. Painting and hit testing both load the row with setFromIndex first,
 * so the members describe the row handled last, not a fixed one. The button's place comes from
 * playRect in both paths, which keeps the drawn button and the clickable area the same.
 */
#include "edit/CBImageTextCell.h"

#include "edit/CBDiscOutlineModel.h"
#include "foundation/CBDebugger.h"
#include "mainwindow/CBImageCache.h"
#include "mainwindow/CBListCells.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cmath>

namespace {

constexpr int kGuardMilliseconds = 500;
constexpr double kPlayShift = 12;
constexpr int kRowHeight = 22;
constexpr int kTitlePixelSize = 13;

// Asks the cache for the size in device pixels: a 16 by 16 rect at ratio 2 requests 32 by 32,
// which stays sharp when drawn into the rect. A null pixmap draws nothing.
void drawImage(QPainter* painter, const QString& name, const QRectF& rect)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = CBImageCache::pixmap(name, (rect.size() * ratio).toSize());
    if (!pixmap.isNull())
        painter->drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
}

} // namespace

CBImageTextCell::CBImageTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

CBImageTextCell::~CBImageTextCell() = default;

void CBImageTextCell::setFromIndex(const QModelIndex& index)
{
    // The index may be in another column of the row; everything is read from the title column.
    const QModelIndex title = index.siblingAtColumn(CBDiscOutlineModel::TitleColumn);
    m_item = CBDiscOutlineModel::wrapperAt(title);
    m_itemTitle = title.data(Qt::DisplayRole).toString();
    m_iconImage = title.data(CBDiscOutlineModel::IconNameRole).toString();
    m_displayPlay = title.data(CBDiscOutlineModel::DisplayPlayRole).toBool();
}

QRectF CBImageTextCell::iconRect(const QRectF& frame)
{
    // In a frame 22 high the side is 16, so the icon spans x+5 to x+21, the play button x+27 to
    // x+43, and the text starts at x+32, or x+44 with the play button.
    const double side = frame.height() - 6;
    return {frame.x() + 5, frame.y() + 3, side, side};
}

QRectF CBImageTextCell::playRect(const QRectF& frame)
{
    const double side = frame.height() - 6;
    return {frame.x() + frame.height() + 5, frame.y() + 3, side, side};
}

QRectF CBImageTextCell::textRect(const QRectF& frame) const
{
    const double x = std::floor(frame.x() + frame.height() + 10 + (m_displayPlay ? kPlayShift : 0));
    // The width loses the text's offset within the cell, not its place in the view: an indented
    // row keeps as much room as a disc row.
    const double offset = x - frame.x();
    // The right edge lands 20 beyond the frame; drawWithFrame cuts it back before drawing.
    return {x, frame.y(), frame.width() - offset + 20, frame.height()};
}

void CBImageTextCell::drawWithFrame(QPainter* painter, const QRectF& frame, bool highlighted) const
{
    painter->save();
    if (!m_iconImage.isEmpty())
        drawImage(painter, m_iconImage, iconRect(frame));
    if (m_displayPlay) {
        // Drawing is const, yet playImageRect() has to report the button drawn last.
        const_cast<CBImageTextCell*>(this)->m_playImageRect = playRect(frame);
        drawImage(painter, QStringLiteral("play.png"), m_playImageRect);
    }
    if (!m_itemTitle.isEmpty()) {
        QRectF rect = textRect(frame);
        // Never into the next column.
        rect.setRight(std::min(rect.right(), frame.right()));
        QFont font = QApplication::font();
        font.setPixelSize(kTitlePixelSize);
        painter->setFont(font);
        painter->setPen(highlighted ? QColor(Qt::white) : QColor(Qt::black));
        // A column narrower than the text's offset gives a negative width, hence the floor of
        // zero.
        const QString shown = QFontMetricsF(font).elidedText(m_itemTitle, Qt::ElideRight, std::max(0.0, rect.width()));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

void CBImageTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the selection background comes from the style.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    CBDrawCellBackground(painter, background);

    // Qt declares paint const, while loading the row changes members.
    auto* self = const_cast<CBImageTextCell*>(this);
    self->setFromIndex(index);
    drawWithFrame(painter, option.rect, option.state & QStyle::State_Selected);
}

QSize CBImageTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), kRowHeight));
    return size;
}

bool CBImageTextCell::hitTest(const QPointF& point, const QRectF& frame, const QModelIndex& index)
{
    // Every left press arms the guard, even one that misses the button: after a miss at 0 ms, a
    // press on the button at 300 ms is ignored and one at 600 ms counts.
    if (m_justPressed)
        return false;
    m_justPressed = true;
    // With this as context, Qt drops the callback if the delegate is destroyed first.
    QTimer::singleShot(kGuardMilliseconds, this, [this] { setJustPressedNO(); });
    setFromIndex(index);
    m_playImageRect = playRect(frame);
    if (!m_displayPlay || !m_playImageRect.contains(point))
        return false;
    CBDebugLog(QStringLiteral("play"));
    if (m_item && m_play)
        m_play(m_item);
    return m_item != nullptr;
}

bool CBImageTextCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The click goes on to the view either way: it selects the row too.
        if (mouse->button() == Qt::LeftButton)
            hitTest(mouse->position(), option.rect, index);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
