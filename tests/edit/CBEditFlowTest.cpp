#include "CBEditFlowFixture.h"
#include "CBDebugLogCatcher.h"

#include "edit/CBEditWrappers.h"
#include "edit/CBProxyItem.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"

#include <QDialog>

CB_REGISTER_CLASS(CBTestEditScreen, CBEditItemWithOutletsBase) {}
CB_REGISTER_CLASS(CBEditEndRecorder, CBObject)
{
    cls.addOperation(QStringLiteral("didEnd:"), &CBEditEndRecorder::didEnd);
}

namespace {

// The changes a person makes to one album inside its item edit: a title, a track added, one
// removed and one moved under the header, an artist row added, a genre ticked, user fields of the
// album and of a track changed, the disc's copies pushed.
void changeEverything(CBManagedObjectContext* context, const CBFullAlbum::Album& album)
{
    album.album->setTitle(QStringLiteral("Changed"));
    auto* added = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), context));
    added->setTitle(QStringLiteral("Bonus"));
    album.discs[1]->addObject(QStringLiteral("Tracks"), added);
    album.discs[0]->removeObject(QStringLiteral("Tracks"), album.intro);
    context->deleteObject(album.intro);
    album.discs[1]->removeObject(QStringLiteral("Tracks"), album.dawn);
    album.header->addObject(QStringLiteral("Tracks"), album.dawn);
    auto* artist = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context));
    artist->setValueForKey(CBVariant(CBItem::objectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("DisplayName"),
                                                                  QStringLiteral("Zoe Hart"), context)),
                           QStringLiteral("ArtistPerson"));
    artist->setValueForKey(1, QStringLiteral("Rank"));
    album.album->addObject(QStringLiteral("Artists"), artist);
    album.album->addObject(QStringLiteral("Genres"),
                           CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"),
                                                        QStringLiteral("Blues"), context));
    const CBFullAlbum::Fields& f = album.fields;
    album.album->setValueForKey(QStringLiteral("second pressing"), f.note->MetaKey() + QStringLiteral("xUDFxstring"));
    album.album->addUserDefinedValueFromString(QStringLiteral("Top"), f.shelf);
    album.dawn->addUserDefinedValueFromString(QStringLiteral("Warm"), f.mood);
    album.dawn->addUserDefinedValueFromString(QStringLiteral("2-2-2002"), f.bought);
    // The disc copies of the edit, changed and pushed back.
    CBDiscWrapper disc;
    disc.setFromMusicCollectible(album.discs[0]);
    ASSERT_EQ(disc.HeaderWrappers().size(), 1);
    ASSERT_FALSE(disc.HeaderWrappers()[0]->TrackWrappers().isEmpty());
    CBTrackWrapper* pushed = disc.HeaderWrappers()[0]->TrackWrappers()[0];
    pushed->setTitle(QStringLiteral("Pushed"));
    pushed->addUserDefinedValue({{f.note->MetaKey(), QStringLiteral("pushed note")}});
    disc.pushChangesToMusicCollectible();
    ASSERT_EQ(album.dusk->Title(), QStringLiteral("Pushed"));
}

} // namespace

class CBEditFlowTest : public CBEditFlowFixture
{
};

// Cancel after every kind of change leaves the store as it was, in memory and on disk, with
// nothing left to undo and registration off again; Escape is a Cancel.
TEST_F(CBEditFlowTest, CancelRestoresEverythingAlsoThroughEscape)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        edit({albums[0].album}, [&](CBTestEditScreen* screen) {
            EXPECT_TRUE(undo()->isUndoRegistrationEnabled());
            changeEverything(context(), albums[0]);
            context()->processPendingChanges();
            ASSERT_NE(now(), before);
            if (escape)
                screen->window()->reject();
            else
                screen->cancelWindow();
        });
        EXPECT_EQ(ended.codes, QList<int>({CBModalResponseCancelled}));
        EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
        EXPECT_EQ(CBStoreDump::difference(before, onDisk()), QString());
        EXPECT_EQ(undo()->undoCount(), 0);
        EXPECT_FALSE(undo()->canUndo());
        EXPECT_FALSE(undo()->canRedo()); // nothing brings the cancelled edit back
        EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
    }
}

