/*
 * Builds a window with a toolbar above a content box and keeps one number, the selected tag, that
 * names the current page. A triggered item goes to changeView, which stores its tag and retitles
 * the window, while an exclusive action group keeps the checked mark on its own. Before a show,
 * prepareItemForBeginEdit takes the same path from the stored tag. Page widgets are exchanged by
 * setContentView, either directly or from animateViewSwitchWithNewView, which also resizes the
 * window.
 */
#include "lookup/CBSwitchableWindowController.h"

#include "foundation/CBDebugger.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QPropertyAnimation>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const char* const kTagProperty = "tag";

} // namespace

CB_REGISTER_CLASS(CBSwitchableWindowController, CBWindowController)
{
    using T = CBSwitchableWindowController;
    // A write through this key only stores the number; title and checked item follow when
    // prepareItemForBeginEdit next runs.
    cls.addKey(QStringLiteral("selectedToolbarItemIndex"), &T::selectedToolbarItemIndex, &T::setSelectedToolbarItemIndex);
    cls.addOperation(QStringLiteral("setSelectedToolbarItemIndex:"), &T::setSelectedToolbarItemIndex);
    cls.addKey(QStringLiteral("shouldAnimate"), &T::shouldAnimate);
}

CBSwitchableWindowController::CBSwitchableWindowController() = default;

CBSwitchableWindowController::~CBSwitchableWindowController() = default;

void CBSwitchableWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    m_windowLayout = new QVBoxLayout(dialog);
    m_windowLayout->setContentsMargins(0, 0, 0, 0);
    m_windowLayout->setSpacing(0);
    mainToolbar = new QToolBar(dialog);
    mainToolbar->setObjectName(QStringLiteral("mainToolbar"));
    mainToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mainToolbar->setMovable(false);
    m_windowLayout->addWidget(mainToolbar);
    // Being exclusive, the group unchecks the old item when another is checked, and
    // selectedToolbarItem reads its answer from here.
    m_itemGroup = new QActionGroup(mainToolbar);
    m_itemGroup->setExclusive(true);
    contentBox = new QWidget(dialog);
    contentBox->setObjectName(QStringLiteral("contentBox"));
    m_contentLayout = new QVBoxLayout(contentBox);
    m_contentLayout->setContentsMargins(8, 8, 8, 8);
    m_windowLayout->addWidget(contentBox, 1);
}

QAction* CBSwitchableWindowController::addToolbarItem(int tag, const QString& identifier, const QString& paletteLabel)
{
    auto* item = new QAction(paletteLabel, mainToolbar);
    item->setObjectName(identifier);
    item->setProperty(kTagProperty, tag);
    item->setCheckable(true);
    m_itemGroup->addAction(item);
    mainToolbar->addAction(item);
    // triggered comes from a click or trigger(), not from setChecked, so marking an item in code
    // does not run changeView.
    QObject::connect(item, &QAction::triggered, item,
                     [this, item] { CBRunGuarded("Switching the page", [&] { changeView(item); }); });
    return item;
}

int CBSwitchableWindowController::tagOfItem(const QAction* item)
{
    // An item without the property also yields 0, so 0 stands for "no page" and page tags start at
    // 1.
    return item ? item->property(kTagProperty).toInt() : 0;
}

QList<QAction*> CBSwitchableWindowController::toolbarItems() const
{
    QList<QAction*> items;
    // Actions without a tag, such as separators, are passed over; before windowDidLoad the list is
    // empty.
    if (mainToolbar)
        for (QAction* action : mainToolbar->actions())
            if (action->property(kTagProperty).isValid())
                items.append(action);
    return items;
}

QAction* CBSwitchableWindowController::toolbarItemWithTag(int tag) const
{
    for (QAction* item : toolbarItems())
        if (tagOfItem(item) == tag)
            return item;
    return nullptr;
}

QAction* CBSwitchableWindowController::selectedToolbarItem() const
{
    return m_itemGroup ? m_itemGroup->checkedAction() : nullptr;
}

void CBSwitchableWindowController::setSelectedToolbarItemIdentifier(const QString& identifier)
{
    for (QAction* item : toolbarItems())
        if (item->objectName() == identifier)
            item->setChecked(true);
}

void CBSwitchableWindowController::changeView(QAction* sender)
{
    // A null sender stores 0, and the title then stays as it was unless some item carries tag 0.
    m_selectedToolbarItemIndex = tagOfItem(sender);
    if (QAction* item = toolbarItemWithTag(m_selectedToolbarItemIndex))
        window()->setWindowTitle(item->text());
}

bool CBSwitchableWindowController::prepareItemForBeginEdit()
{
    window();
    const QList<QAction*> items = toolbarItems();
    // The range test counts items, so it fits tags that run from 1 without gaps: with three items,
    // 3 passes and 4 falls to the else branch, which resets the index to 0.
    if (m_selectedToolbarItemIndex > 0 && m_selectedToolbarItemIndex <= items.size()) {
        QAction* item = toolbarItemWithTag(m_selectedToolbarItemIndex);
        changeView(item);
        if (item)
            item->setChecked(true);
    } else {
        changeView(nullptr);
    }
    // Set after changeView, so a page switch that an override makes during the first preparation
    // still happens without animation.
    m_shouldAnimate = true;
    return true;
}

void CBSwitchableWindowController::setContentView(QWidget* view)
{
    window();
    if (view == m_contentView)
        return;
    // The old page is hidden, not deleted: it stays a child of the content box and can be set
    // again later.
    if (m_contentView) {
        m_contentLayout->removeWidget(m_contentView);
        m_contentView->hide();
    }
    m_contentView = view;
    if (view) {
        // setParent hides a widget, hence the show() after it joins the layout.
        view->setParent(contentBox);
        m_contentLayout->addWidget(view);
        view->show();
    }
}

QRect CBSwitchableWindowController::switchedWindowFrame(const QSize& oldPage, const QSize& newPage,
                                                        const QRect& windowFrame, const QSize& minimumSize)
{
    // Going from a 400 to a 200 wide page in a 420 wide window with minimum 300 gives max(-200,
    // -120) = -120: the window becomes 300 wide and its left edge moves right by 60.
    const int widthChange = std::max(newPage.width() - oldPage.width(), minimumSize.width() - windowFrame.width());
    const int heightChange = std::max(newPage.height() - oldPage.height(), minimumSize.height() - windowFrame.height());
    // The top edge stays (top-left origin); the centre stays across.
    return QRect(windowFrame.x() - widthChange / 2, windowFrame.y(), windowFrame.width() + widthChange,
                 windowFrame.height() + heightChange);
}

void CBSwitchableWindowController::animateViewSwitchWithNewView(QWidget* newView)
{
    QDialog* dialog = window();
    // Both sizes must be read before the old page leaves the box, as m_contentView is null after
    // that.
    const QSize oldPage = m_contentView ? m_contentView->size() : QSize(0, 0);
    const QSize newPage = newView ? newView->size() : QSize(0, 0);
    const QRect frame = switchedWindowFrame(oldPage, newPage, dialog->geometry(), dialog->minimumSize());
    setContentView(nullptr);
    if (m_shouldAnimate && dialog->isVisible()) {
        // Without a start value the animation begins at the present geometry. start() returns at
        // once, so the new page is already in the box while the window is still resizing.
        auto* animation = new QPropertyAnimation(dialog, "geometry", dialog);
        animation->setDuration(200);
        animation->setEndValue(frame);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        dialog->setGeometry(frame);
    }
    setContentView(newView);
}
