// Relationships stored by their inverse: a companion (ItemDelegate) with one back-link per kind of
// owner, each answered from the owner's key column.

#include "CBStoreTestSupport.h"

#include "platform/CBNotificationCenter.h"
#include "platform/CBUndoManager.h"
#include "store/CBManagedObjectContextPrivate.h"
#include "store/CBStoreSQLite.h"

namespace {

// Album, Disc, Track and the abstract Person (Composer below it) each own one ItemDelegate; the
// delegate's back-links are stored by the owners' keys. Delete rules: an owner cascades to its
// delegate (Track and Person nullify); the delegate nullifies Album and Person, cascades to the
// Disc and denies while a Track is left.
std::shared_ptr<CBManagedObjectModel> makeCompanionModel(bool byInverse = true, int version = 1)
{
    // The version goes into the identifier as well as the number, so version 3 is named
    // "Companions 3". Two models that differ just in `byInverse` share both, which lets a test
    // open one store with either form and have it taken as the same model version.
    auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Companions %1").arg(version), version);
    struct Owner
    {
        const char* name;
        // Applied when the owner is deleted; `delegateRule` below is applied when the delegate is
        // deleted.
        CBDeleteRule ownerRule;
        CBDeleteRule delegateRule;
    };
    const Owner owners[] = {{"Album", CBDeleteRule::Cascade, CBDeleteRule::Nullify},
                            {"Disc", CBDeleteRule::Cascade, CBDeleteRule::Cascade},
                            {"Track", CBDeleteRule::Nullify, CBDeleteRule::Deny},
                            {"Person", CBDeleteRule::Nullify, CBDeleteRule::Nullify}};
    // The reference is used again in the loop while more entities are added, so it relies on the
    // model not moving entities it already holds.
    auto& delegate = model->addEntity(QStringLiteral("ItemDelegate"));
    delegate.addAttribute(QStringLiteral("UniqueID"), CBAttributeType::String).setIndexed(true);
    for (const Owner& o : owners) {
        const QString name = QString::fromLatin1(o.name);
        auto& owner = model->addEntity(name);
        // No object is inserted as a plain Person; the tests reach this kind of owner through
        // Composer.
        owner.setAbstract(name == u"Person");
        owner.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
        // For "Disc" this makes Disc.ItemDelegate, which holds the key, and the next line makes
        // ItemDelegate.Disc. Each names the other as its inverse, and `false` keeps both to-one,
        // which storing by the inverse requires.
        owner.addRelationship(QStringLiteral("ItemDelegate"), QStringLiteral("ItemDelegate"), name, false, o.ownerRule);
        delegate.addRelationship(name, name, QStringLiteral("ItemDelegate"), false, o.delegateRule).setStoredByInverse(byInverse);
    }
    // A Composer inherits Title and ItemDelegate from Person and gets no back-link named after
    // itself, so from the delegate's side it is set and read under the key "Person".
    model->addEntity(QStringLiteral("Composer")).setParentEntityName(QStringLiteral("Person"));
    return model;
}

// Reads the columns straight from the file, past the model and the coordinator. A failed open is
// recorded with EXPECT, because the ASSERT macros cannot be used in a function that returns a
// value.
QStringList columnsOf(const QString& path, const QString& table)
{
    CBSQLiteConnection db;
    QString error;
    EXPECT_TRUE(db.open(path, false, true, &error)) << error.toStdString();
    return db.columnsOfTable(table);
}

} // namespace

