#pragma once

// A window whose toolbar items switch the page shown in a content box. Each toolbar item carries
// a tag (the page index) and a palette label, which becomes the window's title when its page is
// shown. The add window shows one page and switches what it holds; an older preferences window
// swaps whole pages with an animated resize (animateViewSwitchWithNewView). Main thread only.

#include "shell/CBWindowController.h"

#include <QRect>
#include <QSize>

class QAction;
class QActionGroup;
class QToolBar;
class QVBoxLayout;
class QWidget;

class CBSwitchableWindowController : public CBWindowController
{
    CB_OBJECT(CBSwitchableWindowController)

public:
    CBSwitchableWindowController();
    ~CBSwitchableWindowController() override;

    // Outlets, made by windowDidLoad.
    QToolBar* mainToolbar = nullptr;
    // The box whose one child is the current page.
    QWidget* contentBox = nullptr;

    // The tag of the item whose page is shown; 1 after creation. Setting it before a show picks
    // the page that show opens on.
    int selectedToolbarItemIndex() const { return m_selectedToolbarItemIndex; }
    void setSelectedToolbarItemIndex(int index) { m_selectedToolbarItemIndex = index; }
    // Page switches animate the window's resize from the first show on.
    bool shouldAnimate() const { return m_shouldAnimate; }

    // The toolbar's items in order, and the one with a tag (null when none has it).
    QList<QAction*> toolbarItems() const;
    QAction* toolbarItemWithTag(int tag) const;
    // The item marked selected (its identifier is its objectName), or null.
    QAction* selectedToolbarItem() const;
    // Moves the selection marker only: no page switch and no action follow.
    void setSelectedToolbarItemIdentifier(const QString& identifier);
    static int tagOfItem(const QAction* item);

    // The toolbar's action: the index becomes the item's tag (0 for none) and the window takes
    // the label of the item with that tag as its title.
    virtual void changeView(QAction* sender);

    // The page the content box shows, or null; setting replaces it without a resize.
    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view);

    // Resizes the window around a new page, keeping its top edge and horizontal centre, never
    // below its minimum size; the new page then becomes the content view.
    void animateViewSwitchWithNewView(QWidget* newView);
    // The window frame (top-left origin) after a switch from a page of `oldPage` to one of
    // `newPage`: each change is the page's, raised so that the window keeps its minimum size.
    static QRect switchedWindowFrame(const QSize& oldPage, const QSize& newPage, const QRect& windowFrame,
                                     const QSize& minimumSize);

    // Before each show: the page of selectedToolbarItemIndex (changeView with its item, or with
    // null when the index names none), and animation from now on.
    bool prepareItemForBeginEdit() override;

protected:
    // Makes the toolbar and the content box in a vertical layout; subclasses call it first and
    // then add their items and widgets below (windowLayout()).
    void windowDidLoad() override;
    QVBoxLayout* windowLayout() const { return m_windowLayout; }
    // A checkable toolbar item whose triggering calls changeView.
    QAction* addToolbarItem(int tag, const QString& identifier, const QString& paletteLabel);

private:
    int m_selectedToolbarItemIndex = 1;
    bool m_shouldAnimate = false;
    QWidget* m_contentView = nullptr;
    QVBoxLayout* m_windowLayout = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QActionGroup* m_itemGroup = nullptr;
};