// The title bar's close button keeps every change, as OK does: the sheet ends as closed, the
// changes are saved, nothing is left to undo and no question is asked.
TEST_F(CBEditFlowTest, TheCloseButtonKeepsTheChanges)
{
    CBUserDefaults::standardUserDefaults().setObject(1, QStringLiteral("kPreferencesConfirmOnCancel"));
    edit({albums[0].album}, [&](CBTestEditScreen* screen) {
        changeEverything(context(), albums[0]);
        context()->processPendingChanges();
        ASSERT_NE(now(), before);
        EXPECT_TRUE(screen->window()->close());
        EXPECT_FALSE(screen->itemPrepared());
    });
    CBUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("kPreferencesConfirmOnCancel"));
    EXPECT_EQ(ended.codes, QList<int>({CBModalResponseClosed}));
    EXPECT_EQ(runner().waits().size(), 1) << "the sheet only, no question";
    EXPECT_TRUE(CBStoreDump::changedKeys(before, onDisk()).contains(QStringLiteral("Title")));
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()), QString());
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
}

// Next commits the first album (kept after a later Cancel); the second is restored. Cancel after
// an edit that was reloaded (end, begin again) reverts both of its groups.
TEST_F(CBEditFlowTest, NextThenCancelAndAReloadedEdit)
{
    edit({albums[0].album}, [&](CBTestEditScreen* screen) {
        albums[0].album->setTitle(QStringLiteral("First, kept"));
        EXPECT_TRUE(screen->canDoNextItem());
        screen->editNextItem();
        EXPECT_EQ(screen->selectedCollectibles(), QList<CBCollectible*>({albums[1].album}));
        EXPECT_EQ(screen->editScreenTitle(), QStringLiteral("Editing Album: Dawn Chorus"));
        albums[1].album->setTitle(QStringLiteral("Second, dropped"));
        screen->cancelWindow();
    });
    EXPECT_EQ(albums[0].album->Title(), QStringLiteral("First, kept"));
    EXPECT_EQ(albums[1].album->Title(), QStringLiteral("Dawn Chorus"));
    const QSet<QString> changed = CBStoreDump::changedKeys(before, onDisk());
    EXPECT_TRUE(changed.contains(QStringLiteral("Title")));
    const QString disk = onDisk();
    EXPECT_TRUE(disk.contains(QStringLiteral("Album#%1.Title = \"First, kept\"").arg(albums[0].album->UniqueID())));
    EXPECT_TRUE(disk.contains(QStringLiteral("Album#%1.Title = \"Dawn Chorus\"").arg(albums[1].album->UniqueID())));

    const QString afterNext = now();
    edit({albums[2].album}, [&](CBTestEditScreen* screen) {
        changeEverything(context(), albums[2]);
        ASSERT_TRUE(screen->prepareItemForEndEdit());
        ASSERT_TRUE(screen->prepareItemForBeginEdit());
        albums[2].album->setTitle(QStringLiteral("Reloaded"));
        screen->cancelWindow();
    });
    EXPECT_EQ(CBStoreDump::difference(afterNext, now()), QString());
    EXPECT_EQ(CBStoreDump::difference(afterNext, onDisk()), QString());
}

