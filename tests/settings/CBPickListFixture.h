#pragma once

// An open music collection made in code for the pick-list manager's tests:
//   "Blue Hour" and "Dawn Chorus" (CBFullAlbum: artist Ann Berg on the albums, Tom Reed on a track,
//     credits, genres Jazz and Soul on the albums, user fields Shelf (pick list) and Mood
//     (check list)), both owned by "Me";
//   genre Rock on the first album's first disc, its "Intro" track and a sub-track; genre Unused
//     on nothing; studio Abbey on the first album, its first disc and "Dawn";
//   composer Bach (a composer role on the first album) with compositions Air (key D minor) and
//     Fugue (key C major), Air linked from "Intro"; composer Handel with composition Largo;
//   musician Mia Keys (instrument Piano) playing Piano on the first album; Jon Hall (Keyboard)
//     playing Keyboard on "Dawn";
//   box set "First Box" (store Shop A, condition Mint) holding the first album.
// Everything is saved; `before` is the dump of the saved store. Timers run on a manual clock.

#include "CBManualClock.h"
#include "CBFullAlbum.h"
#include "CBFreshUserDefaults.h"
#include "CBStoreDump.h"
#include "CBOpenCollection.h"
#include "CBSettingsSession.h"
#include "CBTestEventLoop.h"
#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "model/CBMusicModel.h"
#include "platform/CBModalRunner.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "edit/CBProxyLookupListItem.h"
#include "settings/CBLookupItemListChild.h"
#include "settings/CBLookupItemPanel.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "shell/CBOneShotTimer.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