TEST(CBStoredByInverseModel, ValidationAcceptsOnlyOneToOnePairsWithOneStoredSide)
{
    // Each row breaks the rule in one way. The back-link ItemDelegate.Album is flagged in every
    // row, and the three booleans shape the two ends around it.
    struct Case
    {
        const char* what;
        bool ownerToMany;
        bool backLinkToMany;
        bool ownerByInverse;
        // A fragment of the expected message, not the whole text, so the wording around it may
        // change.
        const char* error;
    };
    const Case cases[] = {
        {"the owner's side is to-many", true, false, false, "only a to-one relationship with a to-one inverse"},
        {"the back-link is to-many", false, true, false, "only a to-one relationship with a to-one inverse"},
        {"both sides are stored by their inverse", false, false, true, "must hold the key"},
    };
    // A fresh model per row keeps one row's entities out of the next. In the third row both ends
    // are to-one but both are flagged, so neither would hold the key.
    for (const Case& c : cases) {
        CBManagedObjectModel model;
        model.addEntity(QStringLiteral("Album"))
            .addRelationship(QStringLiteral("ItemDelegate"), QStringLiteral("ItemDelegate"), QStringLiteral("Album"), c.ownerToMany)
            .setStoredByInverse(c.ownerByInverse);
        model.addEntity(QStringLiteral("ItemDelegate"))
            .addRelationship(QStringLiteral("Album"), QStringLiteral("Album"), QStringLiteral("ItemDelegate"), c.backLinkToMany)
            .setStoredByInverse(true);
        QString error;
        EXPECT_FALSE(model.validate(&error)) << c.what;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << c.what << ": " << error.toStdString();
        // The message must also say where the problem lies, or a large model would be hard to
        // correct from it.
        EXPECT_TRUE(error.contains(QStringLiteral("ItemDelegate"))) << error.toStdString();
    }

    // A valid model: the back-links take no slot, every index stays where it was.
    auto plain = makeCompanionModel(false);
    // The two models differ in the flag alone, so a difference between them below comes from
    // storing by the inverse.
    auto flagged = makeCompanionModel(true);
    ASSERT_TRUE(plain->validate());
    ASSERT_TRUE(flagged->validate());
    const CBEntityDescription* before = plain->entityNamed(QStringLiteral("ItemDelegate"));
    const CBEntityDescription* after = flagged->entityNamed(QStringLiteral("ItemDelegate"));
    // Five slots are UniqueID plus the four back-links. With the flag the back-links give theirs
    // up and UniqueID is left.
    EXPECT_EQ(before->slotCount(), 5);
    EXPECT_EQ(after->slotCount(), 1);
    ASSERT_EQ(after->propertyCount(), before->propertyCount());
    // Property indexes must agree between the two models, while a negative slot index marks a
    // property without storage. On the delegate that has to hold for the relationships and not for
    // UniqueID.
    for (int i = 0; i < after->propertyCount(); ++i) {
        EXPECT_EQ(after->properties()[size_t(i)]->index(), before->properties()[size_t(i)]->index());
        EXPECT_EQ(after->properties()[size_t(i)]->slotIndex() < 0, after->properties()[size_t(i)]->isRelationship());
    }
    // The owner's side keeps its storage: one slot for Title and one for ItemDelegate.
    EXPECT_EQ(flagged->entityNamed(QStringLiteral("Album"))->slotCount(), 2);
}

class CBStoredByInverseTest : public CBStoreTest
{
protected:
    // SetUp calls this, so the fixture's coordinator, and whatever reopen() opens without another
    // model, use the flagged version 1.
    std::shared_ptr<CBManagedObjectModel> makeModel() override { return makeCompanionModel(); }

    // An owner with its delegate, linked from the owner's side or the delegate's.
    std::pair<CBManagedObject*, CBManagedObject*> pair(const QString& entity, const QString& title, bool fromDelegate,
                                                       CBManagedObjectContext* in = nullptr)
    {
        // Title and UniqueID get the same text, so an untouched pair reads as "A: A" in links()
        // and a moved delegate shows up as two different names.
        CBManagedObject* owner = insert(entity, {{QStringLiteral("Title"), title}}, in);
        CBManagedObject* delegate = insert(QStringLiteral("ItemDelegate"), {{QStringLiteral("UniqueID"), title}}, in);
        // From the delegate's side the key is the back-link's name. Composer is the one owner here
        // with a superentity, so it goes through "Person"; the other owners' entity names are also
        // their back-link names.
        if (fromDelegate)
            delegate->setValueForKey(CBVariant(owner), owner->entity()->superentity() ? QStringLiteral("Person") : entity);
        else
            owner->setValueForKey(CBVariant(delegate), QStringLiteral("ItemDelegate"));
        return {owner, delegate};
    }

    static CBManagedObject* delegateNamed(CBManagedObjectContext* c, const QString& id)
    {
        // value(0) gives null for an empty result, which links() reports as "gone".
        return fetch(c, QStringLiteral("ItemDelegate"), QStringLiteral("UniqueID == %@"), {id}).value(0);
    }

    static CBManagedObject* ownerNamed(CBManagedObjectContext* c, const QString& entity, const QString& title)
    {
        // Null when no owner has that title. A title must be unique within its entity, since the
        // first match is taken.
        return fetch(c, entity, QStringLiteral("Title == %@"), {title}).value(0);
    }

