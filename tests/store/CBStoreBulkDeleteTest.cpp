// Deleting in SQL the objects that no object of a kind names by its key: the rows go, the keys
// naming them are cleared, and contexts holding either see it.

#include "CBStoreTestSupport.h"

#include "platform/CBNotificationCenter.h"

namespace {

// Collectible (abstract) with Album and Track below it; each may own one Note, whose back-link is
// stored by the owner's key and nullified; the owner cascades to it. The note's text is indexed by
// grams, so its rows carry triggers.
std::shared_ptr<CBManagedObjectModel> makeNoteModel()
{
    auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Notes"), 1);
    auto& collectible = model->addEntity(QStringLiteral("Collectible"));
    collectible.setAbstract(true);
    collectible.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
    // The owner's row holds the key of its note, since the inverse below stores none. This is the
    // key a bulk deletion of notes has to look at, and the one it has to clear.
    collectible.addRelationship(QStringLiteral("Note"), QStringLiteral("Note"), QStringLiteral("Collectible"), false,
                                CBDeleteRule::Cascade)
        .setIndexedByKind(true);
    model->addEntity(QStringLiteral("Album")).setParentEntityName(QStringLiteral("Collectible"));
    model->addEntity(QStringLiteral("Track")).setParentEntityName(QStringLiteral("Collectible"));
    auto& note = model->addEntity(QStringLiteral("Note"));
    note.addAttribute(QStringLiteral("Text"), CBAttributeType::String).setIndexedByGrams(true);
    note.addRelationship(QStringLiteral("Collectible"), QStringLiteral("Collectible"), QStringLiteral("Note"), false,
                         CBDeleteRule::Nullify)
        .setStoredByInverse(true);
    return model;
}

class CBStoreBulkDeleteTest : public CBStoreTest
{
protected:
    std::shared_ptr<CBManagedObjectModel> makeModel() override { return makeNoteModel(); }

    // Two albums and two tracks, each with a note, and a note nobody owns; then more tracks and
    // albums with notes, interleaved, so that the deleted rows take several statements.
    static constexpr int kFillerTracks = 5500;

    // Leaves 8255 notes in the store: four for the named owners, one unowned, 5500 for filler
    // tracks and 2750 for filler albums.
    void writeCollection()
    {
        QStringList owners{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("T1"), QStringLiteral("T2")};
        for (int i = 0; i < kFillerTracks; ++i) {
            owners.append(QStringLiteral("T filler %1").arg(i));
            // Even numbers also get an album, so 0 to 5498 give 2750 of them. The tests compute
            // this as kFillerTracks / 2, which matches only while that constant is even: 5501
            // tracks would come with 2751 albums, not 2750.
            if (i % 2 == 0)
                owners.append(QStringLiteral("A filler %1").arg(i));
        }
        // The first letter of the title picks the entity, so every title here has to begin with A
        // for an album or T for a track.
        for (const QString& name : std::as_const(owners)) {
            CBManagedObject* owner = insert(name.startsWith(u'A') ? QStringLiteral("Album") : QStringLiteral("Track"),
                                            {{QStringLiteral("Title"), name}});
            CBManagedObject* note = insert(QStringLiteral("Note"), {{QStringLiteral("Text"), QString(QStringLiteral("of ") + name)}});
            owner->setValueForKey(CBVariant(note), QStringLiteral("Note"));
            // The unowned note is inserted in the midst of the owned ones, so its row is not
            // simply the last in the table.
            if (name == u"T2")
                insert(QStringLiteral("Note"), {{QStringLiteral("Text"), QStringLiteral("of nobody")}});
        }
        ASSERT_TRUE(save());
        // Drops the objects just written, so that a test holds only what it fetches itself.
        context->reset();
    }

