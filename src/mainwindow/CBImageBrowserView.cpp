/*
 * Draws covers as a grid of square cells over a tiled background. The view works out cell size,
 * background brush and selection, while its delegate asks it for the cell size and image path,
 * then derives the selection, image, shadow and title rectangles from the cell's frame. Sizes and
 * pixmaps come from CBImageCache, so painting is what triggers the reading of image files. The
 * background scale and the thumbnail factor are separate settings; rows line up with the tiles
 * when both have the same value.
 */
#include "mainwindow/CBImageBrowserView.h"

#include "mainwindow/CBImageCache.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>

namespace {
constexpr double kShadowAlpha = 0.8;
constexpr double kShadowRadius = 4.0;
const QPointF kShadowOffset(2.0, 2.0); // right and down
} // namespace

// ---- Cell ----

CBImageBrowserCell::CBImageBrowserCell(CBImageBrowserView* view) : QStyledItemDelegate(view), m_view(view) {}

QRectF CBImageBrowserCell::imageInsetFrame(const QRectF& frame)
{
    const QRectF inset = frame.adjusted(6, 6, -6, -6);
    return {inset.x(), inset.y(), inset.width(), inset.height() - 5};
}

// A cell of 120 by 120 at the origin has the area (10, 10, 100, 95). A 200 by 100 image is bound
// by the width: 87 by 43.5 with y = 105 - 11.4 - 43.5 = 50.1, rounded to (10, 50, 87, 44). A 100
// by 200 image is bound by the height: 82.65 high, 41.325 wide, rounded to (39, 10, 42, 83).
QRectF CBImageBrowserCell::imageFrame(const QRectF& frame, const QSizeF& imageSize)
{
    const QRectF inset = imageInsetFrame(frame);
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || inset.height() <= 0)
        return {};
    const QRectF area = inset.adjusted(4, 4, -4, -4);
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    const double aspect = imageSize.width() / imageSize.height();
    double width = 0;
    double height = 0;
    double x = area.x();
    if (area.width() / area.height() <= aspect) {
        width = area.width() * 0.87;
        height = width / aspect;
    } else {
        height = area.height() * 0.87;
        width = aspect * height;
        x = area.x() + (area.width() - width) * 0.5;
    }
    // 12 per cent of the area stays free below the image.
    const double y = area.bottom() - area.height() * 0.12 - height;
    return {std::floor(x), std::floor(y), std::ceil(width), std::ceil(height)};
}

// Reaches 12 up into the inset frame and ends at the cell's bottom. In a cell of 120 the inset
// ends at 109, so the title takes 97 to 120, just under an image area whose free strip begins at
// 93.6.
QRectF CBImageBrowserCell::titleFrame(const QRectF& frame)
{
    const QRectF inset = imageInsetFrame(frame);
    return {frame.x(), inset.bottom() - 12, frame.width(), frame.bottom() - inset.bottom() + 12};
}

QRectF CBImageBrowserCell::shadowFrame(const QRectF& frame, const QRectF& image)
{
    (void)frame;
    return {std::ceil(image.x() - 1), std::ceil(image.y() - 1), std::ceil(image.width() + 2),
            std::ceil(image.height() + 2)};
}

QSize CBImageBrowserCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return m_view->cellSize();
}

void CBImageBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRectF frame = option.rect;
    const QString path = m_view->imagePathAt(index);
    const QRectF image = imageFrame(frame, QSizeF(CBImageCache::imageSize(path)));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QPainterPath highlight;
        highlight.addRoundedRect(imageInsetFrame(frame), 6, 6);
        painter->fillPath(highlight, QColor(0, 0, 0, 70));
    }
    if (!image.isEmpty()) {
        // The cache is asked for device pixels, so an 87 by 44 frame on a display of ratio 2
        // requests 174 by 88 and stays sharp.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = CBImageCache::pixmap(path, (image.size() * ratio).toSize());
        if (m_view->shadowsOn() && !pixmap.isNull()) {
            const QRectF dark = shadowFrame(frame, image);
            // A soft shadow: the frame widened step by step, each step fainter.
            for (int step = int(kShadowRadius); step >= 1; --step) {
                // The layers overlap and add up towards the image. Step 4 paints with alpha 0.8 *
                // 0.25 * (1 - 4/5) = 0.04, step 1 with 0.16.
                const double alpha = kShadowAlpha * 0.25 * (1.0 - double(step) / (kShadowRadius + 1));
                painter->fillRect(dark.translated(kShadowOffset).adjusted(-step, -step, step, step),
                                  QColor::fromRgbF(0, 0, 0, alpha));
            }
            painter->fillRect(dark, QColor::fromRgbF(0, 0, 0, kShadowAlpha));
            painter->setPen(QPen(QColor::fromRgbF(0, 0, 0, kShadowAlpha), 0.7));
            painter->drawRect(dark);
        }
        // The cache never enlarges, so a small image is stretched here to fill its frame.
        if (!pixmap.isNull())
            painter->drawPixmap(image, pixmap, QRectF(pixmap.rect()));
    }
    const QString title = index.data(Qt::DisplayRole).toString();
    if (!title.isEmpty()) {
        const QRectF titleRect = titleFrame(frame);
        QFont font = option.font;
        // A font set in pixels reports a point size of -1; the lower bound of 7 keeps the result
        // valid then too.
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
        painter->setFont(font);
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                          QFontMetricsF(font).elidedText(title, Qt::ElideMiddle, titleRect.width() - 4));
    }
    painter->restore();
}