    // The owner of each named delegate, read from the delegate ("-" for none), and the delegate
    // each owner answers.
    static QStringList links(CBManagedObjectContext* c, const QStringList& ids)
    {
        // One line per id, in the order given. After a move of delegate A to album B the lines are
        // "A: B" and "B: -".
        QStringList out;
        for (const QString& id : ids) {
            CBManagedObject* d = delegateNamed(c, id);
            if (!d) {
                out.append(id + QStringLiteral(": gone"));
                continue;
            }
            // All four back-links are asked, not just the first that answers, so a delegate left
            // with two owners would show both names, joined by a comma.
            QStringList owners;
            for (const char* key : {"Album", "Disc", "Track", "Person"})
                if (CBManagedObject* o = toOne(d, QString::fromLatin1(key))) {
                    // The way back is followed too. An owner that the delegate names but that
                    // leads to another delegate gets a mark, so a one-sided link fails the
                    // comparison.
                    CBManagedObject* back = toOne(o, QStringLiteral("ItemDelegate"));
                    owners.append(o->valueForKey(QStringLiteral("Title")).toString()
                                  + (back == d ? QString() : QStringLiteral(" (points elsewhere)")));
                }
            out.append(id + QStringLiteral(": ") + (owners.isEmpty() ? QStringLiteral("-") : owners.join(u',')));
        }
        return out;
    }
};

TEST_F(CBStoredByInverseTest, TheCompanionTableHasNoColumnsForItsBackLinks)
{
    // Linked from the delegate's side, the harder case: the value is set on the object whose table
    // has no column for it.
    pair(QStringLiteral("Album"), QStringLiteral("A"), true);
    ASSERT_TRUE(save());
    EXPECT_EQ(columnsOf(path, QStringLiteral("t_ItemDelegate")),
              (QStringList{"pk", "ent", "ver", "a_UniqueID"}));
    // The link's columns are found on the owner's table; r_ItemDelegate is the one the lookup
    // below searches by.
    EXPECT_EQ(columnsOf(path, QStringLiteral("t_Album")),
              (QStringList{"pk", "ent", "ver", "a_Title", "r_ItemDelegate", "k_ItemDelegate"}));
    // The owners' key columns are indexed, which the lookups from the delegate use.
    CBSQLiteConnection db;
    ASSERT_TRUE(db.open(path, false, true, nullptr));
    // EXPLAIN QUERY PLAN describes how SQLite would run the lookup without running it, so the key
    // 1 need not exist.
    auto plan = db.prepareOnce(QStringLiteral("EXPLAIN QUERY PLAN SELECT pk FROM t_Album WHERE r_ItemDelegate = 1"));
    ASSERT_TRUE(plan);
    QString detail;
    // The fourth column of a plan row holds the readable description; the steps are joined and
    // searched as one text.
    while (plan->step() == CBSQLiteStatement::Row)
        detail += plan->text(3);
    EXPECT_TRUE(detail.contains(QStringLiteral("INDEX i_t_Album_r_ItemDelegate"))) << detail.toStdString();
}

TEST_F(CBStoredByInverseTest, SetFromEitherSideReadsFromEitherSideBeforeAndAfterSavingAndReopening)
{
    // Every owner kind, linked from one side or the other; a Composer through the Person back-link.
    const QStringList entities{"Album", "Disc", "Track", "Composer"};
    QStringList ids, expected;
    // Four kinds and two directions give eight pairs. The direction is part of the title, as in
    // "Disc->d" and "Disc<-d", so each name finds one delegate.
    for (bool fromDelegate : {false, true})
        for (const QString& entity : entities) {
            const QString title = entity + (fromDelegate ? QStringLiteral("<-d") : QStringLiteral("->d"));
            pair(entity, title, fromDelegate);
            ids.append(title);
            expected.append(title + QStringLiteral(": ") + title);
        }
    // A delegate nobody owns yet.
    insert(QStringLiteral("ItemDelegate"), {{QStringLiteral("UniqueID"), QStringLiteral("lonely")}});
    ids.append(QStringLiteral("lonely"));
    expected.append(QStringLiteral("lonely: -"));

    // Before a save the store knows none of these links, so the answers have to come from the
    // pending objects in the context.
    EXPECT_EQ(links(context.get(), ids), expected) << "unsaved";
    // Only the owners carry the change.
    for (CBManagedObject* d : fetch(context.get(), QStringLiteral("ItemDelegate")))
        EXPECT_EQ(d->changedValues().keys(), QStringList{"UniqueID"});
    ASSERT_TRUE(save());
    // The same question is put to ever less shared state: the context that saved, a new context on
    // the same coordinator, then a new coordinator reading the file. links() returns plain
    // strings, so the temporary context may go at the end of the statement.
    EXPECT_EQ(links(context.get(), ids), expected) << "saved";
    EXPECT_EQ(links(newContext().get(), ids), expected) << "another context";
    auto reopened = reopen();
    EXPECT_EQ(links(reopened.get(), ids), expected) << "reopened";
    CBManagedObject* d = delegateNamed(reopened.get(), QStringLiteral("Disc<-d"));
    // A key path has to pass through a back-link just as it would through a stored relationship.
    EXPECT_EQ(d->valueForKeyPath(QStringLiteral("Disc.Title")).toString(), QStringLiteral("Disc<-d"));
    // The committed value must resolve to the object too, although the delegate has no slot to
    // keep it in.
    EXPECT_EQ(d->committedValuesForKeys({QStringLiteral("Disc")}).value(QStringLiteral("Disc")).value<CBObject*>(),
              toOne(d, QStringLiteral("Disc")));
}

