#include "CBScreenshotAdd.h"
#include "CBScreenshotSteps.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBLookupItemMusic.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBPopupMessages.h"
#include "mainwindow/CBPopupWindows.h"
#include "mainwindow/CBTableColumnSet.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBSystemLog.h"
#include "settings/CBURLMessageController.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationTermination.h"
#include "shell/CBDocument.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <cstdio>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The small popups as the list's in-place editing opens them on the album shown: its purchase
// date (Clear shown), its rating, its genres among the collection's.
bool prepareAsInListEditing(CBWindowController& controller)
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    CBMainWindowAccess* access = delegate ? delegate->mainWindowAccess() : nullptr;
    auto* shown = dynamic_cast<CBMusicCollectible*>(access ? access->currentSelectedCollectible() : nullptr);
    if (auto* calendar = dynamic_cast<CBCalendarPopupController*>(&controller)) {
        const QDate purchased = shown ? shown->purchaseDate().date() : QDate();
        calendar->setDate(purchased.isValid() ? purchased : QDate::currentDate());
        calendar->setClearHidden(false);
        return true;
    }
    if (auto* stepper = dynamic_cast<CBStepperPopupController*>(&controller)) {
        stepper->setValue(shown ? shown->MyRating().value_or(0) : 0);
        stepper->window()->setWindowTitle(QStringLiteral("My Rating"));
        return true;
    }
    if (auto* table = dynamic_cast<CBCheckboxTablePopupController*>(&controller)) {
        QMap<QString, bool> genres;
        CBDocument* document = controller.rootDocument();
        if (document && document->managedObjectContext())
            for (CBManagedObject* object :
                 document->managedObjectContext()->executeFetchRequest(CBFetchRequest(QStringLiteral("Genre"))))
                if (auto* genre = dynamic_cast<CBLookupItemMusic*>(object))
                    genres.insert(genre->DisplayName(), false);
        if (shown)
            for (CBLookupItemMusic* genre : shown->getMusicGenres())
                genres.insert(genre->DisplayName(), true);
        table->setDataSource(genres);
        table->window()->setWindowTitle(QStringLiteral("Genres"));
        return true;
    }
    return false;
}

// What the application hands a window before it shows it, for the windows that need more than
// the open collection.
void prepareAsTheApplicationDoes(CBWindowController& controller)
{
    if (auto* message = dynamic_cast<CBCheckboxMessageController*>(&controller)) {
        // The notice the main window shows when loans are overdue.
        CBLayoutWindowController::prepareOverdueLoansNotice(*message);
    } else if (auto* question = dynamic_cast<CBURLMessageController*>(&controller)) {
        // A question of the cloud sync, with OK and Cancel, as it asks one.
        question->window()->setWindowTitle(QStringLiteral("Sync with TAV Cloud"));
        question->initWithMessage(QStringLiteral("Your collection has changes on this computer and in the cloud. "
                                                 "Do you want to sync them now?"),
                                  QStringLiteral("More info"), QStringLiteral("https://www.example.org/cloud"), false, true,
                                  false);
    } else if (prepareAsInListEditing(controller)) {
    } else if (auto* popup = dynamic_cast<CBImagePopupController*>(&controller)) {
        // The front cover of the album shown, as a click on it in the details opens it.
        CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
        CBMainWindowAccess* access = delegate ? delegate->mainWindowAccess() : nullptr;
        if (auto* shown = dynamic_cast<CBCollectible*>(access ? access->currentSelectedCollectible() : nullptr))
            popup->showImage(shown->frontCoverImageLocation());
    }
}

// Notes that a widget has been painted.
class PaintWatch final : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Whether every web pane the main window shows has drawn its page: one still a single colour all
// over has not (a web engine can take seconds to start on a loaded machine).
bool webPanesDrawn(QWidget* mainWindow)
{
    for (QWebEngineView* view : mainWindow->findChildren<QWebEngineView*>()) {
        if (!view->isVisible())
            continue;
        const QImage image = view->grab().toImage();
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 3)
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        if (!image.isNull() && !varied)
            return false;
    }
    return true;
}