// An album added by hand (its addition in a group of its own, open when the edit begins) is gone
// after Cancel and its index number is given back.
TEST_F(CBEditFlowTest, AnItemAddedByHandIsGoneAfterCancel)
{
    CBCollectible::setIndexCounter(7);
    undo()->enableUndoRegistration();
    undo()->beginUndoGrouping();
    auto* added = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context()));
    ASSERT_TRUE(added);
    added->autoSetIncrementedIndex();
    undo()->disableUndoRegistration();
    document->setDidAddBeforeEdit(true);
    EXPECT_EQ(CBCollectible::indexCounter(), 8);

    runner().answerWindow([&](QWidget*) {
        added->setTitle(QStringLiteral("New album"));
        screen()->cancelWindow();
        return CBModalResponseClosed;
    });
    QList<CBCollectible*> items = allAlbums();
    items.append(added);
    ASSERT_TRUE(document->editItems(items, {added}, QStringLiteral("CBTestEditScreen")));
    screen()->setIsAddedManually(true);
    EXPECT_EQ(screen()->editScreenTitle(), QStringLiteral("Add Album"));
    runner().deliverPendingSheets();

    EXPECT_EQ(CBCollectible::indexCounter(), 7);
    EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
    EXPECT_EQ(CBStoreDump::difference(before, onDisk()), QString());
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
}

// The document's change notice and the sheet factory both ask for a begin: one item edit, one
// group. After OK a change of the selection begins nothing, and OK leaves nothing to undo.
TEST_F(CBEditFlowTest, OneGroupPerOpeningAndNoneAfterOK)
{
    edit({albums[1].album}, [&](CBTestEditScreen* screen) {
        EXPECT_EQ(screen->begins, 1);
        EXPECT_EQ(undo()->groupingLevel(), 1);
        EXPECT_FALSE(screen->prepareItemForBeginEdit());
        albums[1].album->setTitle(QStringLiteral("Kept"));
        screen->commitWindow();
        edits()->setSelectedObjects({albums[2].album});
        EXPECT_EQ(screen->begins, 1);
        EXPECT_EQ(undo()->groupingLevel(), 0);
    });
    EXPECT_EQ(CBStoreDump::changedKeys(before, onDisk()),
              QSet<QString>({QStringLiteral("Title"), QStringLiteral("LastEditDate"), QStringLiteral("userDefinedValuesXML.dirty"),
                             QStringLiteral("SearchString")}))
        << CBStoreDump::difference(before, onDisk()).toStdString();
    EXPECT_EQ(undo()->undoCount(), 0);
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
}

// Next, previous and the update command are announced in order whenever the selection changes,
// and are unavailable at the ends and in multiple edit.
TEST_F(CBEditFlowTest, NavigationIsAnnouncedAndBoundedByTheEnds)
{
    edit({albums[2].album}, [&](CBTestEditScreen* screen) {
        QStringList heard;
        for (const char* key : {"canDoNextItem", "canDoPrevItem", "canUpdateItem"})
            screen->addObserver(QString::fromLatin1(key), [&heard](CBObject*, const QString& path) { heard.append(path); });
        EXPECT_FALSE(screen->canDoNextItem());
        EXPECT_TRUE(screen->canShowNextItem());
        EXPECT_TRUE(screen->canDoPrevItem());
        EXPECT_FALSE(screen->canUpdateItem());
        screen->editPreviousItem();
        EXPECT_EQ(heard, QStringList({"canUpdateItem", "canDoPrevItem", "canDoNextItem"}));
        EXPECT_TRUE(screen->canDoNextItem());
        edits()->setSelectedObjects({albums[0].album, albums[1].album});
        screen->prepareItemForEndEdit();
        screen->prepareItemForBeginEdit();
        EXPECT_EQ(screen->editScreenTitle(), QStringLiteral("Editing multiple items"));
        EXPECT_FALSE(screen->canDoNextItem());
        EXPECT_FALSE(screen->canDoPrevItem());
        EXPECT_FALSE(screen->validateCommand(QStringLiteral("updateItem:")));
        // The preferences pages stay available: their window exists.
        EXPECT_TRUE(screen->validateCommand(QStringLiteral("showOnlineSearch:")));
        screen->cancelWindow();
    });
}

