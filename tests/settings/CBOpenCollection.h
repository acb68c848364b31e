#pragma once

// A collection package with an empty store at `package`, opened as the program opens one, with
// its main window: the settings windows work on the document of that window.

#include "CBTestEventLoop.h"
#include "model/CBMusicModel.h"
#include "platform/CBPropertyList.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicDocument.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QUrl>
#include <memory>

// The collection package at `package` opened as the program opens one, as a document of class
// `Doc` (a test's own document class, whose window controllers it makes when `makeControllers`),
// with its main window; null with the reason in `error`.
template<class Doc = CBMusicDocument>
std::shared_ptr<Doc> CBOpenExistingCollection(const QString& package, QString* error, bool makeControllers = false)
{
    auto document = std::make_shared<Doc>();
    document->setDocumentStoreURL(QUrl::fromLocalFile(package));
    document->setFileType(document->databaseName());
    if (!document->readFromURL(QUrl::fromLocalFile(package), document->databaseName(), error))
        return nullptr;
    CBDocumentController::sharedDocumentController().addDocument(document);
    if (makeControllers)
        document->makeWindowControllers();
    document->showWindows();
    if (!processEventsUntil([&document] { return document->hasFinishedOpening(); })) {
        *error = QStringLiteral("The collection did not finish opening");
        return nullptr;
    }
    return document;
}

// The open collection, or null with the reason in `error`.
inline std::shared_ptr<CBMusicDocument> CBOpenEmptyCollection(const QString& package, QString* error)
{
    if (!QDir().mkpath(package)) {
        *error = QStringLiteral("No folder %1").arg(package);
        return nullptr;
    }
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), error))
            return nullptr;
        CBManagedObjectContext context(coordinator);
        if (!context.save(error))
            return nullptr;
    }
    if (!CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), QVariantMap{})) {
        *error = QStringLiteral("No preferences file in %1").arg(package);
        return nullptr;
    }
    return CBOpenExistingCollection(package, error);
}

// The empty collection made at `package`, closed, and opened again as a document of class `Doc`
// (a test's own document class) with its window controllers; null with the reason in `error`.
template<class Doc>
std::shared_ptr<Doc> CBReopenEmptyCollectionAs(const QString& package, QString* error)
{
    if (std::shared_ptr<CBMusicDocument> empty = CBOpenEmptyCollection(package, error))
        empty->close();
    else
        return nullptr;
    return CBOpenExistingCollection<Doc>(package, error, true);
}
