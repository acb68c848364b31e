#include "CBScreenshotAdd.h"

#include "CBScreenshotSteps.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>
#include <QWidget>
#include <optional>

namespace {

// The three codes a scanner sends: the first is the one the lookup knows (three albums).
const QStringList kScannedCodes = {QStringLiteral("5012 3456 7890 0"), QStringLiteral("4006381333931"),
                                   QStringLiteral("9780201633610")};
const QString kKnownCode = QStringLiteral("5012345678900");
const QString kUnknownCode = QStringLiteral("4006381333931");

QDialog* addWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("addAutomaticallyWindow") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

template <typename T>
T* inAddWindow(const char* name)
{
    QDialog* window = addWindow();
    return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

// A visible dialog other than the add window and the main window, by its object name.
QDialog* dialogNamed(const char* name)
{
    return qobject_cast<QDialog*>(CBVisibleTopLevel(name));
}

// The row of the results outline whose cells read `text` in some column.
QModelIndex resultRowReading(QTreeView* outline, const QString& text)
{
    QAbstractItemModel* model = outline ? outline->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->index(row, column).data().toString() == text)
                return model->index(row, 0);
    return {};
}

// Whether some cell of the queue table reads `text`.
bool queueReads(const QString& text)
{
    auto* table = inAddWindow<QTableView>("searchTableView");
    QAbstractItemModel* model = table ? table->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->index(row, column).data().toString() == text)
                return true;
    return false;
}

// Whether the preview pane has drawn a page (not a single colour all over).
bool previewDrawn()
{
    auto* view = inAddWindow<QWebEngineView>("previewWebView");
    if (!view || !view->isVisible())
        return false;
    const QImage image = view->grab().toImage();
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

void click(const char* name)
{
    if (auto* button = inAddWindow<QPushButton>(name); button && button->isEnabled())
        button->click();
    else
        CBSystemLog(QStringLiteral("The add window's button %1 is missing or disabled").arg(QLatin1String(name)));
}

void trigger(const char* name)
{
    if (auto* item = addWindow() ? addWindow()->findChild<QAction*>(QLatin1String(name)) : nullptr)
        item->trigger();
    else
        CBSystemLog(QStringLiteral("The add window has no toolbar item %1").arg(QLatin1String(name)));
}

bool queueShown()
{
    auto* splitter = inAddWindow<QSplitter>("queueSplitView");
    return splitter && !splitter->sizes().isEmpty() && splitter->sizes().constFirst() > 0;
}

// Types `text` into the add window's field `name` as keys would.
void typeIntoAddWindow(const char* name, const QString& text)
{
    auto* field = inAddWindow<QLineEdit>(name);
    if (!field) {
        CBSystemLog(QStringLiteral("The add window has no field %1").arg(QLatin1String(name)));
        return;
    }
    field->clear();
    CBTypeKeys(field, text);
}

// The steps up to the queue with three scanned codes, the first searched: its "3 Results", the
// results outline with the album already in the collection in blue, the first album's details
// fetched and previewed.
QList<CBScreenshotStep> searchScannedCodes(const std::function<bool()>& backdropReady)
{
    return {
        {QStringLiteral("the main window"), backdropReady,
         [] {
             // The scanner's codes go through the collection's intake, which opens the add window.
             if (CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument())
                 document->receiveBarcodes(kScannedCodes);
         }},
        {QStringLiteral("three queued searches"),
         [] {
             auto* table = inAddWindow<QTableView>("searchTableView");
             return table && table->isVisible() && table->model()->rowCount() == 3;
         },
         [] {
             auto* table = inAddWindow<QTableView>("searchTableView");
             table->selectRow(0);
             click("searchSelectedButton");
         }},
        {QStringLiteral("\"3 Results\""),
         [] { return queueReads(QStringLiteral("3 Results")); },
         [] {
             auto* outline = inAddWindow<QTreeView>("resultOutlineView");
             const QModelIndex first = resultRowReading(outline, QStringLiteral("Blue Hour"));
             if (first.isValid())
                 CBClickRow(outline, first, true);
         }},
        {QStringLiteral("the preview"), [] { return previewDrawn(); }, nullptr},
    };
}

// The steps of the toolbar's Add, the page `page` in single mode (the queue pane hidden), `text`
// typed into `field` and searched at once.
QList<CBScreenshotStep> searchAtOnce(const std::function<bool()>& backdropReady, const char* page, const char* field,
                                     const QString& text)
{
    return {
        {QStringLiteral("the main window"), backdropReady,
         [] {
             if (auto* add = CBApplication::sharedApplication()->mainWindow()->findChild<QAction*>(QStringLiteral("addAutomatically")))
                 add->trigger();
         }},
        {QStringLiteral("the add window"), [] { return addWindow() != nullptr; },
         [page] {
             trigger(page);
             if (queueShown())
                 click("queueToggle");
         }},
        {QStringLiteral("single mode"), [] { return !queueShown(); },
         [field, text] {
             typeIntoAddWindow(field, text);
             click("searchButton");
         }},
    };
}

} // namespace