// Makes the window controller `className` by its class name, sets it up as the application does
// and shows it over the main window, application-modal as a person sees it but without a modal
// run, so the event loop goes on; once it is on screen and painted, the whole screen is saved to
// `file`, the window closes and the program quits. The main window's web panes are drawn first,
// as a person would see them behind the window (given up on after half a minute: a pane may be
// blank on purpose).
void shootWindowOverMainWindow(const QString& className, const QString& file, CBApplicationDelegate& delegate,
                               QDeadlineTimer backdrop = QDeadlineTimer(30000))
{
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    if (mainWindow && !backdrop.hasExpired() && !webPanesDrawn(mainWindow)) {
        QTimer::singleShot(200, mainWindow, [className, file, &delegate, backdrop] {
            shootWindowOverMainWindow(className, file, delegate, backdrop);
        });
        return;
    }
    std::shared_ptr<CBWindowController> controller = CBWindowController::modalWindowWithSubClass(className);
    if (!controller) {
        CBSystemLog(QStringLiteral("The screenshot window %1 could not be made").arg(className));
        delegate.terminate();
        return;
    }
    controller->setRootDocument(CBApplication::sharedApplication()->mainWindowDocument());
    prepareAsTheApplicationDoes(*controller);
    controller->loadWindow();
    controller->centerOnMainWindow();
    QDialog* window = controller->window();
    auto* watch = new PaintWatch;
    watch->setParent(window);
    window->installEventFilter(watch);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();

    auto* poll = new QTimer(window);
    auto deadline = std::make_shared<QDeadlineTimer>(30000);
    QObject::connect(poll, &QTimer::timeout, window, [poll, deadline, watch, window, controller, file, &delegate]() mutable {
        const bool shown = window->windowHandle() && window->windowHandle()->isExposed() && watch->painted;
        if (!shown && !deadline->hasExpired())
            return;
        poll->stop();
        QScreen* screen = window->screen();
        if (!shown || !screen || !screen->grabWindow(0).save(file))
            CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
        // The controller takes its window, and with it this timer, once this call has returned.
        QTimer::singleShot(0, qApp, [controller = std::move(controller), &delegate]() mutable {
            controller.reset();
            delegate.terminate();
        });
    });
    poll->start(50);
}

