#pragma once

// The title cell of the album sheet's disc and track outline: a level icon, a play button where
// the row can play, and the row's title. The outline's model fills it per row (icon, title, play
// flag, row); a click on the play button asks the play handler to play the row's item, at most
// once in half a second.

#include <QRectF>
#include <QStyledItemDelegate>
#include <functional>

class CBMusicCollectibleWrapper;

class CBImageTextCell : public QStyledItemDelegate
{
public:
    explicit CBImageTextCell(QObject* parent = nullptr);
    ~CBImageTextCell() override;

    // The cell's contents for one row, as the outline's model answers them.
    void setFromIndex(const QModelIndex& index);
    const QString& iconImage() const { return m_iconImage; }
    void setIconImage(const QString& name) { m_iconImage = name; }
    const QString& itemTitle() const { return m_itemTitle; }
    void setItemTitle(const QString& title) { m_itemTitle = title; }
    bool displayPlay() const { return m_displayPlay; }
    void setDisplayPlay(bool display) { m_displayPlay = display; }
    CBMusicCollectibleWrapper* item() const { return m_item; }
    void setItem(CBMusicCollectibleWrapper* item) { m_item = item; }

    // Where the parts go in a cell frame; the text from the play flag.
    static QRectF iconRect(const QRectF& frame);
    static QRectF playRect(const QRectF& frame);
    QRectF textRect(const QRectF& frame) const;
    const QRectF& playImageRect() const { return m_playImageRect; }

    // The click guard: set by a click, cleared half a second later.
    bool justPressed() const { return m_justPressed; }
    void setJustPressedNO() { m_justPressed = false; }
    // A click at `point` (view coordinates) in the cell `frame` of `index`: plays the row when it
    // hits the play button. Answers whether it played.
    bool hitTest(const QPointF& point, const QRectF& frame, const QModelIndex& index);
    // Plays a row's item (the sheet passes it on to the main window).
    void setPlayHandler(std::function<void(CBMusicCollectibleWrapper*)> play) { m_play = std::move(play); }

    void drawWithFrame(QPainter* painter, const QRectF& frame, bool highlighted) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Rows tall enough for the icons and the title's font.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QString m_iconImage;
    QString m_itemTitle;
    bool m_displayPlay = false;
    QRectF m_playImageRect;
    CBMusicCollectibleWrapper* m_item = nullptr;
    bool m_justPressed = false;
    std::function<void(CBMusicCollectibleWrapper*)> m_play;
};
