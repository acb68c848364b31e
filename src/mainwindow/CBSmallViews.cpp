/*
 * Paints small custom widgets and list rows, and runs a splitter whose panes a delegate may lay
 * out. The painted widgets' setters only store a value and ask for a repaint; the drawing is done
 * later in paintEvent. The splitter lays its panes out during the resize event itself, but its
 * will and did notices go through the event loop. The row delegate reads an icon path and a title
 * from the model and works out their places with its own static helpers.
 */
#include "mainwindow/CBSmallViews.h"

#include "mainwindow/CBImageCache.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cmath>

// ---- CBBackgroundView ----

CBBackgroundView::CBBackgroundView(QWidget* parent) : QWidget(parent) {}

QColor CBBackgroundView::defaultColor()
{
    return QColor::fromRgbF(0.15, 0.33, 0.54);
}

// An empty value brings the default colour back at the next paint.
void CBBackgroundView::setBgColor(const std::optional<QColor>& color)
{
    m_bgColor = color;
    update();
}

void CBBackgroundView::paintEvent(QPaintEvent* event)
{
    // The default is stored, not just used, so bgColor() is empty before the first paint and holds
    // the default afterwards.
    if (!m_bgColor)
        m_bgColor = defaultColor();
    QPainter painter(this);
    painter.fillRect(event->rect(), *m_bgColor);
}

// ---- CBImageBackgroundView ----

CBImageBackgroundView::CBImageBackgroundView(QWidget* parent) : QWidget(parent) {}

// A path that cannot be loaded gives the white brush, just as an empty one does, yet
// backgroundImage() still returns it.
void CBImageBackgroundView::setBackgroundImage(const QString& path)
{
    const QPixmap image = path.isEmpty() ? QPixmap() : QPixmap(path);
    m_backgroundColor = image.isNull() ? QBrush(Qt::white) : QBrush(Qt::transparent);
    m_backgroundImage = path;
    if (!image.isNull())
        m_backgroundColor = QBrush(image);
    update();
}

// Replaces an image's pattern as well, but leaves the path in backgroundImage() as it was.
void CBImageBackgroundView::setBackgroundColor(const QBrush& brush)
{
    m_backgroundColor = brush;
    update();
}

void CBImageBackgroundView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The pattern starts at the view's own top edge, wherever the view sits in its window.
    painter.setBrushOrigin(0, 0);
    painter.fillRect(event->rect(), m_backgroundColor);
}

// ---- CBSplitView ----

CBSplitView::CBSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    // Dragging a handle sends the did notice alone; the will notice comes only from resizeEvent.
    QObject::connect(this, &QSplitter::splitterMoved, this, [this] { tellLater(true); });
}

CBSplitView::~CBSplitView()
{
    m_delegate = nullptr;
}

