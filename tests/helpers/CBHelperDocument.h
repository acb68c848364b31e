#pragma once

// What the helper programs the kill tests start share: opening the collection they work on.

#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>

// Opens the collection at `path` and lets it finish opening (30 s at most). Null, with the
// reason in `error`, when it cannot be opened.
inline CBDocument* openHelperDocument(const QString& path, QString* error)
{
    CBDocument* document = CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(path), true, error);
    if (!document)
        return nullptr;
    QDeadlineTimer patience(30000);
    while (!document->hasFinishedOpening() && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return document;
}