// Cancel asks first when asked to and the item changed: "No" keeps the edit running.
TEST_F(CBEditFlowTest, CancelConfirmationDefaultsToNo)
{
    CBUserDefaults::standardUserDefaults().setObject(1, QStringLiteral("kPreferencesConfirmOnCancel"));
    edit({albums[0].album}, [&](CBTestEditScreen* screen) {
        albums[0].album->setTitle(QStringLiteral("Changed"));
        runner().answerAlert(CBAlertFirstButtonReturn);
        screen->cancelWindow();
        EXPECT_TRUE(screen->itemPrepared());
        EXPECT_FALSE(screen->isGoingToEnd());
        runner().answerAlert(CBAlertSecondButtonReturn);
        screen->cancelWindow();
    });
    EXPECT_EQ(albums[0].album->Title(), QStringLiteral("Blue Hour"));
    ASSERT_GE(runner().waits().size(), 2);
    EXPECT_EQ(runner().waits()[1].title, QStringLiteral("Cancel edit and discard your changes?"));
}

// The abstract hooks of the base raise "AbstractMethod".
TEST_F(CBEditFlowTest, TheBaseHooksAreAbstract)
{
    CBEditItemWithOutletsBase base;
    for (const std::function<void()>& call : std::initializer_list<std::function<void()>>{
             [&] { base.makeSortTitle(); }, [&] { base.openEditLookup(nullptr); },
             [&] { base.initPersonsTableTableColumnMetadata(); }, [&] { base.removeEditableItem(nullptr); }}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const CBException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("AbstractMethod"));
            EXPECT_TRUE(e.reason().contains(QStringLiteral("is an abstract method")));
        }
    }
}

