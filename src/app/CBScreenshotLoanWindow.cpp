// The loan window for a new loan, opened as a person opens it: an album that is not lent is
// clicked in the list, then the toolbar's Loan item.

#include "CBScreenshotSteps.h"
#include "foundation/CBCollectible.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QTreeView>
#include <QWidget>

namespace {

QTreeView* albumList()
{
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    return mainWindow ? mainWindow->findChild<QTreeView*>(QStringLiteral("listTableView")) : nullptr;
}

CBCollectible* shownAlbum()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->getCurrentCollectible() : nullptr;
}

QAction* loanItem()
{
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    return mainWindow ? mainWindow->findChild<QAction*>(QStringLiteral("loanItem")) : nullptr;
}

// Clicks the list's rows one after another, a row each time it is asked, until the album shown
// is one that is not lent: only such an album can be lent.
bool unlentAlbumSelected()
{
    static int nextRow = 0;
    if (CBCollectible* album = shownAlbum(); album && !album->LastLoan() && nextRow > 0)
        return true;
    QTreeView* list = albumList();
    QAbstractItemModel* model = list ? list->model() : nullptr;
    if (!model || nextRow >= model->rowCount())
        return false;
    CBClickRow(list, model->index(nextRow++, 0), false);
    return false;
}

QList<CBScreenshotStep> loanWindowSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("an album that is not lent, clicked in the list"), unlentAlbumSelected, nullptr},
        {QStringLiteral("the toolbar's Loan item enabled"), [] { return loanItem() && loanItem()->isEnabled(); },
         [] { loanItem()->trigger(); }},
        {QStringLiteral("the loan window"), [] { return CBVisibleTopLevel("loanWindow") != nullptr; }, nullptr},
        {QStringLiteral("the loan window settled"), CBScreenshotAfter(500), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("loan-window", loanWindowSteps)