TEST_F(CBStoredByInverseTest, MovingACompanionLeavesItsFormerOwnerAndAnnouncesOnBothSides)
{
    pair(QStringLiteral("Album"), QStringLiteral("A"), false);
    pair(QStringLiteral("Album"), QStringLiteral("B"), false);
    ASSERT_TRUE(save());
    // Everything starts as a fault, so the store answers the back-links.
    auto c = newContext();
    // Both delegates are looked up before the observers are added, and neither back-link has been
    // read in this context by then.
    CBManagedObject* dA = delegateNamed(c.get(), QStringLiteral("A"));
    CBManagedObject* dB = delegateNamed(c.get(), QStringLiteral("B"));
    QStringList heard;
    // dA is the delegate that will be moved, dB the one that loses its owner without being touched
    // directly.
    dA->addObserver(QStringLiteral("Album"), [&](CBObject*, const QString& key) {
        heard.append(QStringLiteral("dA.") + key);
    });
    dB->addObserver(QStringLiteral("Album"), [&](CBObject*, const QString& key) {
        heard.append(QStringLiteral("dB.") + key);
    });
    CBManagedObject* b = ownerNamed(c.get(), QStringLiteral("Album"), QStringLiteral("B"));
    // One assignment changes two owners: album A gives up dA, and album B swaps dB for dA, which
    // leaves dB without an owner.
    dA->setValueForKey(CBVariant(b), QStringLiteral("Album"));
    EXPECT_EQ(links(c.get(), {"A", "B"}), (QStringList{"A: B", "B: -"}));
    EXPECT_EQ(toOne(ownerNamed(c.get(), QStringLiteral("Album"), QStringLiteral("A")), QStringLiteral("ItemDelegate")), nullptr);
    // contains() leaves the number and order of announcements open; what matters is that both
    // delegates heard about the change.
    EXPECT_TRUE(heard.contains(QStringLiteral("dA.Album")));
    EXPECT_TRUE(heard.contains(QStringLiteral("dB.Album")));
    // The updated objects are the two albums whose keys changed. A delegate among them would add a
    // third entry. They are sorted because the order of the updated objects is not part of the
    // test.
    QStringList updated = titles(c->updatedObjects());
    updated.sort();
    EXPECT_EQ(updated, (QStringList{"A", "B"}));

    // And back from the owner's side, onto the delegate that has none now.
    ownerNamed(c.get(), QStringLiteral("Album"), QStringLiteral("A"))->setValueForKey(CBVariant(dB), QStringLiteral("ItemDelegate"));
    EXPECT_EQ(links(c.get(), {"A", "B"}), (QStringList{"A: B", "B: A"}));
    ASSERT_TRUE(save(c.get()));
    EXPECT_EQ(links(reopen().get(), {"A", "B"}), (QStringList{"A: B", "B: A"}));
    // Clearing from the delegate's side clears the owner's key.
    dA->setValueForKey(QVariant(), QStringLiteral("Album"));
    ASSERT_TRUE(save(c.get()));
    // Read through a new coordinator, so the answer comes from the file and not from objects still
    // held by `c`.
    EXPECT_EQ(links(reopen().get(), {"A", "B"}), (QStringList{"A: -", "B: A"}));
    EXPECT_EQ(toOne(ownerNamed(reopen().get(), QStringLiteral("Album"), QStringLiteral("B")), QStringLiteral("ItemDelegate")),
              nullptr);
}