    // Gives null both when no object has the title and when several do, so a duplicate shows up as
    // a failure too.
    CBManagedObject* collectible(CBManagedObjectContext* c, const char* title)
    {
        const QList<CBManagedObject*> found =
            fetch(c, QStringLiteral("Collectible"), QStringLiteral("Title == %@"), {QString::fromLatin1(title)});
        return found.size() == 1 ? found.first() : nullptr;
    }

    static QString noteText(CBManagedObject* owner)
    {
        CBManagedObject* note = toOne(owner, QStringLiteral("Note"));
        return note ? note->valueForKey(QStringLiteral("Text")).toString() : QStringLiteral("none");
    }

    // Counts over a connection of its own, by table name, because the gram table is no entity that
    // a context could fetch. A failure gives -1, which no real count can equal.
    qint64 rowsOf(const QString& table)
    {
        CBSQLiteConnection db;
        EXPECT_TRUE(db.open(path, false, true, nullptr));
        auto st = db.prepareOnce(QStringLiteral("SELECT count(*) FROM ") + CBSQLQuote(table));
        return st && st->step() == CBSQLiteStatement::Row ? st->int64(0) : -1;
    }
};

} // namespace

TEST_F(CBStoreBulkDeleteTest, TheNotesNoAlbumOwnsGoAndEveryContextSeesThem)
{
    // Run in the context that holds the objects, or in another one whose notification it merges.
    for (const bool inHoldingContext : {true, false}) {
        SCOPED_TRACE(inHoldingContext ? "in the holding context" : "merged from another context");
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        // The second pass works on the same store, so the rows of the first have to go or the
        // exact counts below would not hold.
        runSQL(QStringLiteral("DELETE FROM t_Note"));
        runSQL(QStringLiteral("DELETE FROM t_Collectible"));
        writeCollection();

        CBManagedObject* album = collectible(context.get(), "A1");
        CBManagedObject* track = collectible(context.get(), "T1");
        ASSERT_TRUE(album && track);
        // Reading the text brings the notes into the context before the deletion; the checks
        // afterwards need a context that already holds them.
        ASSERT_EQ(noteText(album), QStringLiteral("of A1"));
        ASSERT_EQ(noteText(track), QStringLiteral("of T1"));
        CBManagedObject* trackNote = toOne(track, QStringLiteral("Note"));
        // The IDs are copied now because the note objects themselves must not be used once their
        // rows are deleted.
        const CBManagedObjectID trackNoteID = trackNote->objectID();
        const QList<CBManagedObject*> orphans =
            fetch(context.get(), QStringLiteral("Note"), QStringLiteral("Text == %@"), {QStringLiteral("of nobody")});
        ASSERT_EQ(orphans.size(), 1);
        const CBManagedObjectID orphanID = orphans.first()->objectID();

        std::unique_ptr<CBManagedObjectContext> other = newContext();
        CBManagedObjectContext* worker = inHoldingContext ? context.get() : other.get();
        CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
        int notes = 0;
        const int token = center.addObserver(CBManagedObjectContextDidSaveNotification, worker, [&](const CBNotification& note) {
            notes++;
            // The notes of T1 and T2, the unowned one and 5500 of filler tracks make 5503 deleted.
            // The updated objects are the tracks whose key was cleared, one fewer at 5502, because
            // the unowned note has no owner to update.
            EXPECT_EQ(note.userInfo.value(CBDeletedObjectIDsKey).value<CBManagedObjectIDList>().size(), 3 + kFillerTracks);
            EXPECT_EQ(note.userInfo.value(CBUpdatedObjectIDsKey).value<CBManagedObjectIDList>().size(), 2 + kFillerTracks);
            if (!inHoldingContext)
                context->mergeChangesFromContextDidSaveNotification(note);
        });
        QString error;
        const qint64 deleted =
            worker->deleteObjectsNotNamedBy(QStringLiteral("Note"), QStringLiteral("Album"), QStringLiteral("Note"), &error);
        // Has to come before the save further down: in the first pass the worker is the context
        // saved there, and its notification would run the observer again with quite different
        // counts.
        center.removeObserver(token);
        EXPECT_EQ(deleted, 3 + kFillerTracks) << error.toStdString();
        // However many statements the deletion takes, it is announced once.
        EXPECT_EQ(notes, 1);

        EXPECT_FALSE(context->objectRegisteredForID(trackNoteID));
        EXPECT_FALSE(context->objectRegisteredForID(orphanID));
        EXPECT_EQ(noteText(track), QStringLiteral("none"));
        EXPECT_EQ(noteText(album), QStringLiteral("of A1"));
        // The cleared key reached the track as saved state, not as an edit waiting to be saved.
        EXPECT_FALSE(context->hasChanges());
        // The owner's raised row version is its own: a later change of it saves without a conflict.
        track->setValueForKey(QStringLiteral("T1 again"), QStringLiteral("Title"));
        EXPECT_TRUE(save());

        std::unique_ptr<CBManagedObjectContext> fresh = reopen();
        QStringList left;
        // The last two titles are the final filler track and the final filler album, so the far
        // end of the deleted range is checked as well as its start.
        for (const char* title : {"A1", "A2", "T1 again", "T2", "T filler 5499", "A filler 5498"})
            left.append(noteText(collectible(fresh.get(), title)));
        EXPECT_EQ(left, (QStringList{QStringLiteral("of A1"), QStringLiteral("of A2"), QStringLiteral("none"), QStringLiteral("none"),
                                QStringLiteral("none"), QStringLiteral("of A filler 5498")}));
        const qsizetype albums = 2 + kFillerTracks / 2;
        EXPECT_EQ(fetch(fresh.get(), QStringLiteral("Note")).size(), albums);
        // Counted from the owners' side: a track still holding the key of a deleted note would
        // raise this above 2752.
        EXPECT_EQ(fetch(fresh.get(), QStringLiteral("Collectible"), QStringLiteral("Note != nil")).size(), albums);
        // The grams' triggers followed the deleted rows.
        EXPECT_EQ(rowsOf(QStringLiteral("x_t_Note_a_Text")), albums);
    }
}

