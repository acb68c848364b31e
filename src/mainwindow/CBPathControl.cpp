/*
 * Builds a row of tool buttons, one per path cell, with a small label between neighbours, and
 * reports clicks on them. Setting new cells discards the old widgets and rebuilds the row. Each
 * button captures its index, which leads a click back to the stored cell and its URL, so buttons
 * and cells must keep the same order.
 */
#include "mainwindow/CBPathControl.h"

#include "mainwindow/CBFolderTreeModel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QUrl>

CBPathControl::CBPathControl(QWidget* parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(2);
    // This stretch stays the last layout item and takes up the spare width, keeping the cells
    // together.
    m_layout->addStretch(1);
}

CBPathControl::~CBPathControl() = default;

void CBPathControl::setPathCells(const QVariantList& cells)
{
    for (QToolButton* button : std::as_const(m_buttons))
        delete button;
    for (QWidget* separator : std::as_const(m_separators))
        delete separator;
    m_buttons.clear();
    m_separators.clear();
    m_cells = cells;
    for (int i = 0; i < cells.size(); ++i) {
        const QVariantMap cell = cells.at(i).toMap();
        if (i > 0) {
            auto* separator = new QLabel(QStringLiteral("\u203A"), this);
            separator->setEnabled(false);
            // count() - 1 is the place of the trailing stretch, so a new widget lands after the
            // earlier cells but before it.
            m_layout->insertWidget(m_layout->count() - 1, separator);
            m_separators.append(separator);
        }
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setText(cell.value(QStringLiteral("title")).toString());
        const QIcon icon = CBFolderTreeModel::iconForImage(cell.value(QStringLiteral("image")));
        if (!icon.isNull())
            button->setIcon(icon);
        button->setToolButtonStyle(button->text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        button->setToolTip(button->text());
        connect(button, &QToolButton::clicked, this, [this, i] { clicked(i); });
        m_layout->insertWidget(m_layout->count() - 1, button);
        m_buttons.append(button);
    }
}

void CBPathControl::clicked(int index)
{
    if (index < 0 || index >= m_cells.size())
        return;
    m_clicked = m_cells.at(index).toMap();
    if (m_action)
        m_action(m_clicked.value(QStringLiteral("URL")).toString());
}

// With three buttons the answers are 1, 2 and 3; the single-button test must come first, or a lone
// button would answer 1.
int32_t CBPathControl::positionForPathComponent(const QToolButton* component) const
{
    const qsizetype index = m_buttons.indexOf(component);
    if (index < 0)
        return 4;
    if (m_buttons.size() == 1)
        return 0;
    if (index == 0)
        return 1;
    return index == m_buttons.size() - 1 ? 3 : 2;
}

// Splits before unescaping, so an escaped slash stays inside its identifier: "a/b%2Fc" gives
// "b/c".
QString CBPathControl::identifierForURL(const QString& url)
{
    const QString last = url.section(u'/', -1);
    return QUrl::fromPercentEncoding(last.toUtf8());
}