bool CBScreenshotAddScene::isKnown(const QString& scene)
{
    static const QStringList scenes = {QStringLiteral("barcodes"), QStringLiteral("progress"), QStringLiteral("missing-cd"),
                                       QStringLiteral("artist-title"), QStringLiteral("after")};
    return scenes.contains(scene);
}

void CBScreenshotAddScene::play(const QString& scene, const QString& file, std::function<bool()> backdropReady,
                                std::function<void()> done)
{
    QList<CBScreenshotStep> steps;
    if (scene == QLatin1String("barcodes")) {
        steps = searchScannedCodes(backdropReady);
        // The preview's page has drawn; its pictures may come a moment later.
        steps.append({QStringLiteral("a settled preview"), CBScreenshotAfter(1500),
                      nullptr});
    } else if (scene == QLatin1String("progress") || scene == QLatin1String("after")) {
        if (scene == QLatin1String("progress")) {
            steps = searchScannedCodes(backdropReady);
        } else {
            // Through the toolbar's Add, whose end selects what was added.
            steps = searchAtOnce(backdropReady, "barcodeTab", "barcodeField", kKnownCode);
            steps.append({QStringLiteral("the results"),
                          [] { return resultRowReading(inAddWindow<QTreeView>("resultOutlineView"), QStringLiteral("Blue Hour")).isValid(); },
                          nullptr});
        }
        steps.append({QStringLiteral("the first album ticked"), nullptr, [] {
                          auto* outline = inAddWindow<QTreeView>("resultOutlineView");
                          const QModelIndex first = resultRowReading(outline, QStringLiteral("Blue Hour"));
                          if (!first.isValid())
                              return;
                          // The check box column: space on the current cell ticks it, as a click would.
                          for (int column = 0; column < outline->model()->columnCount(); ++column) {
                              const QModelIndex cell = first.siblingAtColumn(column);
                              if (outline->model()->flags(cell) & Qt::ItemIsUserCheckable) {
                                  outline->setFocus();
                                  outline->setCurrentIndex(cell);
                                  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                                  QApplication::sendEvent(outline, &space);
                                  break;
                              }
                          }
                      }});
        steps.append({QStringLiteral("\"Add Checked\""),
                      [] {
                          auto* add = inAddWindow<QPushButton>("addSelectedButton");
                          return add && add->isEnabled() && add->text() == QLatin1String("Add Checked");
                      },
                      [] { click("addSelectedButton"); }});
        if (scene == QLatin1String("progress")) {
            // The details reply is held back by the emulator: the sheet stays up mid-run.
            steps.append({QStringLiteral("the progress sheet"), [] { return dialogNamed("progressView") != nullptr; }, nullptr});
            steps.append({QStringLiteral("the progress sheet drawn"), CBScreenshotAfter(1000),
                          nullptr});
        } else {
            // The run ends; the add window stays up (the preferences do not close it), and the
            // person closes it: the main window then shows the new album.
            auto finished = std::make_shared<bool>(false);
            const int token = CBNotificationCenter::defaultCenter().addObserver(
                QStringLiteral("CBAddScreenFinishedAdding"), nullptr, [finished](const CBNotification&) { *finished = true; });
            steps.append({QStringLiteral("the album added"), [finished] { return *finished; },
                          [token] {
                              CBNotificationCenter::defaultCenter().removeObserver(token);
                              if (QDialog* window = addWindow())
                                  window->close();
                          }});
            steps.append({QStringLiteral("the add window closed"), [] { return !addWindow(); }, nullptr});
            steps.append({QStringLiteral("the main window drawn again"), CBScreenshotAfter(2500), nullptr});
        }
    } else if (scene == QLatin1String("missing-cd")) {
        steps = searchAtOnce(backdropReady, "barcodeTab", "barcodeField", kUnknownCode);
        steps.append({QStringLiteral("the missing-CD panel"), [] { return dialogNamed("barcodeSubmissionPanel") != nullptr; }, nullptr});
    } else if (scene == QLatin1String("artist-title")) {
        steps = searchAtOnce(backdropReady, "artistTitleTab", "titleField", QStringLiteral("Blue Hour"));
        steps.append({QStringLiteral("the results"),
                      [] { return resultRowReading(inAddWindow<QTreeView>("resultOutlineView"), QStringLiteral("Blue Hour")).isValid(); },
                      [] {
                          auto* outline = inAddWindow<QTreeView>("resultOutlineView");
                          CBClickRow(outline, resultRowReading(outline, QStringLiteral("Blue Hour")), false);
                      }});
        steps.append({QStringLiteral("the preview"), [] { return previewDrawn(); }, nullptr});
    }
    CBPlayScreenshotSteps(steps, file, std::move(done));
}