TEST_F(CBStoreBulkDeleteTest, IsRefusedWhereItCouldNotBeExactAndDeletesNothing)
{
    writeCollection();
    struct Case
    {
        const char* what;
        const char* entity;
        const char* keeper;
        const char* relationship;
        bool unsavedChange;
    };
    // The second case fails because an album's Note leads to notes, not albums. The fourth turns
    // the direction round: the link from a note to its collectible is kept in the collectible's
    // own row.
    const Case cases[] = {
        {"the context holds unsaved changes", "Note", "Album", "Note", true},
        {"the relationship names another entity", "Album", "Album", "Note", false},
        {"the keeper has no such relationship", "Note", "Album", "Notes", false},
        {"the entity's rows hold keys of their own", "Collectible", "Note", "Collectible", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new context for each case keeps the unsaved album of the first from being the reason
        // the others are refused.
        std::unique_ptr<CBManagedObjectContext> worker = newContext();
        if (c.unsavedChange)
            insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("new")}}, worker.get());
        QString error;
        // Refusal is -1, distinct from 0, which would mean that nothing needed deleting.
        EXPECT_EQ(worker->deleteObjectsNotNamedBy(QString::fromLatin1(c.entity), QString::fromLatin1(c.keeper),
                                                  QString::fromLatin1(c.relationship), &error),
                  -1);
        EXPECT_FALSE(error.isEmpty());
    }
    std::unique_ptr<CBManagedObjectContext> fresh = reopen();
    // All 8255 notes are still there, and T1 keeps the note that an accepted call would have
    // removed.
    EXPECT_EQ(fetch(fresh.get(), QStringLiteral("Note")).size(), 5 + kFillerTracks + kFillerTracks / 2);
    EXPECT_EQ(noteText(collectible(fresh.get(), "T1")), QStringLiteral("of T1"));
}
