#pragma once

// Cover flow: the covers of an item model side by side on black, the selected one large in the
// middle and in front, its neighbours smaller and overlapping towards the edges, the selected
// title under it. Only the covers that fit are painted; each is read scaled when first shown.
// Left and right (or the wheel) move the selection, a click selects the cover under the pointer.

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractItemModel;

class CBCoverFlowView : public QWidget
{
public:
    explicit CBCoverFlowView(QWidget* parent = nullptr);
    ~CBCoverFlowView() override;

    // Not owned. Titles from column 0, image paths from the image column (1 by default).
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_model; }
    void setImagePathColumn(int column, int role = Qt::DisplayRole);
    int count() const;

    // -1 for none. Setting it does not call the selection handler.
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // The user chose a cover (click, key, wheel).
    void setSelectionHandler(std::function<void(int index)> handler) { m_selectionHandler = std::move(handler); }
    void setDoubleClickHandler(std::function<void(int index)> handler) { m_doubleClickHandler = std::move(handler); }
    void setContextMenuHandler(std::function<void(const QPoint& globalPosition)> handler)
    {
        m_contextMenuHandler = std::move(handler);
    }

    // Where the cover at `index` is drawn (its square slot; the cover fits inside); an empty
    // rectangle when it is not shown.
    QRect coverSlot(int index) const;
    // The cover index at a point, or -1.
    int indexAt(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString titleAt(int index) const;
    QString imagePathAt(int index) const;
    int centreSide() const;
    int sideSide() const;
    // How many covers each side of the centre fit.
    int sideCount() const;
    void userSelect(int index);
    void modelChanged();

    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    int m_imagePathColumn = 1;
    int m_imagePathRole = Qt::DisplayRole;
    int m_selectedIndex = -1;
    int m_wheelRemainder = 0;
    std::function<void(int)> m_selectionHandler;
    std::function<void(int)> m_doubleClickHandler;
    std::function<void(const QPoint&)> m_contextMenuHandler;
};