TEST_F(CBStoredByInverseTest, DeleteRulesApplyFromBothSides)
{
    for (const char* entity : {"Album", "Disc", "Track", "Composer"})
        for (const char* suffix : {"1", "2"})
            pair(QString::fromLatin1(entity), QString::fromLatin1(entity) + QString::fromLatin1(suffix), false);
    ASSERT_TRUE(save());
    auto c = newContext();
    // From the delegate: nullify clears the Album's and the Composer's key, cascade deletes the Disc.
    for (const char* id : {"Album1", "Disc1", "Composer1"})
        c->deleteObject(delegateNamed(c.get(), QString::fromLatin1(id)));
    // From the owner: the Album and the Disc cascade to their delegates, the Composer nullifies.
    for (auto [entity, title] : {std::pair{"Album", "Album2"}, {"Disc", "Disc2"}, {"Composer", "Composer2"}})
        c->deleteObject(ownerNamed(c.get(), QString::fromLatin1(entity), QString::fromLatin1(title)));
    ASSERT_TRUE(save(c.get()));
    auto check = reopen();
    // Album1 outlives its delegate and has its key cleared, while Album2 was deleted itself.
    EXPECT_EQ(titles(fetch(check.get(), QStringLiteral("Album"))), QStringList{"Album1"});
    EXPECT_EQ(toOne(fetch(check.get(), QStringLiteral("Album")).value(0), QStringLiteral("ItemDelegate")), nullptr);
    EXPECT_TRUE(fetch(check.get(), QStringLiteral("Disc")).isEmpty());
    // Fetching the abstract Person brings its Composers. Composer2 was deleted, and its delegate
    // survives as "Composer2: -" in the list below.
    EXPECT_EQ(titles(fetch(check.get(), QStringLiteral("Person"))), QStringList{"Composer1"});
    EXPECT_EQ(links(check.get(), {"Album1", "Album2", "Disc1", "Disc2", "Composer1", "Composer2", "Track1"}),
              (QStringList{"Album1: gone", "Album2: gone", "Disc1: gone", "Disc2: gone", "Composer1: gone", "Composer2: -",
                           "Track1: Track1"}));

    // Deny: a delegate that still leads to its Track cannot go; once the Track is gone it can.
    CBManagedObject* d = delegateNamed(c.get(), QStringLiteral("Track1"));
    // The rule is enforced when saving, not here: deleteObject() goes through and the save reports
    // the Track.
    c->deleteObject(d);
    QString error;
    EXPECT_FALSE(c->save(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("Track"))) << error.toStdString();
    // The failed save leaves the delegate's deletion pending. Deleting the Track removes the
    // obstacle, so the next save takes both away without asking for the delegate again.
    c->deleteObject(ownerNamed(c.get(), QStringLiteral("Track"), QStringLiteral("Track1")));
    ASSERT_TRUE(save(c.get()));
    EXPECT_EQ(links(reopen().get(), {"Track1", "Track2"}), (QStringList{"Track1: gone", "Track2: Track2"}));
}

TEST_F(CBStoredByInverseTest, UndoAndRedoRestoreBothSides)
{
    pair(QStringLiteral("Album"), QStringLiteral("A"), false);
    pair(QStringLiteral("Album"), QStringLiteral("B"), false);
    ASSERT_TRUE(save());
    CBUndoManager undo;
    // Groups are opened and closed by hand in `step`, since no event loop runs here to end them.
    // One undo() then takes back exactly one step.
    undo.setGroupsByEvent(false);
    auto c = newContext();
    c->setUndoManager(&undo);
    auto step = [&](const std::function<void()>& f) {
        undo.beginUndoGrouping();
        f();
        undo.endUndoGrouping();
    };
    // From "A: A, B: B" the steps lead to "A: B, B: -", then to A gone with album B's key cleared,
    // then to the new pair N.
    CBManagedObject* dA = delegateNamed(c.get(), QStringLiteral("A"));
    // A move from the delegate's side, a delete with nullify, and a new pair linked before any save.
    step([&] { dA->setValueForKey(CBVariant(ownerNamed(c.get(), QStringLiteral("Album"), QStringLiteral("B"))), QStringLiteral("Album")); });
    step([&] { c->deleteObject(dA); });
    step([&] { pair(QStringLiteral("Album"), QStringLiteral("N"), true, c.get()); });
    EXPECT_EQ(links(c.get(), {"A", "B", "N"}), (QStringList{"A: gone", "B: -", "N: N"}));
    // Takes back the insertion of N together with its link.
    c->undo();
    EXPECT_EQ(links(c.get(), {"A", "B", "N"}), (QStringList{"A: gone", "B: -", "N: gone"}));
    // Brings dA back under album B, where it was when deleted, so the cleared key on the owner's
    // side must return as well.
    c->undo();
    EXPECT_EQ(links(c.get(), {"A", "B"}), (QStringList{"A: B", "B: -"}));
    // Reverses the move: a single step has to give both albums their former delegates.
    c->undo();
    EXPECT_EQ(links(c.get(), {"A", "B"}), (QStringList{"A: A", "B: B"}));
    // Repeats the move alone; the deletion and the new pair stay undone, and this state is saved.
    c->redo();
    EXPECT_EQ(links(c.get(), {"A", "B"}), (QStringList{"A: B", "B: -"}));
    ASSERT_TRUE(save(c.get()));
    // Undo after the save; the store learns it with the next one.
    c->undo();
    EXPECT_EQ(links(c.get(), {"A", "B"}), (QStringList{"A: A", "B: B"}));
    ASSERT_TRUE(save(c.get()));
    EXPECT_EQ(links(reopen().get(), {"A", "B"}), (QStringList{"A: A", "B: B"}));
    // Detached before the undo manager and the context go out of scope.
    c->setUndoManager(nullptr);
}

