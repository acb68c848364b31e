/*
 * Gives each test a private music collection backed by a store in its own temporary folder. SetUp
 * redirects process-wide state to it: an environment variable, the image folder provider, the
 * application delegate and the sync clock. TearDown hands these back, then destroys the contexts.
 * Tests usually fill albums first, then look them up by title or hash, in the main context or in a
 * worker context that shares the coordinator. Canned replies, an identity and the log text supply
 * the rest of a comparison's input and output.
 */
#pragma once

// A music collection in a temporary folder for the comparison's rows: the music delegate installed,
// the fixture albums filled into a fresh context with their covers in the collection's image
// folder, the support folder (and so "connectsynch.log") in the temporary folder, and a fixed
// clock for the difference text's header.

#include "CBFixtureCollection.h"

#include "cloudsync/CBConnectIdentity.h"
#include "cloudsync/CBConnectLog.h"
#include "cloudsync/CBConnectReply.h"
#include "cloudsync/CBConnectRowBuilder.h"
#include "cloudsync/CBConnectSyncItem.h"
#include "cloudsync/CBConnectTransfers.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/MD5.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicModel.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

// Turns a QString into UTF-8 text that gtest can stream into a failure message.
inline std::string connectText(const QString& text)
{
    return text.toStdString();
}

class CBConnectFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Must come before anything asks for the data folder, or the log would land in the real
        // user's folder.
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        QDir().mkpath(images());
        // The path is captured by value, so the provider holds no pointer into the fixture.
        CBImageStorage::setInternalImageFolderProvider([folder = images()] { return folder; });
        m_coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        ASSERT_TRUE(m_coordinator->addPersistentStore(m_dir.filePath(QStringLiteral("Music_data")), &error))
            << connectText(error);
        context = std::make_unique<CBManagedObjectContext>(m_coordinator);
        m_previousDelegate = CBApplication::sharedApplication()->delegate();
        // The delegate is a process-wide singleton setting, so the previous one is remembered for
        // TearDown.
        CBApplication::sharedApplication()->setDelegate(&m_delegate);
        m_delegate.setMainDocumentContext(context.get());
        m_delegate.initXMLParsingMetadata();
        // The instant is given in UTC, so it does not depend on the time zone of the machine
        // running the tests.
        CBConnectSyncItemBase::setClockForTesting(
            [] { return QDateTime(QDate(2026, 12, 16), QTime(1, 2, 3), QTimeZone::utc()); });
    }

    void TearDown() override
    {
        CBConnectSyncItemBase::setClockForTesting({});
        // The delegate was given a raw pointer, so it has to let go of the context before
        // context.reset() destroys it.
        m_delegate.setMainDocumentContext(nullptr);
        CBApplication::sharedApplication()->setDelegate(m_previousDelegate);
        CBImageStorage::setInternalImageFolderProvider({});
        // Worker contexts go before the main one, and both go while the coordinator and the folder
        // still exist.
        workers.clear();
        context.reset();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    QString images() const { return m_dir.filePath(QStringLiteral("Images")); }

    // The five fixture albums, saved, each given the hash "LOCAL-<n>" (n from 1 in table order).
    QList<CBAlbum*> fillAlbums(const QList<CBFixtureAlbum>& rows = CBFixtureCollection::testAlbums())
    {
        // The albums have to be in the context before the title lookups below can find them.
        CBFixtureCollection::fill(context.get(), images(), rows);
        QList<CBAlbum*> albums;
        for (const CBFixtureAlbum& row : rows)
            albums.append(albumTitled(row.title));
        // A title that was not found leaves a null entry, which is skipped but still uses up its
        // number: if row 2 is missing, row 3 still gets "LOCAL-3".
        for (int i = 0; i < albums.size(); ++i)
            if (albums[i])
                albums[i]->setConnectHash(QStringLiteral("LOCAL-%1").arg(i + 1));
        save();
        return albums;
    }

    // Searches the main context unless another is passed. No match gives null; with several albums
    // of the same title the last one fetched wins.
    CBAlbum* albumTitled(const QString& title, CBManagedObjectContext* in = nullptr)
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {title}));
        const QList<CBManagedObject*> found = (in ? in : context.get())->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : dynamic_cast<CBAlbum*>(found.constLast());
    }

    // Works as albumTitled does, but on the hash, so a test can look for an album in a worker's
    // context too.
    CBAlbum* albumWithHash(const QString& hash, CBManagedObjectContext* in = nullptr)
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("ConnectHash == %@"), {hash}));
        const QList<CBManagedObject*> found = (in ? in : context.get())->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : dynamic_cast<CBAlbum*>(found.constLast());
    }

    void save(CBManagedObjectContext* in = nullptr)
    {
        QString error;
        // The assertion returns from this method only: a failed save marks the test as failed, but
        // the caller carries on.
        ASSERT_TRUE((in ? in : context.get())->save(&error)) << connectText(error);
    }

    // A context of its own on the same store, as a transfer worker makes.
    CBManagedObjectContext* worker()
    {
        // The fixture owns the context; the raw pointer returned stays valid until TearDown clears
        // the list.
        workers.push_back(std::make_unique<CBManagedObjectContext>(m_coordinator));
        return workers.back().get();
    }

    // A fetch reply around the items, as the service sends it (decoded).
    static CBConnectReply reply(const QString& items)
    {
        // The items are spliced in as markup without escaping, so they must be well-formed
        // elements. An empty string gives a valid reply with an empty list.
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<stashworks><meta><action>fetchdown</action>"
                                           "<revision>1</revision><updatecount>3</updatecount></meta><response><iserror>0"
                                           "</iserror><code>0</code><message>Found items.</message></response><data>"
                                           "<musicinfo><musiclist>")
                            + items + QStringLiteral("</musiclist></musicinfo></data></stashworks>");
        return CBConnectReply::readDecoded(xml.toUtf8());
    }

    static QString logText()
    {
        // Reads the file afresh on each call; a log that cannot be opened counts as empty text.
        QFile file(CBConnectLog::path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static CBConnectIdentity identity(const QUrl& endpoint = QUrl())
    {
        CBConnectIdentity who;
        who.appName = QStringLiteral("Music");
        who.major = 1;
        who.minor = 0;
        who.build = 0;
        // The ampersand makes a missing XML escape show up in documents built from this identity.
        who.userName = QStringLiteral("ann&co");
        who.passwordDigest = MD5::MD5DigestHex(QByteArrayLiteral("secret"));
        who.endpoint = endpoint;
        return who;
    }

    const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator() const { return m_coordinator; }

    std::unique_ptr<CBManagedObjectContext> context;
    std::vector<std::unique_ptr<CBManagedObjectContext>> workers;

private:
    // Declared before the coordinator, so it is destroyed after it and the folder outlives the
    // open store.
    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
    std::shared_ptr<CBPersistentStoreCoordinator> m_coordinator;
    CBMusicApplicationDelegate m_delegate;
    CBApplicationDelegate* m_previousDelegate = nullptr;
};
