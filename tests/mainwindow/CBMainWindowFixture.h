#pragma once

// A collection of five albums made in code, opened through the document controller with its main
// window (offscreen), the music delegate installed, the program's defaults registered and the
// modal runner scripted.
//
//   album                 artist        genre       format   year  rating  other
//   Abbey Road            The Beatles   Rock        CD       1969  9       cover
//   Kind of Blue          Miles Davis   Jazz        Vinyl    1959  10      cover, linked
//   Goldberg Variations   Glenn Gould   Classical   CD       1955  7       cover, lent (overdue)
//   Homework              Daft Punk     Electronic  MP3      1997  6       cover
//   Untitled Demo         -             -           Cassette 2001  0       no cover

#include "CBTestEventLoop.h"
#include "foundation/CBItem.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicModel.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The music document, counting the edits the window asks of it (the edit screen comes later).
class CBEditCountingDocument : public CBMusicDocument
{
    CB_OBJECT(CBEditCountingDocument)

public:
    int edits = 0;
    void editSelectedRootItems() { ++edits; }
};

class CBEditCountingDelegate : public CBMusicApplicationDelegate
{
public:
    std::shared_ptr<CBDocument> createDocument(CBObject*) override { return std::make_shared<CBEditCountingDocument>(); }
};

struct CBSeedAlbum
{
    const char* title;
    const char* artist;
    const char* genre;
    const char* format;
    const char* year;
    int rating;
    QColor cover;
    bool linked = false;
    bool lent = false;
};

class CBMainWindowFixture : public ::testing::Test
{
protected:
    static QList<CBSeedAlbum> seedAlbums()
    {
        return {
            {"Abbey Road", "The Beatles", "Rock", "CD", "1969", 9, QColor(0x2d, 0x6a, 0x4f)},
            {"Kind of Blue", "Miles Davis", "Jazz", "Vinyl", "1959", 10, QColor(0x1d, 0x3d, 0x8f), true},
            {"Goldberg Variations", "Glenn Gould", "Classical", "CD", "1955", 7, QColor(0x8f, 0x2d, 0x2d), false, true},
            {"Homework", "Daft Punk", "Electronic", "MP3", "1997", 6, QColor(0x6a, 0x3d, 0x8f)},
            {"Untitled Demo", "", "", "Cassette", "2001", 0, QColor()},
        };
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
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
        CBLayoutWindowController::resetLayoutDictForTesting();
    }

    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }

    // Writes the package of the table above; answers its path.
    QString makeCollection(const QString& name = QStringLiteral("MyCollection.qdbx"), const QList<CBSeedAlbum>& albums = seedAlbums())
    {
        const QString package = folder.filePath(name);
        EXPECT_TRUE(QDir().mkpath(package + QStringLiteral("/Images")));
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        EXPECT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error)) << error.toStdString();
        CBManagedObjectContext context(coordinator);
        seed(&context, package + QStringLiteral("/Images"), albums);
        EXPECT_TRUE(context.save(&error)) << error.toStdString();
        return package;
    }

    // Fills a context with the albums; covers are drawn into `coverFolder`.
    static void seed(CBManagedObjectContext* context, const QString& coverFolder, const QList<CBSeedAlbum>& albums)
    {
        const auto lookup = [context](const char* entity, const char* name) {
            bool added = false;
            return CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), QString::fromUtf8(name),
                                                context, &added);
        };
        for (const CBSeedAlbum& seed : albums) {
            auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
            album->setTitle(QString::fromUtf8(seed.title));
            album->setReleaseYear(QString::fromLatin1(seed.year));
            album->setMyRating(seed.rating);
            album->setCollectionStatus(2);
            if (*seed.genre)
                album->addObject(QStringLiteral("Genres"), lookup("Genre", seed.genre));
            if (*seed.format)
                album->setValueForKey(CBVariant(lookup("Format", seed.format)), QStringLiteral("Format"));
            if (*seed.artist) {
                CBManagedObject* person = lookup("ArtistPerson", seed.artist);
                if (auto* named = dynamic_cast<CBPerson*>(person)) {
                    named->generateFieldsFromDisplayName();
                    named->updateSortName();
                }
                CBManagedObject* role = CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context);
                role->setValueForKey(CBVariant(person), QStringLiteral("ArtistPerson"));
                role->setValueForKey(1, QStringLiteral("Rank"));
                album->addObject(QStringLiteral("Artists"), role);
            }
            auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context));
            disc->setRank(1);
            album->addDiscsObject(disc);
            if (seed.linked) {
                album->setTAVID(QStringLiteral("1234"));
                disc->setTAVDiscID(QStringLiteral("5678"));
            }
            if (seed.cover.isValid()) {
                const QString file = QStringLiteral("%1_f.jpg").arg(QString::fromUtf8(seed.title).toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
                drawCover(seed, coverFolder + QLatin1Char('/') + file);
                album->setFrontCover(file);
            }
            if (seed.lent) {
                auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context));
                loan->setLoanDate(QDateTime::currentDateTime().addDays(-40));
                loan->setDueDate(QDateTime::currentDateTime().addDays(-10));
                loan->setValueForKey(CBVariant(lookup("Loaner", "Ann Berg")), QStringLiteral("Loaner"));
                loan->setValueForKey(CBVariant(album), QStringLiteral("CollectibleLast"));
            }
            album->updateSearchField();
        }
    }

    static void drawCover(const CBSeedAlbum& seed, const QString& path)
    {
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(seed.cover);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(seed.cover.lighter(150));
        painter.drawEllipse(QPointF(150, 150), 110, 110);
        painter.setBrush(seed.cover.darker(160));
        painter.drawEllipse(QPointF(150, 150), 30, 30);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(26);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(10, 230, 280, 60), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(seed.title));
        painter.end();
        image.save(path, "JPG");
    }

    // Opened through the document controller with display, until the open has finished.
    CBDocument* open(const QString& package)
    {
        QString error;
        CBDocument* document =
            CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
        EXPECT_TRUE(document) << error.toStdString();
        if (document)
            processEventsUntil([document] { return document->hasFinishedOpening(); });
        settle();
        return document;
    }

    // The event loop runs the window's delayed steps.
    static void settle(int milliseconds = 80)
    {
        QDeadlineTimer until(milliseconds);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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

    QTemporaryDir folder;
    CBEditCountingDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
};