TEST_F(CBStoredByInverseTest, MergingAnotherContextsSaveKeepsBothSides)
{
    pair(QStringLiteral("Album"), QStringLiteral("A"), false);
    pair(QStringLiteral("Album"), QStringLiteral("B"), false);
    ASSERT_TRUE(save());
    // The main context has read both sides.
    EXPECT_EQ(links(context.get(), {"A", "B"}), (QStringList{"A: A", "B: B"}));
    // The back-links were read just above, so the context already holds answers that the merge has
    // to replace.
    CBManagedObject* dA = delegateNamed(context.get(), QStringLiteral("A"));
    int heard = 0;
    dA->addObserver(QStringLiteral("Album"), [&](CBObject*, const QString&) { ++heard; });

    auto other = newContext();
    // Outlives the handler, which copies the notification here so that it can be merged later,
    // outside the save.
    CBNotification note;
    int token = CBNotificationCenter::defaultCenter().addObserver(CBManagedObjectContextDidSaveNotification, other.get(),
                                                                   [&](const CBNotification& n) { note = n; });
    // Only the albums record this move; the delegates A and B are not changed objects. The merging
    // context has to work out their new back-links from the owners.
    delegateNamed(other.get(), QStringLiteral("A"))
        ->setValueForKey(CBVariant(ownerNamed(other.get(), QStringLiteral("Album"), QStringLiteral("B"))), QStringLiteral("Album"));
    pair(QStringLiteral("Album"), QStringLiteral("N"), true, other.get());
    ASSERT_TRUE(save(other.get()));
    // Removed as soon as the save is done, because the handler refers to local variables.
    CBNotificationCenter::defaultCenter().removeObserver(token);

    // Brings over two updated albums and a new pair. Delegate B must lose its owner although the
    // saved changes touch it just through its album.
    context->mergeChangesFromContextDidSaveNotification(note);
    EXPECT_EQ(links(context.get(), {"A", "B", "N"}), (QStringList{"A: B", "B: -", "N: N"}));
    EXPECT_EQ(toOne(ownerNamed(context.get(), QStringLiteral("Album"), QStringLiteral("A")), QStringLiteral("ItemDelegate")), nullptr);
    // The observer sits on a delegate that the other context did not record as changed, yet it
    // must hear that its album is another one.
    EXPECT_GT(heard, 0);

    // And a delete of a delegate (nullify) merged the same way.
    other->deleteObject(delegateNamed(other.get(), QStringLiteral("N")));
    // Added after the deletion and before the save, because the notification to merge is the one
    // sent by saving.
    token = CBNotificationCenter::defaultCenter().addObserver(CBManagedObjectContextDidSaveNotification, other.get(),
                                                              [&](const CBNotification& n) { note = n; });
    ASSERT_TRUE(save(other.get()));
    CBNotificationCenter::defaultCenter().removeObserver(token);
    context->mergeChangesFromContextDidSaveNotification(note);
    EXPECT_EQ(links(context.get(), {"N"}), QStringList{"N: gone"});
    // Album N stays, since the delegate nullifies it, but must no longer lead to the deleted
    // delegate.
    EXPECT_EQ(toOne(ownerNamed(context.get(), QStringLiteral("Album"), QStringLiteral("N")), QStringLiteral("ItemDelegate")), nullptr);
}