// Public: the tables of cases reach the collection through the fixture.
class CBPickListFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        freshDefaults.begin();
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        runner().setScripted(true);
        defaults().setObject(false, QStringLiteral("kPreferencesAutomaticallyBackup"));

        // A case table sets the fixture up again per case: each time a collection of its own.
        package = folder.filePath(QStringLiteral("Lists%1.musiclib").arg(++collections));
        QString error;
        document = CBOpenEmptyCollection(package, &error);
        ASSERT_TRUE(document) << error.toStdString();
        build();
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = CBStoreDump::dump(context());
    }

    void TearDown() override
    {
        manager.reset();
        // A manager the document runs is let go a turn later, with timers of this test's clock.
        if (document)
            EXPECT_TRUE(processEventsUntil([this] { return document->newListWindow() == nullptr; }));
        for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
            open->close();
        EXPECT_EQ(runner().scriptProblems(), QString()) << runner().scriptProblems().toStdString();
        runner().setScripted(false);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
        freshDefaults.end();
    }

    static CBModalRunner& runner() { return CBModalRunner::shared(); }
    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }
    CBManagedObjectContext* context() const { return document->managedObjectContext(); }
    CBUndoManager* undo() const { return document->undoManager(); }
    QString storePath() const { return package + QStringLiteral("/Music_data"); }
    QString now() const { return CBStoreDump::dump(context()); }
    QString onDisk() const { return CBStoreDump::dumpStoreFile(storePath()); }

    // The pick-list value of that name, made when missing.
    CBManagedObject* value(const char* entity, const QString& name)
    {
        return CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), name, context());
    }
    // A role row of `person` on `owner`.
    CBManagedObject* role(const char* entity, const char* personEntity, const QString& person, CBManagedObject* owner,
                          const char* ownerSet)
    {
        CBManagedObject* made = CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context());
        made->setValueForKey(CBVariant(value(personEntity, person)), QString::fromLatin1(personEntity));
        owner->addObject(QString::fromLatin1(ownerSet), made);
        return made;
    }
    QList<CBManagedObject*> all(const char* entity)
    {
        return context()->executeFetchRequest(CBFetchRequest(QString::fromLatin1(entity)));
    }
    static qint64 idOf(CBManagedObject* object) { return dynamic_cast<CBItem*>(object)->UniqueID(); }
    // "Album#3": how the dump names an object.
    static QString nameOf(CBManagedObject* object)
    {
        return QStringLiteral("%1#%2").arg(object->entityName()).arg(idOf(object));
    }

    void build()
    {
        first = CBFullAlbum::build(context(), QStringLiteral("Blue Hour"));
        second = CBFullAlbum::build(context(), QStringLiteral("Dawn Chorus"));
        for (CBAlbum* album : {first.album, second.album})
            album->setValueForKey(CBVariant(value("Owner", QStringLiteral("Me"))), QStringLiteral("Owner"));
        value("Owner", QStringLiteral("You"));
        CBManagedObject* rock = value("Genre", QStringLiteral("Rock"));
        first.discs[0]->addObject(QStringLiteral("Genres"), rock);
        first.intro->addObject(QStringLiteral("Genres"), rock);
        first.intro->objectsForKey(QStringLiteral("SubTracks")).first()->addObject(QStringLiteral("Genres"), rock);
        value("Genre", QStringLiteral("Unused"));
        CBManagedObject* abbey = value("Studio", QStringLiteral("Abbey"));
        for (CBManagedObject* level : QList<CBManagedObject*>{first.album, first.discs[0], second.dawn})
            level->addObject(QStringLiteral("Studios"), abbey);

        CBManagedObject* bach = value("ComposerPerson", QStringLiteral("Bach"));
        role("Composer", "ComposerPerson", QStringLiteral("Bach"), first.album, "Composers");
        air = composition(QStringLiteral("Air"), bach, QStringLiteral("D minor"));
        composition(QStringLiteral("Fugue"), bach, QStringLiteral("C major"));
        composition(QStringLiteral("Largo"), value("ComposerPerson", QStringLiteral("Handel")), QString());
        CBManagedObject* link = CBItem::newObjectWithEntityName(QStringLiteral("CompositionCollectible"), context());
        link->setValueForKey(CBVariant(air), QStringLiteral("Composition"));
        first.intro->addObject(QStringLiteral("Compositions"), link);

        CBManagedObject* piano = value("Instrument", QStringLiteral("Piano"));
        CBManagedObject* keyboard = value("Instrument", QStringLiteral("Keyboard"));
        value("MusicianPerson", QStringLiteral("Mia Keys"))->setValueForKey(CBVariant(piano), QStringLiteral("Instrument"));
        value("MusicianPerson", QStringLiteral("Jon Hall"))->setValueForKey(CBVariant(keyboard), QStringLiteral("Instrument"));
        role("Musician", "MusicianPerson", QStringLiteral("Mia Keys"), first.album, "Musicians")
            ->setValueForKey(CBVariant(piano), QStringLiteral("Instrument"));
        role("Musician", "MusicianPerson", QStringLiteral("Jon Hall"), second.dawn, "Musicians")
            ->setValueForKey(CBVariant(keyboard), QStringLiteral("Instrument"));

        box = value("Boxset", QStringLiteral("First Box"));
        box->setValueForKey(CBVariant(value("Store", QStringLiteral("Shop A"))), QStringLiteral("Store"));
        box->setValueForKey(CBVariant(value("Condition", QStringLiteral("Mint"))), QStringLiteral("Condition"));
        box->addObject(QStringLiteral("Albums"), first.album);
        // The search texts as they are once everything is in place.
        for (CBAlbum* album : {first.album, second.album})
            album->updateSearchField();
    }

    CBManagedObject* composition(const QString& title, CBManagedObject* composer, const QString& key)
    {
        CBManagedObject* made = value("Composition", title);
        made->setValueForKey(CBVariant(composer), QStringLiteral("Composer"));
        if (!key.isEmpty())
            made->setValueForKey(CBVariant(value("Key", key)), QStringLiteral("Key"));
        return made;
    }

    // The manager on `list`, its window loaded.
    CBLookupItemListChild* open(const QString& list)
    {
        manager.reset();
        defaults().setObject(list, QStringLiteral("kPreferencesLastOpenedEditLookup"));
        manager = std::make_unique<CBLookupItemListChild>();
        manager->setRootDocument(document.get());
        manager->loadWindow();
        return manager.get();
    }
    CBProxyLookupListItem* row(const QString& name) const
    {
        for (CBProxyLookupListItem* each : manager->arrangedRows()) {
            if (each->item()->valueForKey(QStringLiteral("DisplayName")).toString() == name)
                return each;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return nullptr;
    }
    QStringList shownNames() const
    {
        QStringList names;
        for (CBProxyLookupListItem* each : manager->arrangedRows())
            names.append(each->item()->valueForKey(QStringLiteral("DisplayName")).toString());
        names.sort();
        return names;
    }
    void select(const QStringList& names)
    {
        QList<CBProxyLookupListItem*> rows;
        for (const QString& name : names)
            rows.append(row(name));
        manager->selectRows(rows);
    }
    // The next panel sheet: `work` fills it and presses a button.
    void answerPanel(std::function<void(CBLookupItemPanel*)> work)
    {
        runner().answerWindow([work](QWidget* window) {
            work(static_cast<CBLookupItemPanel*>(window));
            return CBModalResponseClosed;
        });
    }
    static void type(CBLookupItemPanel* panel, const QString& key, const QString& text)
    {
        QLineEdit* field = panel->fieldForKey(key);
        ASSERT_NE(field, nullptr) << key.toStdString();
        field->setText(text);
    }
    // What the alerts asked since scripted mode began.
    QStringList alerts() const
    {
        QStringList texts;
        for (const CBModalWait& wait : runner().waits()) {
            if (wait.kind == CBModalWaitKind::Alert)
                texts.append(wait.title);
        }
        return texts;
    }
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const CBModalWait& wait : runner().waits()) {
            if (wait.kind == CBModalWaitKind::Alert)
                texts.append(wait.text);
        }
        return texts;
    }

    CBFreshUserDefaults freshDefaults;
    CBManualClock clock;
    QTemporaryDir folder;
    QString package;
    int collections = 0;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBLookupItemListChild> manager;
    CBFullAlbum::Album first, second;
    CBManagedObject* air = nullptr;
    CBManagedObject* box = nullptr;
    QString before;
};