// Clicks the main window's toolbar item `identifier`, or the menu bar's command of that selector,
// as a person would (every row of the list selected first with ARCHIVIST_SCREENSHOT_SELECT_ALL=1)
// and, once the window it opens is on screen and painted, saves the whole screen to `file`.
// ARCHIVIST_SCREENSHOT_TAB names a tab of that window to show first, ARCHIVIST_SCREENSHOT_DELETE_IN a control in which Delete is pressed.
// ARCHIVIST_SCREENSHOT_OUTLINE_ROWS ("1,2": places in the fully opened disc and track outline)
// selects those rows and presses ARCHIVIST_SCREENSHOT_OUTLINE_BUTTON (the edit button when
// empty); the picture is then of the sub-item panel that opens. The window is then cancelled and
// the program quits.
void shootToolbarItem(const QString& identifier, const QString& file, CBApplicationDelegate& delegate,
                      QDeadlineTimer backdrop = QDeadlineTimer(30000))
{
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    if (mainWindow && !backdrop.hasExpired() && !webPanesDrawn(mainWindow)) {
        QTimer::singleShot(200, mainWindow, [identifier, file, &delegate, backdrop] {
            shootToolbarItem(identifier, file, delegate, backdrop);
        });
        return;
    }
    QAction* item = mainWindow ? mainWindow->findChild<QAction*>(identifier) : nullptr;
    // A command of the menu bar by its selector, when no toolbar item has that name.
    for (QAction* action : item || !mainWindow ? QList<QAction*>() : mainWindow->findChildren<QAction*>())
        if (action->property("action").toString() == identifier) {
            item = action;
            break;
        }
    if (qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_SELECT_ALL") == 1)
        if (auto* list = mainWindow->findChild<QTreeView*>(QStringLiteral("listTableView")))
            list->selectAll();
    if (!item || !item->isEnabled()) {
        CBSystemLog(QStringLiteral("The toolbar item %1 is missing or disabled").arg(identifier));
        delegate.terminate();
        return;
    }
    // Clicked once the watch below runs: a question the command asks holds the click until it is
    // answered, and the watch must see it up.
    QTimer::singleShot(0, item, [item] { item->trigger(); });
    auto* poll = new QTimer(mainWindow);
    auto deadline = std::make_shared<QDeadlineTimer>(30000);
    auto watch = std::make_shared<QPointer<PaintWatch>>();
    auto panelWatch = std::make_shared<QPointer<PaintWatch>>();
    QObject::connect(poll, &QTimer::timeout, mainWindow, [poll, deadline, watch, panelWatch, mainWindow, file, &delegate] {
        const QString panelName = QStringLiteral("editSubItemPanel");
        QDialog* sheet = nullptr;
        QDialog* panel = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog != mainWindow)
                (dialog->objectName() == panelName ? panel : sheet) = dialog;
        const QString outlineRows = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_OUTLINE_ROWS");
        if (sheet && !*watch) {
            *watch = new PaintWatch;
            (*watch)->setParent(sheet);
            sheet->installEventFilter(*watch);
            if (auto* tabs = sheet->findChild<QTabWidget*>()) {
                const QString tab = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_TAB");
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->widget(i)->objectName() == tab)
                        tabs->setCurrentIndex(i);
            }
            if (auto* target = sheet->findChild<QWidget*>(qEnvironmentVariable("ARCHIVIST_SCREENSHOT_DELETE_IN"))) {
                target->setFocus();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
                QApplication::sendEvent(target, &press);
            }
            if (auto* outline = sheet->findChild<QTreeView*>(QStringLiteral("discsTable")); outline && !outlineRows.isEmpty()) {
                outline->expandAll();
                QList<QModelIndex> shownRows;
                for (QModelIndex row = outline->model()->index(0, 0); row.isValid(); row = outline->indexBelow(row))
                    shownRows.append(row);
                QItemSelection chosen;
                for (const QString& place : outlineRows.split(QLatin1Char(','))) {
                    const QModelIndex row = shownRows.value(place.toInt());
                    chosen.select(row, row);
                    outline->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
                }
                outline->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QString buttonName = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_OUTLINE_BUTTON");
                if (buttonName.isEmpty())
                    buttonName = QStringLiteral("editSubItemButton");
                // Clicked once the sheet is up, as a person would.
                QTimer::singleShot(300, sheet, [sheet, buttonName] {
                    if (auto* button = sheet->findChild<QPushButton*>(buttonName); button && button->isEnabled())
                        button->click();
                    else
                        CBSystemLog(QStringLiteral("The outline button %1 is missing or disabled").arg(buttonName));
                });
            }
            sheet->update();
            return;
        }
        // With outline rows the picture is of the panel, once it is up and painted.
        QDialog* shot = outlineRows.isEmpty() ? sheet : panel;
        if (!outlineRows.isEmpty() && panel && !*panelWatch) {
            // The dialog itself may be wholly covered by its controls and never repaint: its OK
            // button tells when the panel is drawn.
            QWidget* drawn = panel->findChild<QPushButton*>(QStringLiteral("okButton"));
            if (!drawn)
                drawn = panel;
            *panelWatch = new PaintWatch;
            (*panelWatch)->setParent(panel);
            drawn->installEventFilter(*panelWatch);
            drawn->update();
            return;
        }
        const PaintWatch* shotWatch = outlineRows.isEmpty() ? watch->data() : panelWatch->data();
        const bool shown = shot && shot->windowHandle() && shot->windowHandle()->isExposed() && shotWatch && shotWatch->painted;
        if (!shown && !deadline->hasExpired())
            return;
        poll->stop();
        QScreen* screen = shot ? shot->screen() : nullptr;
        if (!shown || !screen || !screen->grabWindow(0).save(file))
            CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
        if (panel)
            panel->close();
        // The edit is given up as a person's Cancel would, then the program quits. Both are queued
        // before the click: the Cancel of a changed sheet asks "Cancel edit and discard your
        // changes?" and holds the click until it is answered, here "Yes" as a person giving up the
        // edit would. A question left up still ends with the quit, which closes it.
        QPushButton* cancel = nullptr;
        for (const char* name : {"cancelButton", "CancelButton"})
            if (!cancel && sheet)
                cancel = sheet->findChild<QPushButton*>(QLatin1String(name));
        QTimer::singleShot(0, qApp, [] { CBPressAlertButton(CBVisibleAlert("discard your changes"), "Yes"); });
        QTimer::singleShot(200, qApp, [&delegate] { delegate.terminate(); });
        if (cancel)
            cancel->click();
        else if (sheet)
            sheet->reject();
    });
    poll->start(100);
}

