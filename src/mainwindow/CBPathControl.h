#pragma once

// The path bar over the item views: one tool button per path cell, from the root to the selected
// folder. A cell is a map with "URL" (the chain of folder identifiers joined by "/", percent-
// escaped), "image" (an image path or name, or none) and "title". Clicking a button hands its
// cell's URL to the action.

#include <QVariant>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QToolButton;

class CBPathControl : public QWidget
{
public:
    explicit CBPathControl(QWidget* parent = nullptr);
    ~CBPathControl() override;

    void setPathCells(const QVariantList& cells);
    const QVariantList& pathCells() const { return m_cells; }
    // The buttons, in cell order.
    QList<QToolButton*> buttons() const { return m_buttons; }
    // The cell last clicked; empty before any click.
    const QVariantMap& clickedPathCell() const { return m_clicked; }

    void setAction(std::function<void(const QString& url)> action) { m_action = std::move(action); }

    // Where a component button stands in the bar: 0 the only one, 1 the first of several, 3 the
    // last of several, 2 one between; 4 for a button that is not one of the bar's.
    int32_t positionForPathComponent(const QToolButton* component) const;

    // The last path component of a cell's URL, unescaped: the identifier of the cell's folder.
    static QString identifierForURL(const QString& url);

private:
    void clicked(int index);

    QHBoxLayout* m_layout = nullptr;
    QVariantList m_cells;
    QList<QToolButton*> m_buttons;
    QList<QWidget*> m_separators;
    QVariantMap m_clicked;
    std::function<void(const QString&)> m_action;
};