// ---- View ----

CBImageBrowserView::CBImageBrowserView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("itemThumbnailImageBrowserView"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    // Holds because sizeHint gives the same size for every index; a size that depends on the item
    // would break the layout.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWrapping(true);
    setSpacing(0);
    // The view does not take ownership through setItemDelegate; the delegate is freed because its
    // constructor makes the view its parent.
    setItemDelegate(new CBImageBrowserCell(this));
    viewport()->setAutoFillBackground(false);
    updateGrid();
}

CBImageBrowserView::~CBImageBrowserView() = default;

// Scale 1 gives 458 by 120, scale 0.5 gives 229 by 70. The height uses the same formula as
// cellSize, which must change together with this one.
QSize CBImageBrowserView::tileSizeForScale(double scale)
{
    return {int(std::lround(458 * scale)), int(std::floor(100 * scale + 20))};
}

void CBImageBrowserView::setBackgroundImage(const QString& path)
{
    m_backgroundImagePath = path;
    // An empty path and a file that cannot be loaded both leave a null pixmap, and so a white
    // brush. A loaded picture is tiled at its own size until setBgImageSize is called.
    m_backgroundImage = path.isEmpty() ? QPixmap() : QPixmap(path);
    m_bgImageSize = 1.0;
    m_bgColor = m_backgroundImage.isNull() ? QBrush(Qt::white) : QBrush(m_backgroundImage);
    viewport()->update();
}

void CBImageBrowserView::setBgImageSize(double scale)
{
    m_bgImageSize = scale;
    if (!m_backgroundImage.isNull()) {
        const QSize tile = tileSizeForScale(scale);
        // Scaled from the kept original each time, so repeated changes do not add blur. A scale of
        // 0 gives a tile without width, and the previous brush stays.
        if (!tile.isEmpty())
            m_bgColor = QBrush(m_backgroundImage.scaled(tile, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    viewport()->update();
}

void CBImageBrowserView::setThumbnailSize(double factor)
{
    m_thumbnailSize = factor;
    updateGrid();
}

QSize CBImageBrowserView::cellSize() const
{
    // As high as a shelf of the background, so every row of covers stands on one.
    const int side = std::max(1, int(std::floor(100 * m_thumbnailSize + 20)));
    return {side, side};
}

void CBImageBrowserView::updateGrid()
{
    setGridSize(cellSize());
    setIconSize(cellSize());
    doItemsLayout();
    viewport()->update();
}

QString CBImageBrowserView::imagePathAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    return index.siblingAtColumn(m_imagePathColumn).data(m_imagePathRole).toString();
}

QList<int> CBImageBrowserView::selectionIndexes() const
{
    QList<int> rows;
    // Rows are counted through the displayed column alone, and each once, since a selection may
    // also cover the image path column.
    if (selectionModel())
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            if (index.column() == modelColumn() && !rows.contains(index.row()))
                rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CBImageBrowserView::setSelectionIndexes(const QList<int>& rows)
{
    if (!model() || !selectionModel())
        return;
    // Collected first and applied in one step, so the selection changes once. Rows outside the
    // model are skipped; an empty list clears the selection.
    QItemSelection selection;
    for (int row : rows)
        if (row >= 0 && row < model()->rowCount(rootIndex()))
            selection.select(model()->index(row, modelColumn(), rootIndex()), model()->index(row, modelColumn(), rootIndex()));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void CBImageBrowserView::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class opens its own on the viewport,
        // as two painters may not be active on one widget.
        QPainter painter(viewport());
        // The tiles start at the content's top edge and scroll with it.
        painter.setBrushOrigin(QPoint(-horizontalOffset(), -verticalOffset()));
        painter.fillRect(event->rect(), m_bgColor);
    }
    QListView::paintEvent(event);
}

void CBImageBrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    // Mouse context menus come through the viewport, in its coordinates.
    const QModelIndex index = indexAt(event->pos());
    if (selectionModel()) {
        if (index.isValid()) {
            // A click on a cell already selected keeps a multiple selection, so the menu can apply
            // to all of it; another cell replaces the selection.
            if (!selectionModel()->isSelected(index))
                selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            // NoUpdate moves the current item without disturbing the selection just settled.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    }
    // Also reached for a click on empty ground, with the selection left as it was.
    if (m_isMainBrowser && m_tableMenuHandler)
        m_tableMenuHandler(event->globalPos());
    event->accept();
}