// Once `menu` is on screen and `watch` has seen it painted (or after 30 s), saves the whole screen
// to `file`, closes the menu and quits.
void shootOpenMenu(QMenu* menu, PaintWatch* watch, QWidget* owner, const QString& file, CBApplicationDelegate& delegate)
{
    auto* poll = new QTimer(owner);
    auto deadline = std::make_shared<QDeadlineTimer>(30000);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, deadline, watch, menu, file, &delegate] {
        const bool shown = menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed() && watch->painted;
        if (!shown && !deadline->hasExpired())
            return;
        poll->stop();
        QScreen* screen = menu->screen();
        if (!shown || !screen || !screen->grabWindow(0).save(file))
            CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
        menu->hide();
        QTimer::singleShot(0, qApp, [&delegate] { delegate.terminate(); });
    });
    poll->start(100);
}

// Opens the main window's menu `title` as a click on its title would and, once it is on screen
// and painted, saves the whole screen to `file`; the menu is closed and the program quits. A title
// the menu bar does not have ends the program at once with a message.
void shootMenu(const QString& title, const QString& file, CBApplicationDelegate& delegate,
               QDeadlineTimer backdrop = QDeadlineTimer(30000))
{
    auto* mainWindow = qobject_cast<QMainWindow*>(CBApplication::sharedApplication()->mainWindow());
    if (mainWindow && !backdrop.hasExpired() && !webPanesDrawn(mainWindow)) {
        QTimer::singleShot(200, mainWindow, [title, file, &delegate, backdrop] { shootMenu(title, file, delegate, backdrop); });
        return;
    }
    QMenuBar* bar = mainWindow ? mainWindow->menuBar() : nullptr;
    QMenu* menu = nullptr;
    for (QAction* item : bar ? bar->actions() : QList<QAction*>())
        if (item->menu() && item->text() == title)
            menu = item->menu();
    if (!menu) {
        CBSystemLog(QStringLiteral("The menu bar has no menu %1").arg(title));
        delegate.terminate();
        return;
    }
    auto* watch = new PaintWatch;
    watch->setParent(menu);
    menu->installEventFilter(watch);
    bar->setActiveAction(menu->menuAction());
    shootOpenMenu(menu, watch, mainWindow, file, delegate);
}

