// The document's totals window (CBDatabaseTotals lives with the main window's classes and is made
// by its class name).

#include "shell/CBDocument.h"

#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"
#include "shell/CBWindowController.h"

void CBDocument::showDatabaseTotals(CBObject*)
{
    if (m_dbTotalsWindow) {
        CBDebugLog(QStringLiteral("The totals window is open already"));
        return;
    }
    const QString rowsSelector = QStringLiteral("databaseTotalsKeyValues");
    if (!respondsToSelector(rowsSelector)) {
        CBDebugLog(QStringLiteral("showDatabaseTotals: skipped: %1 gives no totals").arg(className()));
        return;
    }
    std::unique_ptr<CBWindowController> totals =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBDatabaseTotals"));
    if (!totals)
        return;
    CBWindowController* controller = totals.get();
    m_dbTotalsWindow = std::move(totals);
    controller->setRootDocument(this);
    controller->performSelector(QStringLiteral("setKeyValuePairArray:"), {performSelector(rowsSelector)});
    controller->loadWindow();
    controller->centerOnMainWindow();
    controller->showModal();
    // Escape ends the run without closing the window: the window has ended all the same.
    if (m_dbTotalsWindow.get() == controller)
        releaseDatabaseTotalsWindow();
}

void CBDocument::releaseDatabaseTotalsWindow()
{
    if (!m_dbTotalsWindow)
        return;
    // Called from inside the window's own close: the controller goes once that is over.
    CBObject* controller = m_dbTotalsWindow.release();
    CBPerformAfterDelay([controller] { delete controller; }, 0);
}
