#pragma once

// A collection of five albums made in code, opened through the document controller with its main
// window (offscreen), the music delegate installed, the program's defaults registered and the
// modal runner scripted.
//
// The albums: CBFixtureCollection::testAlbums().

#include "CBFixtureCollection.h"
#include "CBMainWindowSteps.h"
#include "foundation/CBItem.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "platform/CBTreeController.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicModel.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBEditScreens.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Edit screens of the test's own, counting the edits the window asks for instead of opening the sheet.
class CBEditCounter : public CBEditScreens
{
public:
    int edits = 0;
    void editSelectedRootItems(CBDocument*, CBObject*) override { ++edits; }
    void editSelectedTrack(CBDocument*, CBObject*) override { ++edits; }
};

class CBMainWindowFixture : public ::testing::Test
{
protected:
    static QList<CBFixtureAlbum> seedAlbums() { return CBFixtureCollection::testAlbums(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        CBEditScreens::install(&editScreens);
        CBModalRunner::shared().setScripted(true);
        defaults().registerDefaultsFromFile(QStringLiteral(":/resources/Defaults.plist"));
        defaults().setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));
        CBLayoutWindowController::resetLayoutDictForTesting();
    }

    void TearDown() override
    {
        for (CBDocument* document : CBDocumentController::sharedDocumentController().documents())
            document->close();
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString()) << CBModalRunner::shared().scriptProblems().toStdString();
        CBModalRunner::shared().setScripted(false);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
        CBEditScreens::install(nullptr);
        CBLayoutWindowController::resetLayoutDictForTesting();
    }

    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }

    // Writes the package of the table above; answers its path.
    QString makeCollection(const QString& name = QStringLiteral("MyCollection.qdbx"), const QList<CBFixtureAlbum>& albums = seedAlbums())
    {
        const QString package = folder.filePath(name);
        const QString error = CBFixtureCollection::write(package, albums);
        EXPECT_EQ(error, QString()) << error.toStdString();
        return package;
    }

    // Opened through the document controller with display, until the open has finished and the
    // window's follow-up steps have run.
    CBDocument* open(const QString& package)
    {
        QString error;
        CBDocument* document =
            CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
        EXPECT_TRUE(document) << error.toStdString();
        if (document)
            processEventsUntil([document] { return document->hasFinishedOpening(); });
        runFollowUpSteps();
        return document;
    }


    static CBLayoutWindowControllerMusic* windowOf(CBDocument* document)
    {
        return document ? dynamic_cast<CBLayoutWindowControllerMusic*>(document->layoutController()) : nullptr;
    }

    static QList<CBObject*> albumsByTitle(CBDocument* document)
    {
        QList<CBObject*> albums;
        for (CBCollectible* collectible : document->allRootObjects())
            albums.append(collectible);
        std::sort(albums.begin(), albums.end(), [](CBObject* a, CBObject* b) {
            return a->valueForKey(QStringLiteral("Title")).toString() < b->valueForKey(QStringLiteral("Title")).toString();
        });
        return albums;
    }

    // A two-panel list holding the genre folders under the collection node (`root` keeps them);
    // answers the folder titled `genre`.
    static CBFolder* listGenreFolders(CBLayoutWindowController* window, std::unique_ptr<CBFolder>& root, const QString& genre)
    {
        root = window->getOrderedFolder(QStringList{QStringLiteral("Genre")}, true, false);
        if (!root)
            return nullptr;
        window->itemsTreeController()->setContent({root.get()});
        for (CBFolder* folder : root->childFolders().value_or(QList<CBFolder*>()))
            if (folder->folderDisplayName() == genre)
                return folder;
        return nullptr;
    }

    QTemporaryDir folder;
    CBMusicApplicationDelegate delegate;
    CBEditCounter editScreens;
    CBApplicationDelegate* previousDelegate = nullptr;
};