TEST_F(CBStoredByInverseTest, FetchesThroughBackLinksMatchTheInMemoryReference)
{
    // Odd numbers become albums and even ones discs: x1, x3 and x5 against x0, x2 and x4. Pairs 0
    // and 3 are linked from the delegate's side.
    for (int i = 0; i < 6; ++i)
        pair(i % 2 ? QStringLiteral("Album") : QStringLiteral("Disc"), QStringLiteral("x%1").arg(i), i % 3 == 0);
    insert(QStringLiteral("ItemDelegate"), {{QStringLiteral("UniqueID"), QStringLiteral("lonely")}});
    ASSERT_TRUE(save());
    // Unsaved: a delegate moves to another album, a new album takes a stored delegate.
    CBManagedObject* d1 = delegateNamed(context.get(), QStringLiteral("x1"));
    // Delegate x1 now belongs to album x3. Delegate x3 and album x1 are both left without a
    // partner.
    d1->setValueForKey(CBVariant(ownerNamed(context.get(), QStringLiteral("Album"), QStringLiteral("x3"))), QStringLiteral("Album"));
    insert(QStringLiteral("Album"), {{QStringLiteral("Title"), QStringLiteral("new")},
                                     {QStringLiteral("ItemDelegate"), CBVariant(delegateNamed(context.get(), QStringLiteral("lonely")))}});
    // With the moves above, the first predicate finds x1, the second "lonely", and "Album == nil
    // AND Disc == nil" finds x3. The list also covers comparison with nil, inequality and an OR
    // across two back-links.
    const QStringList predicates{"Album.Title == 'x3'", "Album.Title == 'new'", "Album.Title == nil", "Disc.Title != 'x0'",
                                 "Album == nil AND Disc == nil", "Album.Title IN {'x1', 'x5'} OR Disc.Title == 'x2'"};
    // The round with unsaved changes must come first, because the second one saves them and the
    // same predicates then run against the store's own rows.
    for (bool withChanges : {true, false}) {
        if (!withChanges)
            ASSERT_TRUE(save());
        for (const QString& format : predicates) {
            QStringList ids;
            for (CBManagedObject* o : fetch(context.get(), QStringLiteral("ItemDelegate"), format))
                ids.append(o->valueForKey(QStringLiteral("UniqueID")).toString());
            // The switch is not tied to this context, so it is turned on again before the next
            // predicate. fetch() reports errors without leaving the loop, so the line that
            // restores it is reached.
            CBStoreSetSQLTranslationEnabled(false);
            QStringList reference;
            for (CBManagedObject* o : fetch(context.get(), QStringLiteral("ItemDelegate"), format))
                reference.append(o->valueForKey(QStringLiteral("UniqueID")).toString());
            CBStoreSetSQLTranslationEnabled(true);
            // No sort order was requested, so both lists are sorted before they are compared.
            ids.sort();
            reference.sort();
            EXPECT_EQ(ids, reference) << format.toStdString() << (withChanges ? " with unsaved changes" : "");
            // Counting is checked against the same reference, with translation on again.
            CBFetchRequest request(QStringLiteral("ItemDelegate"));
            request.setPredicate(CBPredicate::predicateWithFormat(format));
            EXPECT_EQ(context->countForFetchRequest(request), reference.size()) << format.toStdString();
        }
    }
    // A fixed answer beside the comparison, since both ways of fetching could agree on the same
    // wrong result.
    EXPECT_EQ(titles(fetch(context.get(), QStringLiteral("ItemDelegate"), QStringLiteral("Album.Title == 'x3'")), QStringLiteral("UniqueID")),
              QStringList{"x1"});
}