// Switches the main window's list into in-list editing as a person's click on the toggle would,
// with a column set that shows a genre column, and saves the whole screen to `file`: with `mode`
// "on" once the list has drawn its cells, with "genre" once the check-box popup has opened over
// the first album's genre cell (it is then cancelled). The program quits afterwards.
void shootInList(const QString& mode, const QString& file, CBApplicationDelegate& delegate,
                 QDeadlineTimer backdrop = QDeadlineTimer(30000))
{
    auto* mainWindow = qobject_cast<QMainWindow*>(CBApplication::sharedApplication()->mainWindow());
    if (mainWindow && !backdrop.hasExpired() && !webPanesDrawn(mainWindow)) {
        QTimer::singleShot(200, mainWindow, [mode, file, &delegate, backdrop] { shootInList(mode, file, delegate, backdrop); });
        return;
    }
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    auto* controller = document ? dynamic_cast<CBLayoutWindowController*>(document->layoutController()) : nullptr;
    auto* toggle = mainWindow ? mainWindow->findChild<QPushButton*>(QStringLiteral("editInListButton")) : nullptr;
    auto* list = mainWindow ? mainWindow->findChild<QTreeView*>(QStringLiteral("listTableView")) : nullptr;
    if (!controller || !toggle || !list || list->model()->rowCount() == 0) {
        CBSystemLog(QStringLiteral("No list to edit in"));
        delegate.terminate();
        return;
    }
    auto set = CBTableColumnSet::newColumnSet();
    set->setColumnSetName(QStringLiteral("Editing"));
    set->setColumnSetType(1);
    for (const char* key : {"Title", "Artist", "ReleaseYear", "Genre", "Format", "Packaging", "ID", "Rating"})
        set->addColumn(CBTableColumn::tableColumnWithKey(QLatin1String(key), true, true));
    set->saveSetInDocument(document);
    document->setApplicationPreference(set->UUID(), delegate.preferencesCurrentColumnSet());
    controller->removeAllColumnsFromListTable();
    controller->addColumnsToListTable();
    const QModelIndex first = list->model()->index(0, 0);
    list->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    toggle->click();
    auto* poll = new QTimer(mainWindow);
    auto deadline = std::make_shared<QDeadlineTimer>(30000);
    auto watch = std::make_shared<QPointer<PaintWatch>>();
    const int genreColumn = int(controller->listColumnKeys().indexOf(QStringLiteral("Genre")));
    // The first album opened to its discs: cells a disc cannot take show gray.
    QTimer::singleShot(300, list, [list] { list->expand(list->model()->index(0, 0)); });
    if (mode == QLatin1String("genre")) {
        // The mouse on the genre cell, then the edit a click there asks for.
        QTimer::singleShot(600, list, [list, genreColumn] {
            const QModelIndex genre = list->model()->index(0, genreColumn);
            list->scrollTo(genre);
            QCursor::setPos(list->viewport()->mapToGlobal(list->visualRect(genre).center()));
            list->edit(genre);
        });
    }
    QObject::connect(poll, &QTimer::timeout, mainWindow, [poll, deadline, watch, mode, list, file, &delegate] {
        QWidget* shot = list;
        if (mode == QLatin1String("genre"))
            shot = QApplication::activeModalWidget();
        else if (deadline->remainingTime() > 29000)
            return; // the rows open first
        if (shot && !*watch) {
            *watch = new PaintWatch;
            (*watch)->setParent(shot);
            shot->installEventFilter(*watch);
            shot->update();
            return;
        }
        const bool shown = shot && shot->isVisible() && *watch && (*watch)->painted;
        if (!shown && !deadline->hasExpired())
            return;
        poll->stop();
        QScreen* screen = shot ? shot->screen() : nullptr;
        if (!shown || !screen || !screen->grabWindow(0).save(file))
            CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
        if (auto* popup = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (QPushButton* cancel = popup->findChild<QPushButton*>(QStringLiteral("cancelButton")))
                cancel->click();
        QTimer::singleShot(200, qApp, [&delegate] { delegate.terminate(); });
    });
    poll->start(100);
}

// Right-clicks the list's selected row (the first row when none is selected) as a person would
// and, once the list's context menu is on screen and painted, saves the whole screen to `file`;
// the menu is closed and the program quits.
void shootListMenu(const QString& file, CBApplicationDelegate& delegate, QDeadlineTimer backdrop = QDeadlineTimer(30000))
{
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    if (mainWindow && !backdrop.hasExpired() && !webPanesDrawn(mainWindow)) {
        QTimer::singleShot(200, mainWindow, [file, &delegate, backdrop] { shootListMenu(file, delegate, backdrop); });
        return;
    }
    auto* list = mainWindow ? mainWindow->findChild<QTreeView*>(QStringLiteral("listTableView")) : nullptr;
    auto* menu = mainWindow ? mainWindow->findChild<QMenu*>(QStringLiteral("tableMenu")) : nullptr;
    if (!list || !menu || !list->model() || list->model()->rowCount() == 0) {
        CBSystemLog(QStringLiteral("No list rows to open the list menu over"));
        delegate.terminate();
        return;
    }
    QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        list->setCurrentIndex(list->model()->index(0, 0));
        rows = list->selectionModel()->selectedRows();
    }
    const QModelIndex row = rows.isEmpty() ? list->model()->index(0, 0) : rows.first();
    list->scrollTo(row);
    const QPoint point = list->visualRect(row).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
    QApplication::sendEvent(list->viewport(), &click);
    auto* watch = new PaintWatch;
    watch->setParent(menu);
    menu->installEventFilter(watch);
    shootOpenMenu(menu, watch, mainWindow, file, delegate);
}

