// Converting a collection file of the previous version as a person meets it. The file, ten
// albums, lies in ~/Old Collections (scripts/screenshots puts it there):
// "olddb-offer", the question at launch once such a file lies in the support folder;
// "olddb-offer-yes", its "Yes": the conversion window naming the file found there;
// "olddb-window", the conversion window with the file chosen;
// "olddb-progress", the progress sheet held at "Importing Albums: 4/10";
// "olddb-done", the closing message over the main window.

#include "CBScreenshotSteps.h"
#include "formatwindows/CBImportOldDbController.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>

#include <memory>

namespace {

// The hold applies only while the progress label reads exactly this.
const char* const kOldDbSceneHeldMessage = "Importing Albums: 4/10";

QString oldDbSceneFile()
{
    return QDir::home().filePath(QStringLiteral("Old Collections/Ten Albums.qdb"));
}

// Looks through the visible message boxes for this exact text; the question at launch and the
// closing message are both recognised this way.
bool oldDbSceneMessageShown(const char* text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == QLatin1String(text))
            return true;
    return false;
}

// The window as the menu command opens it, with the file the open panel would have given.
void oldDbSceneOpenWindow()
{
    // made owns the controller and the cast below only borrows it, so the controller is gone when
    // this function returns. Nothing may keep the pointer beyond showModal().
    std::unique_ptr<CBWindowController> made =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBImportOldDbController"));
    auto* controller = dynamic_cast<CBImportOldDbController*>(made.get());
    if (!controller)
        return;
    // The document is set before the window is loaded, and the file path after loading but before
    // showModal(), so the controller has its file by the time the window is shown.
    controller->setRootDocument(CBApplication::sharedApplication()->mainWindowDocument());
    controller->loadWindow();
    controller->centerOnMainWindow();
    controller->setOldDbFilePath(oldDbSceneFile());
    controller->showModal();
}

QList<CBScreenshotStep> oldDbSceneWindow()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("the old collection file"), [] { return QFile::exists(oldDbSceneFile()); }, oldDbSceneOpenWindow},
        {QStringLiteral("the conversion window"), [] { return CBVisibleTopLevel("ImportFromOldDb") != nullptr; }, nullptr},
    };
}

QList<CBScreenshotStep> oldDbOfferSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("an old collection file in the support folder"),
         [] {
             // The condition also prepares the file: it copies the old collection to Music.qdb in
             // the support folder, leaving the source in place. If Music.qdb is there already it
             // counts as done, since QFile::copy() refuses to overwrite and would answer false if
             // the condition were asked again.
             auto* delegate = dynamic_cast<CBMusicApplicationDelegate*>(CBApplication::sharedApplication()->delegate());
             const QString support = delegate ? delegate->supportFolder() : QString();
             if (support.isEmpty() || !QFile::exists(oldDbSceneFile()))
                 return false;
             const QString placed = support + QStringLiteral("/Music.qdb");
             return QFile::exists(placed) || QFile::copy(oldDbSceneFile(), placed);
         },
         [] {
             // The question the first launch after such a file appeared asks.
             CBUserDefaults::standardUserDefaults().removeObjectForKey(kCheckForOldDbDone);
             // The key is removed before this call, so that the launch code does not find the
             // check marked as done.
             if (auto* delegate = dynamic_cast<CBMusicApplicationDelegate*>(CBApplication::sharedApplication()->delegate()))
                 delegate->finishLaunchingMusic();
         }},
        {QStringLiteral("the question"), [] { return oldDbSceneMessageShown("Upgrading From Old Version"); }, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

QList<CBScreenshotStep> oldDbOfferYesSteps()
{
    QList<CBScreenshotStep> steps = oldDbOfferSteps();
    steps.removeLast(); // not drawn yet: answered
    steps.append({QStringLiteral("Yes"), CBScreenshotAfter(300), [] {
                      // Button texts are compared whole, so a label with a shortcut mark such as
                      // "&Yes" would not match. The search takes in every visible message box, not
                      // just the one with the upgrading question.
                      for (QWidget* widget : QApplication::topLevelWidgets())
                          if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                              for (QAbstractButton* button : box->buttons())
                                  if (button->text() == QLatin1String("Yes"))
                                      button->click();
                  }});
    steps.append({QStringLiteral("the conversion window"), [] { return CBVisibleTopLevel("ImportFromOldDb") != nullptr; }, nullptr});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

QList<CBScreenshotStep> oldDbWindowSteps()
{
    QList<CBScreenshotStep> steps = oldDbSceneWindow();
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

QLabel* oldDbSceneMessage()
{
    // The result is null until the sheet is visible, which both the hold and the waiting step
    // treat as not there yet.
    QWidget* sheet = CBVisibleTopLevel("progressWindow");
    return sheet ? sheet->findChild<QLabel*>(QStringLiteral("progressMessage")) : nullptr;
}

// The common start of the progress and closing-message scenes: the window opens with the file set,
// then Import is clicked after a short pause.
QList<CBScreenshotStep> oldDbStartedSteps()
{
    QList<CBScreenshotStep> steps = oldDbSceneWindow();
    steps.append({QStringLiteral("Import"), CBScreenshotAfter(300), [] {
                      if (QWidget* window = CBVisibleTopLevel("ImportFromOldDb"))
                          if (auto* import = window->findChild<QAbstractButton*>(QStringLiteral("importButton")))
                              import->click();
                  }});
    return steps;
}

QList<CBScreenshotStep> oldDbProgressSteps()
{
    // The run waits at the fourth album long enough for the picture, then goes on.
    auto until = std::make_shared<QDeadlineTimer>(QDeadlineTimer::Forever);
    // Set while the scene's steps are being put together, so it is in place before Import is
    // clicked. True means wait; a missing label or another count means go on.
    CBImportOldDbController::setHoldForTesting([until] {
        QLabel* message = oldDbSceneMessage();
        if (!message || message->text() != QLatin1String(kOldDbSceneHeldMessage))
            return false;
        // The clock starts at the first call that sees "4/10", not when the scene is built. If
        // that call comes at second 20, the answers are true until second 26 and false from then
        // on, which lets the import go on.
        if (until->isForever())
            until->setRemainingTime(6000);
        return !until->hasExpired();
    });
    QList<CBScreenshotStep> steps = oldDbStartedSteps();
    steps.append({QStringLiteral("the progress sheet at the fourth album"),
                  [] {
                      // The text that holds the run is also what lets this step pass, so the
                      // picture falls within the hold.
                      QLabel* message = oldDbSceneMessage();
                      return message && message->isVisible() && message->text() == QLatin1String(kOldDbSceneHeldMessage);
                  },
                  nullptr});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

QList<CBScreenshotStep> oldDbDoneSteps()
{
    QList<CBScreenshotStep> steps = oldDbStartedSteps();
    steps.append({QStringLiteral("the closing message"), [] { return oldDbSceneMessageShown("Items Imported"); }, nullptr});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE("olddb-offer", oldDbOfferSteps)
CB_SCREENSHOT_SCENE("olddb-offer-yes", oldDbOfferYesSteps)
CB_SCREENSHOT_SCENE("olddb-window", oldDbWindowSteps)
CB_SCREENSHOT_SCENE("olddb-progress", oldDbProgressSteps)
CB_SCREENSHOT_SCENE("olddb-done", oldDbDoneSteps)
