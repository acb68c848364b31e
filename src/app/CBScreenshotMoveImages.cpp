// Moving images as a person meets it, from the document's "Move Images" command with the setting
// on the collection's own folder and five album covers lying in a folder of their own:
// "move-images-progress", the progress sheet held at "Moving Images: 2/5"; "move-images-done",
// the closing message once all five have moved.

#include "CBScreenshotSteps.h"
#include "filelinks/CBMoveFilesController.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSetterSelector.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

namespace {

// The hold and the step that waits for the picture both compare against this text, so it must
// match the progress label to the letter.
const char* const kMoveImagesSceneHeldMessage = "Moving Images: 2/5";

CBDocument* moveImagesSceneDocument()
{
    const QList<CBDocument*> documents = CBDocumentController::sharedDocumentController().documents();
    return documents.isEmpty() ? nullptr : documents.first();
}

// Five covers copied out to ~/Album Art and recorded there, as a person who kept them outside
// before switching the setting to the collection's folder.
bool moveImagesSceneCoversOutside()
{
    CBDocument* document = moveImagesSceneDocument();
    CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr;
    if (!context)
        return false;
    const QString outside = QDir::home().filePath(QStringLiteral("Album Art"));
    if (!QDir().mkpath(outside))
        return false;
    int moved = 0;
    // The fetch covers the albums without a limit, but after five moves the rest are passed over.
    // An album with no recorded cover, or whose file is gone, is skipped without counting.
    for (CBManagedObject* album : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
        const QString recorded = album->valueForKey(QStringLiteral("FrontCover")).toString();
        const QString path = CBImageStorage::processedPath(recorded);
        if (moved == 5 || path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        const QString target = outside + QLatin1Char('/') + QFileInfo(path).fileName();
        // Copy, removal and record run in this order, each only if the one before succeeded, so a
        // failed copy leaves the original and its record alone. QFile::copy() does not overwrite:
        // a file of that name already in the folder ends the run with false.
        if (!QFile::copy(path, target) || !QFile::remove(path) || !CBSendSetter(album, QStringLiteral("setFrontCover:"), target))
            return false;
        ++moved;
    }
    CBUserDefaults::standardUserDefaults().setObject(1, kPreferencesSaveImageIn);
    // Nothing is saved unless five covers moved: with three, moved == 5 is false and save() is not
    // reached.
    return moved == 5 && context->save();
}

QList<CBScreenshotStep> moveImagesSceneOpening()
{
    // The first step does its work in the condition: the covers are moved out when it is asked,
    // and the command is meant to run once it has answered true.
    return QList<CBScreenshotStep>{
        {QStringLiteral("five covers outside the collection"), moveImagesSceneCoversOutside,
         [] {
             if (CBDocument* document = moveImagesSceneDocument())
                 document->performSelector(QStringLiteral("moveImages:"), {QVariant()});
         }},
        {QStringLiteral("the Move Images window"), [] { return CBVisibleTopLevel("MoveImages") != nullptr; },
         [] {
             if (QWidget* window = CBVisibleTopLevel("MoveImages"))
                 if (auto* start = window->findChild<QAbstractButton*>(QStringLiteral("startButton")))
                     start->click();
         }},
    };
}

QLabel* moveImagesSceneMessage()
{
    QWidget* window = CBVisibleTopLevel("MoveImages");
    return window ? window->findChild<QLabel*>(QStringLiteral("progressMessage")) : nullptr;
}

QList<CBScreenshotStep> moveImagesProgressSteps()
{
    // The run waits at the second file long enough for the picture, then goes on.
    auto until = std::make_shared<QDeadlineTimer>(QDeadlineTimer::Forever);
    // The callback answers true for as long as the run is to wait; any other message lets it pass.
    // The deadline starts as Forever, which here means not yet started, and the pointer is shared
    // so that copies of the callback see the same deadline.
    CBMoveFilesController::setHoldForTesting([until] {
        QLabel* message = moveImagesSceneMessage();
        if (!message || message->text() != QLatin1String(kMoveImagesSceneHeldMessage))
            return false;
        // The first call with the awaited text sets the clock to six seconds. Later calls leave it
        // running, and once it has expired the answer stays false, so the run is not held a second
        // time.
        if (until->isForever())
            until->setRemainingTime(6000);
        return !until->hasExpired();
    });
    QList<CBScreenshotStep> steps = moveImagesSceneOpening();
    steps.append({QStringLiteral("the progress sheet at the second image"),
                  [] {
                      QLabel* message = moveImagesSceneMessage();
                      return message && message->isVisible() && message->text() == QLatin1String(kMoveImagesSceneHeldMessage);
                  },
                  nullptr});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

bool moveImagesSceneDoneShown()
{
    // qobject_cast gives null for widgets that are not message boxes, and a hidden box does not
    // count.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            if (box->text() == QLatin1String("Images Moved"))
                return true;
    return false;
}

QList<CBScreenshotStep> moveImagesDoneSteps()
{
    // This scene sets no hold of its own; it only waits for the closing message.
    QList<CBScreenshotStep> steps = moveImagesSceneOpening();
    steps.append({QStringLiteral("the closing message"), moveImagesSceneDoneShown, nullptr});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE("move-images-progress", moveImagesProgressSteps)
CB_SCREENSHOT_SCENE("move-images-done", moveImagesDoneSteps)