TEST_F(CBStoredByInverseTest, AStoreWrittenWithBothColumnsOpensAndItsExtraColumnsAreUnused)
{
    // Written when the back-links had columns of their own (same model version).
    context.reset();
    // reopen() and openCoordinator() read `path`, so they now work on this file. The fixture's
    // coordinator stays on the first one, which is why newContext() is not used here.
    path = dir.filePath(QStringLiteral("Written before"));
    {
        auto old = makeCompanionModel(false);
        ASSERT_TRUE(old->validate());
        // A context of its own in an inner block, so it is gone before the file is opened with the
        // other model.
        CBManagedObjectContext c(openCoordinator(CBManagedObjectModelPtr(old)));
        pair(QStringLiteral("Album"), QStringLiteral("A"), true, &c);
        pair(QStringLiteral("Album"), QStringLiteral("B"), false, &c);
        ASSERT_TRUE(save(&c));
    }
    // Makes sure the file really has the extra column; otherwise the rest would prove nothing.
    ASSERT_TRUE(columnsOf(path, QStringLiteral("t_ItemDelegate")).contains(QStringLiteral("r_Album")));
    // Opened with the fixture's flagged model, which has the same identifier and version as the
    // one that wrote the file.
    auto c = reopen();
    EXPECT_EQ(links(c.get(), {"A", "B"}), (QStringList{"A: A", "B: B"}));
    // From here the old r_Album value of delegate A is out of date. Reading "A: B" after reopening
    // shows that the owner's key is the one believed.
    delegateNamed(c.get(), QStringLiteral("A"))
        ->setValueForKey(CBVariant(ownerNamed(c.get(), QStringLiteral("Album"), QStringLiteral("B"))), QStringLiteral("Album"));
    pair(QStringLiteral("Album"), QStringLiteral("N"), true, c.get());
    ASSERT_TRUE(save(c.get()));
    EXPECT_EQ(links(reopen().get(), {"A", "B", "N"}), (QStringList{"A: B", "B: -", "N: N"}));
}

TEST_F(CBStoredByInverseTest, MigratingInPlaceFillsTheColumnsOfBackLinksThatGetThemAgain)
{
    // Version 1 stores both sides, version 2 only the owners' keys, version 3 both sides again.
    context.reset();
    path = dir.filePath(QStringLiteral("Migrating"));
    // Opens the same file with the given form of the model. Each call raises the version, which is
    // what makes the store migrate.
    auto open = [&](bool byInverse, int version) {
        auto m = makeCompanionModel(byInverse, version);
        EXPECT_TRUE(m->validate());
        return std::make_unique<CBManagedObjectContext>(openCoordinator(CBManagedObjectModelPtr(m)));
    };
    {
        auto c = open(false, 1);
        pair(QStringLiteral("Album"), QStringLiteral("A"), false, c.get());
        pair(QStringLiteral("Album"), QStringLiteral("B"), false, c.get());
        ASSERT_TRUE(save(c.get()));
    }
    {
        // Only the owners' columns change now; the delegates' old columns go out of date.
        auto c = open(true, 2);
        // The delegate's old column still names album A after this save, while the owners' keys
        // say album B.
        delegateNamed(c.get(), QStringLiteral("A"))
            ->setValueForKey(CBVariant(ownerNamed(c.get(), QStringLiteral("Album"), QStringLiteral("B"))), QStringLiteral("Album"));
        pair(QStringLiteral("Composer"), QStringLiteral("C"), true, c.get());
        ASSERT_TRUE(save(c.get()));
        // Read from the file without a coordinator. The names are in alphabetical order, so Person
        // comes before Track although the model adds Track first.
        EXPECT_EQ(CBPersistentStoreCoordinator::metadataForPersistentStore(path).value(QStringLiteral("storedByInverse")).toString(),
                  QStringLiteral("ItemDelegate.Album,ItemDelegate.Disc,ItemDelegate.Person,ItemDelegate.Track"));
    }
    auto c = open(false, 3);
    // openCoordinator() returns null when the store cannot be opened, so a failed migration stops
    // here.
    ASSERT_TRUE(c->persistentStoreCoordinator());
    EXPECT_EQ(links(c.get(), {"A", "B", "C"}), (QStringList{"A: B", "B: -", "C: C"}));
    // The delegates' own columns hold the keys again.
    CBSQLiteConnection db;
    ASSERT_TRUE(db.open(path, false, true, nullptr));
    // Joins on the delegate's own column, past the model. The LEFT JOIN keeps delegates without an
    // album, and ORDER BY fixes the order of the rows.
    auto s = db.prepareOnce(QStringLiteral("SELECT d.a_UniqueID, a.a_Title FROM t_ItemDelegate d LEFT JOIN t_Album a ON a.pk = d.r_Album "
                                           "ORDER BY d.a_UniqueID"));
    ASSERT_TRUE(s);
    QStringList rows;
    while (s->step() == CBSQLiteStatement::Row)
        rows.append(s->text(0) + u'>' + s->text(1));
    // Columns kept from version 1 would give "A>A" and "B>B". C has no album because its owner is
    // a Composer.
    EXPECT_EQ(rows, (QStringList{"A>B", "B>", "C>"}));
}
