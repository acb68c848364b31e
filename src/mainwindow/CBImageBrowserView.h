#pragma once

// The thumbnail browser: covers in a grid over a tiled shelf image, each in a cell whose image
// frame keeps the cover's proportions, optionally with a dark frame and shadow. It reads an item
// model: the title from column 0, the image path from the image column (column 1 by default).
// Pixmaps are made scaled and cached when a cell is first painted.

#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

class CBImageBrowserView;

// The cell of the browser: its geometry and drawing.
class CBImageBrowserCell : public QStyledItemDelegate
{
public:
    explicit CBImageBrowserCell(CBImageBrowserView* view);

    // The cell's frame inset by 6 on every side, its bottom raised by 5.
    static QRectF imageInsetFrame(const QRectF& frame);
    // Where the image goes in a cell of that frame, for an image of that size: 87 per cent of the
    // narrower side of the inset area, proportions kept; a tall image centred across, a wide one at
    // the area's left; 12 per cent of the area's height left below. The zero rectangle for an
    // image without size or a cell without room.
    static QRectF imageFrame(const QRectF& frame, const QSizeF& imageSize);
    // The title's place: under the image area.
    static QRectF titleFrame(const QRectF& frame);
    // The dark frame behind the image when shadows are on.
    static QRectF shadowFrame(const QRectF& frame, const QRectF& imageFrame);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CBImageBrowserView* m_view;
};

class CBImageBrowserView : public QListView
{
public:
    explicit CBImageBrowserView(QWidget* parent = nullptr);
    ~CBImageBrowserView() override;

    // The main window's thumbnails: a right click shows the window's table menu.
    bool isMainBrowser() const { return m_isMainBrowser; }
    void setIsMainBrowser(bool main) { m_isMainBrowser = main; }
    // Called with the global position after a right click has selected the cell under the pointer.
    void setTableMenuHandler(std::function<void(const QPoint& globalPosition)> handler)
    {
        m_tableMenuHandler = std::move(handler);
    }

    // The image tiled behind the cells (a path; empty for a plain white background).
    void setBackgroundImage(const QString& path);
    const QString& backgroundImage() const { return m_backgroundImagePath; }
    // The tile's scale: 458 × s wide, floor(100 × s + 20) high.
    void setBgImageSize(double scale);
    double bgImageSize() const { return m_bgImageSize; }
    // The brush behind the cells: the tile, or white.
    const QBrush& bgColor() const { return m_bgColor; }
    static QSize tileSizeForScale(double scale);

    bool shadowsOn() const { return m_shadowsOn; }
    void setShadowsOn(bool on)
    {
        m_shadowsOn = on;
        viewport()->update();
    }

    // A factor of 100 points: the cell size.
    double thumbnailSize() const { return m_thumbnailSize; }
    void setThumbnailSize(double factor);
    QSize cellSize() const;

    // Where the image paths are read: this column of the model, in this role.
    void setImagePathColumn(int column, int role = Qt::DisplayRole)
    {
        m_imagePathColumn = column;
        m_imagePathRole = role;
    }
    QString imagePathAt(const QModelIndex& index) const;

    // The selected rows, in order.
    QList<int> selectionIndexes() const;
    void setSelectionIndexes(const QList<int>& rows);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateGrid();

    bool m_isMainBrowser = false;
    std::function<void(const QPoint&)> m_tableMenuHandler;
    QString m_backgroundImagePath;
    QPixmap m_backgroundImage;
    double m_bgImageSize = 1.0;
    QBrush m_bgColor = QBrush(Qt::white);
    bool m_shadowsOn = false;
    double m_thumbnailSize = 1.0;
    int m_imagePathColumn = 1;
    int m_imagePathRole = Qt::DisplayRole;
};
