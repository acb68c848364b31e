/*
 * Gives each test a store file, an image folder and preferences of its own. SetUp opens the main
 * context, make puts objects into it, save writes them out, and open gives further contexts on the
 * same file for reading them back. The image folder provider and the preferences belong to the
 * whole process, so TearDown has to reset both.
 */
#pragma once

// A music store in a temporary folder with its own image folder and preferences, for the tests of
// pick-list values and persons.

#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "model/CBMusicModel.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CBPickListTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Keep the user's real preferences out of the way when this suite is first to use them.
        static QTemporaryDir folder;
        // The folder is static, so it outlives every test that uses these preferences.
        CBUserDefaults::setStandardFilePath(folder.filePath(QStringLiteral("preferences.plist")));
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        storePath = dir.filePath(QStringLiteral("Music_data"));
        images = dir.filePath(QStringLiteral("Images"));
        // The lambda holds its own copy of the path and does not refer to the fixture.
        CBImageStorage::setInternalImageFolderProvider([folder = images] { return folder; });
        context = open();
        setArticles({QStringLiteral("the"), QStringLiteral("a")});
    }

    void TearDown() override
    {
        // The context goes first, while the temporary folder with its store file still exists.
        context.reset();
        CBImageStorage::setInternalImageFolderProvider({});
        // A test that sets a further preference must add its key here, or the value carries over
        // into the next test.
        for (const char* key : {"kPreferencesTitleSort", "kPreferencesSaveImageIn", "kPreferencesSaveImageFolder",
                                "kPreferencesShowLastFirstName", "kPreferencesSortOnPersonDisplayName"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
    }

    std::unique_ptr<CBManagedObjectContext> open()
    {
        // Each call builds a new coordinator, so contexts share only the file.
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        // A failure here is recorded without stopping, and a context is still returned.
        EXPECT_TRUE(coordinator->addPersistentStore(storePath, &error)) << error.toStdString();
        return std::make_unique<CBManagedObjectContext>(coordinator);
    }

    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }

    static void setArticles(const QStringList& articles)
    {
        defaults().setObject(QVariant(articles), QStringLiteral("kPreferencesTitleSort"));
    }

    // A new numbered object of the entity with that display name.
    template<typename T>
    T* make(const char* entity, const QString& displayName = QString())
    {
        auto* object = dynamic_cast<T*>(
            CBItem::newObjectWithEntityName(QString::fromLatin1(entity), displayName, context.get()));
        // If T does not match the entity's class the cast gives null, which is reported and then
        // returned to the caller.
        EXPECT_NE(object, nullptr) << entity;
        return object;
    }

    bool save()
    {
        QString error;
        const bool ok = context->save(&error);
        EXPECT_TRUE(ok) << error.toStdString();
        // The result lets a caller stop with ASSERT_TRUE(save()).
        return ok;
    }

    // Writes a small file and answers its path.
    static QString writeFile(const QString& path, const QByteArray& bytes = QByteArrayLiteral("picture"))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString storePath;
    QString images;
    // Declared after dir, so it is destroyed before the folder is removed.
    std::unique_ptr<CBManagedObjectContext> context;
};