QString CBSplitView::description() const
{
    const QRect frame = geometry();
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// The delegate is tested now and again when the timer fires, as it may have been taken away in
// between; if it was exchanged, the new one is told. The pointer is not owned, so a delegate that
// goes first must be unset. With this as the timer's context, a destroyed view makes no call.
void CBSplitView::tellLater(bool did)
{
    if (!m_delegate)
        return;
    QPointer<QSplitter> self(this);
    QTimer::singleShot(0, this, [this, self, did] {
        if (!self || !m_delegate)
            return;
        did ? m_delegate->splitViewDidResizeSubviews(this) : m_delegate->splitViewWillResizeSubviews(this);
    });
}

void CBSplitView::resizeEvent(QResizeEvent* event)
{
    tellLater(false);
    // Taken before the base class spreads the new space over the panes, since afterwards the old
    // sizes are lost.
    const QList<int> before = sizes();
    QSplitter::resizeEvent(event);
    // A delegate that lays out the panes is called at once, within the event. Otherwise the old
    // sizes are restored, except on a first resize, which has no valid old size and keeps the base
    // class's layout.
    if (m_delegate && m_delegate->answersResizeSubviews() && !m_ignoreDelegateResize) {
        m_delegate->splitViewResizeSubviewsWithOldSize(this, event->oldSize());
    } else if (!before.isEmpty() && event->oldSize().isValid()) {
        // The panes keep their sizes; the last takes up the difference so the view stays filled.
        QList<int> kept = before;
        // Three panes of 200, 300 and 250 with handles 5 wide in a width of 800: 790 remain for
        // panes, the first two keep 500 and the last gets 290. When the others already need more
        // than there is, the last gets 0 and setSizes fits the rest.
        int total = orientation() == Qt::Horizontal ? width() : height();
        total -= handleWidth() * std::max<int>(0, int(count()) - 1);
        int others = 0;
        for (int i = 0; i + 1 < kept.size(); ++i)
            others += kept[i];
        kept.last() = std::max(0, total - others);
        setSizes(kept);
    }
    tellLater(true);
}

// ---- CBLetterLabelCell ----

CBLetterLabelCell::CBLetterLabelCell(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void CBLetterLabelCell::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

void CBLetterLabelCell::setBezeled(bool bezeled)
{
    m_bezeled = bezeled;
    update();
}

void CBLetterLabelCell::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!m_bezeled)
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    QPen pen(m_borderColor);
    pen.setWidth(0); // the thinnest line
    painter.setPen(pen);
    // A one-pixel outline is drawn on the right and bottom coordinates themselves, so without the
    // -1 those two sides would fall outside the label and be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- CBPrefCell ----

CBPrefCell::CBPrefCell(QObject* parent) : QStyledItemDelegate(parent) {}

// A row with neither icon nor title is no heading either; paint then draws no text.
bool CBPrefCell::isGroupCell(const QString& image, const QString& title)
{
    return image.isEmpty() && !title.isEmpty();
}

QColor CBPrefCell::highlightColor()
{
    return QColor::fromRgbF(0.67, 0.72, 0.82);
}

QPointF CBPrefCell::imageOrigin(const QRectF& frame)
{
    return {frame.x() + 10 + 5, frame.y() + 2};
}

// In a row starting at 0, an icon 24 wide covers 15 to 39 and the title starts at 44, 5 after it.
double CBPrefCell::textX(const QRectF& frame, double imageWidth)
{
    return frame.x() + 10 + imageWidth + 10;
}

// The 28 is a floor, not an addition: a base hint of 100 by 18 becomes 140 by 28.
QSize CBPrefCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + 40, std::max(size.height(), 28)};
}

void CBPrefCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRectF frame = option.rect;
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString image = index.data(Qt::DecorationRole).toString();
    // The view uses the same painter for other rows, so the font and pen set here must be undone
    // at the end.
    painter->save();
    if (option.state & QStyle::State_Selected) {
        // The highlight starts at 0 and not at the row's frame, so it also covers the indentation
        // in a tree. Without a widget it ends at the frame's right edge.
        const int viewWidth = option.widget ? option.widget->width() : int(frame.right());
        painter->fillRect(QRectF(0, frame.y(), viewWidth, frame.height()), highlightColor());
    }
    QFont font = QApplication::font();
    font.setPointSizeF(14);
    painter->setFont(font);
    painter->setPen(option.palette.text().color());
    QRectF textRect(frame.x() + 10, frame.y(), frame.width(), frame.height());
    if (!image.isEmpty()) {
        const QSize size = CBImageCache::imageSize(image);
        const QPixmap pixmap = CBImageCache::pixmap(image, size);
        if (!pixmap.isNull())
            painter->drawPixmap(imageOrigin(frame), pixmap);
        // An icon of unknown size counts as 0 wide, which puts the title 20 from the frame's left.
        textRect.setLeft(textX(frame, size.isValid() ? size.width() : 0));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    } else if (isGroupCell(image, title)) {
        const double textHeight = QFontMetricsF(font).height();
        // For a row 28 high and text 17 high the offset is 5, leaving 18 for the text. Text taller
        // than the row gives a negative offset, which widens the rectangle instead.
        const double offset = std::floor((frame.height() - textHeight) * 0.5);
        textRect.adjust(0, offset, 0, -offset);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    }
    painter->restore();
}
