#pragma once

// A collection in a temporary folder for the file-link tests, with helpers to make files, store
// paths on records and drive the relinking window's scan behind its scripted progress sheet.

#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"
#include "CBFullAlbum.h"
#include "CBTestEventLoop.h"
#include "filelinks/CBFileLink.h"
#include "filelinks/CBUpdateFileLinksController.h"
#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBMusicDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class CBFileLinksFixture : public CBSettingsSession
{
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = true}));
        QString error;
        document = CBReopenEmptyCollectionAs<CBMusicDocument>(folder.filePath(QStringLiteral("Links.musiclib")), &error);
        ASSERT_TRUE(document) << error.toStdString();
        images = document->internalCoverDirectory();
        ASSERT_TRUE(QDir().mkpath(images));
        outside = folder.filePath(QStringLiteral("Outside"));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    void TearDown() override
    {
        controller.reset();
        closeDocuments();
        document.reset();
        endSession();
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    // Writes a small file (with `content`) and answers its path.
    static QString makeFile(const QString& path, const QByteArray& content = "bytes")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }

    CBAlbum* album(const QString& title)
    {
        return CBFullAlbum::build(context(), title).album;
    }

    static void store(CBObject* item, const char* key, const QString& value)
    {
        item->setValueForKey(value, QLatin1String(key));
    }

    static QString stored(CBObject* item, const char* key) { return item->valueForKey(QLatin1String(key)).toString(); }

    // Shows the new records in the main list, as the program does after an edit.
    void refreshRecords() { document->allRootObjectsController()->fetch(); }

    // The window as the document opens it, with its first scan run to the end.
    void openWindow()
    {
        controller = std::make_unique<CBUpdateFileLinksController>();
        controller->setRootDocument(document.get());
        answerSheetUntilIdle();
        controller->loadWindow();
        waitUntilIdle();
    }

    // The progress sheet's scripted answer: stays up until the work in progress has ended it.
    void answerSheetUntilIdle()
    {
        CBUpdateFileLinksController* running = controller.get();
        runner().answerWindow([running](QWidget*) {
            processEventsUntil([running] { return !running->isScanning() && !running->isBusy(); });
            return CBModalResponseClosed;
        });
    }

    void waitUntilIdle()
    {
        processEventsUntil([this] { return !controller->isScanning() && !controller->isBusy(); });
    }

    // "type | title | name | folder" of every link, in list order.
    static QStringList describe(const QList<CBFileLink*>& links)
    {
        QStringList lines;
        for (const CBFileLink* link : links)
            lines << QStringLiteral("%1 | %2 | %3 | %4").arg(link->typeString(), link->itemTitle(), link->currentFileName(),
                                                          link->currentFolder());
        return lines;
    }

    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBUpdateFileLinksController> controller;
    QString images;
    QString outside;
};
