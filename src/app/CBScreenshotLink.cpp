// The link window's scenes: an unlinked album selected in the main window, Collection > Link… as a
// person chooses it, then
// - "link": its search's matches in, the first match double-clicked (ticked, its details fetched),
//   and both previews drawn;
// - "link-offer": its search's matches in, the last match clicked once: the match's preview offers
//   to fetch its details;
// - "link-offline": with the lookup host refusing connections, the one connection alert answered,
//   and the window as it then stays: the failed search's message row, nothing ticked, Link and
//   Link All disabled.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

namespace {

QDialog* linkWindow()
{
    return qobject_cast<QDialog*>(CBVisibleTopLevel("linkWindow"));
}

template <typename T>
T* inLinkWindow(const char* name)
{
    QDialog* window = linkWindow();
    return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The first row of the view with a cell reading `text`, at that cell.
QModelIndex cellReading(QAbstractItemView* view, const QString& text)
{
    QAbstractItemModel* model = view ? view->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->index(row, column).data().toString() == text)
                return model->index(row, column);
    return {};
}

QTreeView* mainList()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    return main ? main->findChild<QTreeView*>(QStringLiteral("listTableView")) : nullptr;
}

// The menu bar's command of that selector.
QAction* menuCommand(const char* selector)
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    for (QAction* action : main ? main->findChildren<QAction*>() : QList<QAction*>())
        if (action->property("action").toString() == QLatin1String(selector))
            return action;
    return nullptr;
}

// Abbey Road, by its artist: the list draws its titles itself.
const QString kUnlinkedArtist = QStringLiteral("The Beatles");

// The unlinked album clicked in the list, then Collection > Link… chosen.
QList<CBScreenshotStep> openLinkWindowSteps()
{
    return {
        {QStringLiteral("an unlinked album in the list"), [] { return cellReading(mainList(), kUnlinkedArtist).isValid(); },
         [] { CBClickRow(mainList(), cellReading(mainList(), kUnlinkedArtist), false); }},
        {QStringLiteral("Collection > Link… enabled"),
         [] {
             QAction* link = menuCommand("linkItems:");
             if (!link)
                 return false;
             // The menu validates its items as it opens.
             for (QObject* owner : link->associatedObjects())
                 if (auto* menu = qobject_cast<QMenu*>(owner))
                     Q_EMIT menu->aboutToShow();
             return link->isEnabled();
         },
         [] { menuCommand("linkItems:")->trigger(); }},
    };
}

const char* const kConnectionAlert = "Can't connect to the internet";

} // namespace

// In parentheses: the steps' commas are not the macro's.
CB_SCREENSHOT_SCENE(QStringLiteral("link"), ([] {
    return openLinkWindowSteps() + QList<CBScreenshotStep>{
        {QStringLiteral("the matches"),
         [] { return cellReading(inLinkWindow<QTreeView>("resultTableView"), QStringLiteral("Blue Hour")).isValid(); },
         [] {
             auto* results = inLinkWindow<QTreeView>("resultTableView");
             CBClickRow(results, cellReading(results, QStringLiteral("Blue Hour")), true);
         }},
        {QStringLiteral("the match's details"),
         [] {
             auto* status = inLinkWindow<QLabel>("statusLine");
             return status && status->text() == QLatin1String("Details retrieved");
         },
         nullptr},
        {QStringLiteral("both previews drawn"), CBScreenshotAfter(2500), nullptr},
    };
}))

CB_SCREENSHOT_SCENE(QStringLiteral("link-offer"), ([] {
    const QString last = QStringLiteral("Blue Hour & Other Songs");
    return openLinkWindowSteps() + QList<CBScreenshotStep>{
        {QStringLiteral("the matches"),
         [last] { return cellReading(inLinkWindow<QTreeView>("resultTableView"), last).isValid(); },
         [last] {
             auto* results = inLinkWindow<QTreeView>("resultTableView");
             CBClickRow(results, cellReading(results, last), false);
         }},
        {QStringLiteral("the offer drawn"), CBScreenshotAfter(2500), nullptr},
    };
}))

CB_SCREENSHOT_SCENE(QStringLiteral("link-offline"), ([] {
    return openLinkWindowSteps() + QList<CBScreenshotStep>{
        {QStringLiteral("the connection alert"), [] { return CBVisibleAlert(kConnectionAlert) != nullptr; },
         [] { CBPressAlertButton(CBVisibleAlert(kConnectionAlert), "OK"); }},
        {QStringLiteral("the failed search's message row"),
         [] {
             auto* status = inLinkWindow<QLabel>("statusLine");
             return status && status->text() == QLatin1String("Search failed")
                    && cellReading(inLinkWindow<QTreeView>("resultTableView"), QStringLiteral("Search failed (No internet connection?)"))
                           .isValid();
         },
         nullptr},
        // A second alert, or Link enabled, leaves the scene without a picture.
        {QStringLiteral("no second alert, Link and Link All disabled"),
         [after = CBScreenshotAfter(2500)] {
             auto* link = inLinkWindow<QPushButton>("linkButton");
             auto* linkAll = inLinkWindow<QPushButton>("linkAllButton");
             return after() && !CBVisibleAlert(kConnectionAlert) && link && !link->isEnabled() && linkAll && !linkAll->isEnabled();
         },
         nullptr},
    };
}))