// Opens the pick-list manager from its menu command (Collection > Pick Lists...) as a person would; with `panel` (a panel's
// object name) its first value is then edited, and the picture is of that panel over the manager.
// The manager is closed and the program quits.
void shootPickLists(const QString& panel, const QString& file, CBApplicationDelegate& delegate)
{
    const auto dialogNamed = [](const QString& name) -> QDialog* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->objectName() == name)
                return qobject_cast<QDialog*>(widget);
        return nullptr;
    };
    auto backdrop = std::make_shared<QDeadlineTimer>(30000);
    QList<CBScreenshotStep> steps = {
        {QStringLiteral("the main window"),
         [backdrop] {
             QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
             return mainWindow && (backdrop->hasExpired() || webPanesDrawn(mainWindow));
         },
         [] {
             QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
             for (QAction* action : mainWindow->findChildren<QAction*>())
                 if (action->property("action").toString() == QLatin1String("editItemLookupLists:")) {
                     action->trigger();
                     break;
                 }
         }},
        {QStringLiteral("the manager"), [dialogNamed] { return dialogNamed(QStringLiteral("LookupItemList")) != nullptr; }, nullptr},
    };
    if (!panel.isEmpty()) {
        steps.append({QStringLiteral("its values"),
                      [dialogNamed] {
                          QDialog* manager = dialogNamed(QStringLiteral("LookupItemList"));
                          auto* values = manager ? manager->findChild<QAbstractItemView*>(QStringLiteral("mainTableView")) : nullptr;
                          return values && values->model() && values->model()->rowCount() > 0;
                      },
                      [dialogNamed] {
                          QDialog* manager = dialogNamed(QStringLiteral("LookupItemList"));
                          auto* values = manager->findChild<QAbstractItemView*>(QStringLiteral("mainTableView"));
                          values->setFocus();
                          values->setCurrentIndex(values->model()->index(0, 0));
                          if (auto* edit = manager->findChild<QPushButton*>(QStringLiteral("editButton")))
                              edit->click();
                      }});
        steps.append({QStringLiteral("the panel"), [dialogNamed, panel] { return dialogNamed(panel) != nullptr; }, nullptr});
    }
    auto settle = std::make_shared<std::optional<QDeadlineTimer>>();
    steps.append({QStringLiteral("drawn"), [settle] {
                      if (!*settle)
                          *settle = QDeadlineTimer(1000);
                      return (*settle)->hasExpired();
                  },
                  nullptr});
    CBPlayScreenshotSteps(steps, file, [&delegate] { QTimer::singleShot(200, qApp, [&delegate] { delegate.terminate(); }); });
}

