#pragma once

// Collection packages made in code in a temporary folder, the music delegate installed, the modal
// runner scripted, and every document closed when a test ends.

#include "CBFixtureCollection.h"
#include "CBTestEventLoop.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "model/CBMusicModel.h"
#include "platform/CBModalRunner.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMenuItem.h"
#include "shell/CBMusicDocument.h"
#include "shell/CBPackageLock.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <optional>

inline std::string str(const QString& text)
{
    return text.toStdString();
}

class CBDocumentFixture : public ::testing::Test
{
protected:
    // What a package holds besides its store.
    struct PackageContents
    {
        QStringList albumTitles{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")};
        // No preferences file when empty.
        std::optional<QVariantMap> preferences = QVariantMap{{QStringLiteral("kPreferencesAutoIncrementIndexNumber"), true},
                                                             {QStringLiteral("kCheckForOldSearchStrings"), true}};
        // Written as the preferences file's bytes instead, when set.
        QByteArray rawPreferences;
        bool withStore = true;
        bool withImages = true;
        // Written beside the store: file name → bytes ("Folder/name" makes the folder).
        QMap<QString, QByteArray> otherItems{{QStringLiteral("notes.txt"), "kept as it is"}};
    };

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        CBModalRunner::shared().setScripted(true);
        CBUserDefaults::standardUserDefaults().setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));
    }

    void TearDown() override
    {
        if (added)
            controller().removeDocument(added.get());
        for (CBDocument* document : controller().documents())
            document->close();
        CBDocument::setSaveStepHookForTesting({});
        CBDocument::setURLOpener({});
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString()) << str(CBModalRunner::shared().scriptProblems());
        CBModalRunner::shared().setScripted(false);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    static CBDocumentController& controller() { return CBDocumentController::sharedDocumentController(); }
    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }

    QString path(const QString& name) const { return folder.filePath(name); }

    // A package in the temporary folder, written with the program's model.
    QString makePackage(const QString& name) { return makePackage(name, PackageContents()); }
    QString makePackage(const QString& name, const PackageContents& contents)
    {
        const QString package = path(name);
        EXPECT_TRUE(QDir().mkpath(package));
        if (contents.withStore) {
            auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
            QString error;
            EXPECT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error)) << str(error);
            CBManagedObjectContext context(coordinator);
            CBFixtureCollection::fill(&context, package + QStringLiteral("/Images"), CBFixtureCollection::titled(contents.albumTitles));
            EXPECT_TRUE(context.save(&error)) << str(error);
        }
        if (contents.withImages)
            writeFile(package + QStringLiteral("/Images/cover.jpg"), "not really a picture");
        if (!contents.rawPreferences.isEmpty())
            writeFile(package + QStringLiteral("/preferences.plist"), contents.rawPreferences);
        else if (contents.preferences)
            EXPECT_TRUE(CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), *contents.preferences));
        for (auto it = contents.otherItems.constBegin(); it != contents.otherItems.constEnd(); ++it)
            writeFile(package + QLatin1Char('/') + it.key(), it.value());
        return package;
    }

    static void writeFile(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << str(file);
        out.write(bytes);
    }

    static QByteArray readBytes(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Every file of a folder (relative path → digest), leaving out SQLite's journal files, which
    // come and go with the connections, and the lock of an open package, which comes and goes
    // with the documents.
    static QMap<QString, QByteArray> snapshot(const QString& root)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.endsWith(QStringLiteral("-wal")) || file.endsWith(QStringLiteral("-shm"))
                || CBPackageLock::isLockFileName(it.fileName()))
                continue;
            files.insert(QDir(root).relativeFilePath(file),
                         QCryptographicHash::hash(readBytes(file), QCryptographicHash::Sha256));
        }
        return files;
    }

    static QVariantMap preferencesOnDisk(const QString& package)
    {
        const std::optional<QVariant> read = CBPropertyList::readFile(package + QStringLiteral("/preferences.plist"));
        return read ? read->toMap() : QVariantMap();
    }

    // The album titles of a package's store, read with a coordinator of their own.
    static QStringList storedTitles(const QString& package)
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        CBPersistentStoreCoordinator::Options options;
        options.readOnly = true;
        QString error;
        if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), options, &error)) {
            ADD_FAILURE() << str(error);
            return {};
        }
        CBManagedObjectContext context(coordinator);
        QStringList titles;
        for (CBManagedObject* album : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            titles.append(album->valueForKey(QStringLiteral("Title")).toString());
        titles.sort();
        return titles;
    }

    // Opened through the document controller, with its windows, until the open has finished.
    CBDocument* open(const QString& package)
    {
        QString error;
        CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
        EXPECT_TRUE(document) << str(error);
        if (document)
            processEventsUntil([document] { return document->hasFinishedOpening(); });
        return document;
    }

    // A document of the given class read from the package and added to the controller; shown
    // (waking, window loaded, pre-load step) only when asked.
    template<class Document>
    std::shared_ptr<Document> openAs(const QString& package, bool show)
    {
        auto document = std::make_shared<Document>();
        document->setDocumentStoreURL(QUrl::fromLocalFile(package));
        document->setFileType(document->databaseName());
        QString error;
        EXPECT_TRUE(document->readFromURL(QUrl::fromLocalFile(package), document->databaseName(), &error)) << str(error);
        controller().addDocument(document);
        if (show)
            document->showWindows();
        return document;
    }

    static CBAlbum* albumTitled(CBDocument* document, const QString& title)
    {
        for (CBCollectible* collectible : document->allRootObjects())
            if (collectible->Title() == title)
                return dynamic_cast<CBAlbum*>(collectible);
        return nullptr;
    }

    // A document of that class, the open collection, with its main window made.
    template<class T>
    T* install()
    {
        auto document = std::make_shared<T>();
        document->makeWindowControllers();
        controller().addDocument(document);
        added = document;
        return document.get();
    }

    // Whether the application delegate enables the menu command.
    bool enabled(const char* action)
    {
        CBMenuItem item{QString::fromLatin1(action)};
        return delegate.validateMenuItem(item);
    }

    QTemporaryDir folder;
    std::shared_ptr<CBDocument> added;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
};