// The rating and read/seen hooks, reached by their selectors as controls send them, write the
// control's value, state or date to the debug log in the base.
TEST_F(CBEditFlowTest, TheBaseValueHooksWriteTheirDebugLines)
{
    CBDebugLogCatcher log;
    CBEditItemWithOutletsBase base;
    const struct
    {
        const char* selector;
        QVariant value;
        const char* line;
    } cases[] = {
        {"ratingChanged:", 7, "sender value 7"},
        {"readItSeenItChanged:", 1, "sender state 1"},
        {"readSeenDateChanged:", QDateTime(QDate(2024, 3, 9), QTime(14, 5)), "read seen date 2024-03-09T14:05:00"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(base.respondsToSelector(QLatin1String(c.selector))) << c.selector;
        base.performSelector(QLatin1String(c.selector), {c.value});
        EXPECT_TRUE(log.text().contains(QLatin1String(c.line))) << c.line;
    }
}

// Multiple edit of three albums: a typed field, one cleared by its mark, one left empty, a
// decimal 0, and the document's multiple-edit rows applied as the edit ends: a genre set to add,
// a tag set to remove, a genre left at -1.
TEST_F(CBEditFlowTest, MultipleEditChangesOnlyWhatWasTouched)
{
    CBManagedObject* funk = CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"),
                                                         QStringLiteral("Funk"), context());
    CBManagedObject* gift = CBItem::objectWithEntityName(QStringLiteral("Tag"), QStringLiteral("DisplayName"),
                                                         QStringLiteral("Gift"), context());
    albums[0].album->addObject(QStringLiteral("Tags"), gift);
    albums[2].album->addObject(QStringLiteral("Tags"), gift);
    ASSERT_TRUE(document->saveDocument());
    before = onDisk();
    // The rows as the album screen takes them from the document and prepares them (a row shows
    // its value's name once prepared), set, applied as the edit ends and ended.
    const auto applyRows = [&](const QList<CBCollectible*>& items) {
        const QList<CBManagedObject*> edited(items.cbegin(), items.cend());
        const struct
        {
            const char* key;
            const char* name;
            int state;
        } settings[] = {{"GenreMultipleEdit", "Funk", 1}, {"TagMultipleEdit", "Gift", 0}, {"GenreMultipleEdit", "Soul", -1}};
        for (const auto& setting : settings) {
            int found = 0;
            for (const std::shared_ptr<CBObject>& object :
                 document->proxiesForKey(QString::fromLatin1(setting.key)).value_or(CBProxyList())) {
                auto* row = dynamic_cast<CBProxyItem*>(object.get());
                ASSERT_TRUE(row);
                row->resetProxyItem();
                row->prepareItemForBeginEdit();
                if (row->DisplayName() == QLatin1String(setting.name)) {
                    ++found;
                    row->setValueForKey(setting.state, QStringLiteral("isChecked"));
                    row->applyToSelectedCollectibles(edited);
                }
                row->prepareItemForEndEdit();
            }
            EXPECT_EQ(found, 1) << setting.key << " " << setting.name;
        }
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        edit(allAlbums(), [&](CBTestEditScreen* screen) {
            EXPECT_TRUE(screen->isEditingMultiple());
            screen->notes.text = QStringLiteral("signed");
            screen->tourName.clearMark = true;
            screen->weight.text = QStringLiteral("0");
            screen->afterEnd = applyRows;
            if (ok)
                screen->commitWindow();
            else
                screen->cancelWindow();
        });
        if (!ok) {
            EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
            EXPECT_EQ(CBStoreDump::difference(before, onDisk()), QString());
            continue;
        }
        const QString after = onDisk();
        EXPECT_EQ(CBStoreDump::changedKeys(before, after),
                  QSet<QString>({QStringLiteral("Notes"), QStringLiteral("TourName"), QStringLiteral("Genres"),
                                 QStringLiteral("Albums"), QStringLiteral("Tags"), QStringLiteral("Collectibles"),
                                 QStringLiteral("LastEditDate"),
                                 QStringLiteral("userDefinedValuesXML.dirty"), QStringLiteral("SearchString")}))
            << CBStoreDump::difference(before, after).toStdString();
        for (CBCollectible* album : allAlbums()) {
            EXPECT_EQ(album->valueForKey(QStringLiteral("Notes")), QStringLiteral("signed"));
            EXPECT_EQ(album->valueForKey(QStringLiteral("TourName")), QStringLiteral(""));
            EXPECT_EQ(album->valueForKey(QStringLiteral("UPC")), QStringLiteral("0123456789"));
            EXPECT_EQ(album->valueForKey(QStringLiteral("VinylWeight")).toDouble(), 1.5);
            QStringList genres, tags;
            for (const QVariant& genre : album->valueForKey(QStringLiteral("Genres")).toList())
                genres.append(CBCast<CBObject>(genre)->valueForKey(QStringLiteral("DisplayName")).toString());
            for (const QVariant& tag : album->valueForKey(QStringLiteral("Tags")).toList())
                tags.append(CBCast<CBObject>(tag)->valueForKey(QStringLiteral("DisplayName")).toString());
            genres.sort();
            EXPECT_EQ(genres, QStringList({QStringLiteral("Funk"), QStringLiteral("Jazz"), QStringLiteral("Soul")}));
            EXPECT_EQ(tags, QStringList());
        }
    }
}

// A combo box's change of one item's value is listed once for its pick-list resolution; no change,
// or an old value that is no text, lists nothing.
TEST_F(CBEditFlowTest, AComboBoxChangeIsListedOnce)
{
    CBAlbum* album = albums[0].album;
    album->setTransientChanged({});
    struct Step
    {
        const char* key;
        const char* text;
        QStringList listed;
    };
    const Step steps[] = {
        {"Notes", "Rock", {"Notes"}},
        {"Notes", "Blues", {"Notes"}},
        {"TourName", "Summer Tour", {"Notes"}},
        {"Quantity", "3", {"Notes"}},
        {"TourName", "Winter", {"Notes", "TourName"}},
    };
    for (const Step& step : steps) {
        CBTestControl combo(QString::fromLatin1(step.text), CBEditControlKind::ComboBox);
        CBEditItemWithOutletsBase::setStringValueFromControl(combo, album, QString::fromLatin1(step.key));
        EXPECT_EQ(album->transientChanged(), step.listed) << step.key << " " << step.text;
    }
    CBTestControl field(QStringLiteral("Other"));
    CBEditItemWithOutletsBase::setStringValueFromControl(field, albums[1].album, QStringLiteral("Notes"));
    EXPECT_EQ(albums[1].album->transientChanged(), QStringList());
}