// ARCHIVIST_SCREENSHOT=<file.png>: once the collection's window is up and the collection has
// opened, waits ARCHIVIST_SCREENSHOT_DELAY milliseconds (2000), saves a picture of the window and
// quits; with ARCHIVIST_SCREENSHOT_OPEN_ROWS=1 the list's rows are opened two levels deep first, as
// a person would click them open; with ARCHIVIST_SCREENSHOT_DETAIL_VIEW=1 the details area's
// Statistics segment is chosen first. With ARCHIVIST_SCREENSHOT_WINDOW=<class name> the window
// controller of that class opens over the main window after the delay and the picture is of the
// whole screen (shootWindowOverMainWindow); with ARCHIVIST_SCREENSHOT_TOOLBAR_ITEM=<item> the
// window that toolbar item opens (shootToolbarItem); with ARCHIVIST_SCREENSHOT_MENU=<title> that
// menu of the menu bar, opened (shootMenu); with ARCHIVIST_SCREENSHOT_IN_LIST=on|genre the list
// edited in place, with the genre popup open for "genre" (shootInList); with
// ARCHIVIST_SCREENSHOT_LIST_MENU=1 the list's context menu over the selected album
// (shootListMenu); with ARCHIVIST_SCREENSHOT_PICK_LISTS=manager|<panel> the pick-list manager
// or one of its panels (shootPickLists); with ARCHIVIST_SCREENSHOT_ADD=<scene> a scene of the add window
// (CBScreenshotAdd.h); with ARCHIVIST_SCREENSHOT_SCENE=<name> a scene registered by name
// (CBScreenshotSteps.h), its steps polled every ARCHIVIST_SCREENSHOT_POLL_MS (100) and each given
// ARCHIVIST_SCREENSHOT_STEP_SECONDS (30). scripts/screenshots runs the program so.
void takeScreenshotWhenOpen(QApplication& app, CBApplicationDelegate& delegate)
{
    const QString file = qEnvironmentVariable("ARCHIVIST_SCREENSHOT");
    if (file.isEmpty())
        return;
    const QString windowClass = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_WINDOW");
    bool delayOk = false;
    int delay = qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_DELAY", &delayOk);
    if (!delayOk)
        delay = 2000;
    auto* poll = new QTimer(&app);
    auto deadline = std::make_shared<QDeadlineTimer>(60000);
    QObject::connect(poll, &QTimer::timeout, &app, [poll, deadline, file, windowClass, delay, &delegate] {
        QWidget* window = CBApplication::sharedApplication()->mainWindow();
        CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
        const bool open = window && window->isVisible() && document && document->hasFinishedOpening();
        if (!open && !deadline->hasExpired())
            return;
        poll->stop();
        if (open && qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_OPEN_ROWS") == 1)
            if (auto* list = window->findChild<QTreeView*>(QStringLiteral("listTableView")))
                QTimer::singleShot(delay / 2, list, [list] { list->expandToDepth(1); });
        if (open && qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_DETAIL_VIEW") == 1)
            if (auto* segments = window->findChild<QTabBar*>(QStringLiteral("detailViewControl")))
                QTimer::singleShot(delay / 2, segments, [segments] { segments->setCurrentIndex(1); });
        QTimer::singleShot(open ? delay : 0, poll, [file, windowClass, open, &delegate] {
            if (open && !windowClass.isEmpty()) {
                shootWindowOverMainWindow(windowClass, file, delegate);
                return;
            }
            if (const QString menu = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_MENU"); open && !menu.isEmpty()) {
                shootMenu(menu, file, delegate);
                return;
            }
            if (const QString mode = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_IN_LIST"); open && !mode.isEmpty()) {
                shootInList(mode, file, delegate);
                return;
            }
            if (open && qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_LIST_MENU") == 1) {
                shootListMenu(file, delegate);
                return;
            }
            if (const QString panel = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_PICK_LISTS"); open && !panel.isEmpty()) {
                shootPickLists(panel == QLatin1String("manager") ? QString() : panel, file, delegate);
                return;
            }
            if (const QString scene = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_ADD"); open && !scene.isEmpty()) {
                auto backdrop = std::make_shared<QDeadlineTimer>(30000);
                CBScreenshotAddScene::play(
                    scene, file,
                    [backdrop] {
                        QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
                        return mainWindow && (backdrop->hasExpired() || webPanesDrawn(mainWindow));
                    },
                    [&delegate] { QTimer::singleShot(200, qApp, [&delegate] { delegate.terminate(); }); });
                return;
            }
            if (const QString name = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_SCENE"); open && !name.isEmpty()) {
                auto backdrop = std::make_shared<QDeadlineTimer>(30000);
                QList<CBScreenshotStep> steps = {{QStringLiteral("the main window"), [backdrop] {
                                                      QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
                                                      return mainWindow && (backdrop->hasExpired() || webPanesDrawn(mainWindow));
                                                  },
                                                  nullptr}};
                steps.append(CBScreenshotSceneNamed(name)());
                // A timed scene waits longer for its steps and asks more often.
                bool given = false;
                const int stepSeconds = qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_STEP_SECONDS", &given);
                const int pollMs = qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_POLL_MS");
                CBPlayScreenshotSteps(
                    steps, file, [&delegate] { QTimer::singleShot(200, qApp, [&delegate] { delegate.terminate(); }); },
                    given && stepSeconds > 0 ? stepSeconds * 1000 : 30000, pollMs > 0 ? pollMs : 100);
                return;
            }
            if (const QString item = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_TOOLBAR_ITEM"); open && !item.isEmpty()) {
                shootToolbarItem(item, file, delegate);
                return;
            }
            QWidget* shown = CBApplication::sharedApplication()->mainWindow();
            if (!shown || !shown->grab().save(file))
                CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
            delegate.terminate();
        });
    });
    poll->start(200);
}

// False, having said why, when ARCHIVIST_SCREENSHOT_WINDOW names no window controller the program
// can make: the run would otherwise end in a picture of something else.
bool screenshotWindowCanBeMade()
{
    if (const QString scene = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_ADD"); !scene.isEmpty() && !CBScreenshotAddScene::isKnown(scene)) {
        std::fprintf(stderr, "ARCHIVIST_SCREENSHOT_ADD: %s is not a scene of the add window\n", qPrintable(scene));
        return false;
    }
    if (const QString scene = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_SCENE"); !scene.isEmpty() && !CBScreenshotSceneNamed(scene)) {
        std::fprintf(stderr, "ARCHIVIST_SCREENSHOT_SCENE: %s is not a scene of the screenshots\n", qPrintable(scene));
        return false;
    }
    const QString windowClass = qEnvironmentVariable("ARCHIVIST_SCREENSHOT_WINDOW");
    if (windowClass.isEmpty() || CBWindowController::canMakeWindowWithSubClass(windowClass))
        return true;
    std::fprintf(stderr, "ARCHIVIST_SCREENSHOT_WINDOW: %s is not a window controller class the program can make\n",
                 qPrintable(windowClass));
    return false;
}

#if defined(__GLIBC__)
// Pages freed while the person works go back to the system once they pause. glibc keeps free
// pages that lie between blocks still in use; a search and the details pages it shows free a
// megabyte or more of them, which the fixed trim threshold (only the heap's top) never returns.
class IdleTrim : public QObject
{
public:
    explicit IdleTrim(QObject* parent)
        : QObject(parent)
    {
        m_pause.setSingleShot(true);
        m_pause.setInterval(3000);
        QObject::connect(&m_pause, &QTimer::timeout, this, [] { malloc_trim(0); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
            m_pause.start();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer m_pause;
};
#endif

} // namespace

// The program's life: the delegate is made and set up, launching finishes from the event loop,
// and everything is saved and closed in order as the application quits.
int main(int argc, char** argv)
{
    // The details pane's web engine: its sandbox cannot start as root (containers, test machines).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // Everything is drawn in software: the views paint with QPainter and the details pane shows a
    // static page. The OpenGL stack (a driver, or llvmpipe under Xvfb) cost the process about
    // 90 MB and turned every repaint of the window into a texture upload. A person may still ask
    // for it through the same variables.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // A search, a details page or a sort builds lists of a whole collection for a moment. glibc
    // raises its mmap threshold to the largest block freed, so from then on such blocks come from
    // the heap and their pages stay with the process after they are freed: every search left it a
    // few megabytes larger. Fixed thresholds give the blocks back on free and trim the heap's top.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Music Archivist"));
    QApplication::setApplicationVersion(QStringLiteral(ARCHIVIST_VERSION));
    if (!screenshotWindowCanBeMade())
        return 2;

    CBMusicApplicationDelegate delegate;
    delegate.init();
    app.setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    // Kill, Ctrl+C, the desktop's log-out: the same orderly quit as File > Quit.
    const std::unique_ptr<QObject> terminationRequests = CBQuitOnTerminationRequests(delegate);
    CBApplication::sharedApplication()->installEventHook();
    delegate.awakeFromNib();
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &app, [&delegate] {
        CBRunGuarded("Finishing launching", [&] { delegate.applicationDidFinishLaunching(); });
    });
    takeScreenshotWhenOpen(app, delegate);
#if defined(__GLIBC__)
    app.installEventFilter(new IdleTrim(&app));
#endif
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate] {
        // The collection is saved before its document goes; what its objects hold is then only
        // memory, which the process's end gives back at once.
        CBManagedObjectContext::setProcessIsEnding(true);
        CBRunGuarded("Terminating", [&] { delegate.applicationWillTerminate(); });
    });
    const int status = app.exec();
    return status != 0 ? status : delegate.exitStatus();
}