// The screen's small commands act on every edited item; empty input changes nothing.
TEST_F(CBEditFlowTest, SmallCommandsActOnTheEditedItems)
{
    edit({albums[0].album, albums[1].album}, [&](CBTestEditScreen* screen) {
        screen->processBarcodes({});
        EXPECT_EQ(albums[0].album->valueForKey(QStringLiteral("UPC")), QStringLiteral("0123456789"));
        screen->processBarcodes({QStringLiteral("111"), QStringLiteral("222")});
        for (int i : {0, 1})
            EXPECT_EQ(albums[i].album->valueForKey(QStringLiteral("UPC")), QStringLiteral("222"));
        EXPECT_EQ(albums[2].album->valueForKey(QStringLiteral("UPC")), QStringLiteral("0123456789"));
        albums[0].album->setTAVID(QStringLiteral("42"));
        screen->clearTavID();
        EXPECT_FALSE(albums[0].album->isLinked());

        // Capitalising the title entry: no method chosen (or one unknown) keeps the text rather
        // than writing "" over it; an empty entry is left alone.
        const struct
        {
            QVariant method;
            const char* typed;
            const char* shown;
        } capitalising[] = {{QVariant(), "abbey road", "abbey road"},
                            {7, "abbey road", "abbey road"},
                            {1, "abbey road", "ABBEY ROAD"},
                            {1, "", ""}};
        for (const auto& c : capitalising) {
            CBUserDefaults::standardUserDefaults().setObject(c.method, kPreferencesCapitalizationMethod);
            screen->titleEntry = QString::fromLatin1(c.typed);
            screen->capitalizeTitle();
            EXPECT_EQ(screen->titleEntry, QString::fromLatin1(c.shown)) << c.method.toInt() << " " << c.typed;
        }
        CBUserDefaults::standardUserDefaults().removeObjectForKey(kPreferencesCapitalizationMethod);

        CBTestRecord on, off, mixed;
        on.values.insert(QStringLiteral("isChecked"), 1);
        off.values.insert(QStringLiteral("isChecked"), 0);
        mixed.values.insert(QStringLiteral("isChecked"), -1);
        QList<CBObject*> rows{&mixed, &off, &on};
        CBEditItemWithOutletsBase::sortBySelection(rows);
        EXPECT_EQ(rows, QList<CBObject*>({&on, &off, &mixed}));
        screen->commitWindow();
    });
}

// Without the album sheet's class the command is disabled and changes nothing; an open edit
// refuses a second one.
TEST_F(CBEditFlowTest, AnUnknownSheetClassIsRefused)
{
    // The album sheet is registered, so the command is there.
    EXPECT_TRUE(CBDocument::canEditSelectedRootItems());
    EXPECT_FALSE(document->editItems(allAlbums(), {albums[0].album}, QStringLiteral("CBNoSuchSheet")));
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());

    edit({albums[0].album}, [&](CBTestEditScreen* screen) {
        EXPECT_FALSE(document->editItems(allAlbums(), {albums[1].album}, QStringLiteral("CBTestEditScreen")));
        EXPECT_EQ(document->editController(), screen);
        EXPECT_EQ(screen->selectedCollectibles(), QList<CBCollectible*>({albums[0].album}));
        screen->cancelWindow();
    });
    EXPECT_EQ(CBStoreDump::difference(before, onDisk()), QString());
}
