#include "CBDocumentFixture.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBUserDefinedField.h"
#include "store/CBPredicate.h"

// The one-time rebuild of the search texts when a collection is opened without
// kCheckForOldSearchStrings: every stored text goes, each album gets the text it makes now, and
// the flag is kept so that it happens once.
class CBSearchTextRebuildTest : public CBDocumentFixture
{
protected:
    // The test albums and enough plain ones that the rebuild takes several batches; every level
    // holds a stale text, one text belongs to nothing, and Abbey Road has a user-field value.
    QString makeUpgradedPackage(const QString& name)
    {
        const QString package = path(name);
        QList<CBFixtureAlbum> albums = CBFixtureCollection::testAlbums();
        QStringList fillers;
        for (int i = 0; i < 600; ++i)
            fillers.append(QStringLiteral("Filler %1").arg(i, 3, 10, QLatin1Char('0')));
        albums += CBFixtureCollection::titled(fillers);
        const QString written = CBFixtureCollection::write(package, albums);
        EXPECT_TRUE(written.isEmpty()) << str(written);

        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        EXPECT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error)) << str(error);
        CBManagedObjectContext context(coordinator);
        CBDocumentState* state = CBDocumentState::attach(&context);
        CBUserDefinedField* note = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(&context),
                                                              QStringLiteral("Note"), CBUserDefinedField::TypeText,
                                                              QStringLiteral("1"), 1, &context);
        for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Collectible")))) {
            auto* level = dynamic_cast<CBCollectible*>(object);
            if (!level)
                continue;
            if (level->Title() == QStringLiteral("Abbey Road"))
                level->addUserDefinedValueFromString(QStringLiteral("first pressing"), note);
            CBSearchString* text = level->SearchString();
            if (!text) {
                text = dynamic_cast<CBSearchString*>(context.insertNewObject(QStringLiteral("SearchString")));
                level->setSearchString(text);
            }
            text->setSearchString(QStringLiteral("stale"));
        }
        context.insertNewObject(QStringLiteral("SearchString"))->setValueForKey(QStringLiteral("stale"), QStringLiteral("SearchString"));
        EXPECT_TRUE(context.save(&error)) << str(error);
        EXPECT_TRUE(CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"),
                                              QVariantMap{{QStringLiteral("kPreferencesAutoIncrementIndexNumber"), true}}));
        return package;
    }
};

TEST_F(CBSearchTextRebuildTest, AnUpgradedCollectionGetsEachAlbumsTextOnceAndTheFlag)
{
    const QString package = makeUpgradedPackage(QStringLiteral("Upgraded.qdbx"));
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->preferenceForKey(kCheckForOldSearchStrings), QVariant(true));
    EXPECT_EQ(preferencesOnDisk(package).value(kCheckForOldSearchStrings), QVariant(true));
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());

    // The document's own albums answer the new texts.
    const QList<CBCollectible*> shown = document->allRootObjects();
    ASSERT_EQ(shown.size(), 605);
    for (CBCollectible* album : shown) {
        const CBSearchString* text = album->SearchString();
        ASSERT_TRUE(text) << str(album->Title());
        EXPECT_TRUE(text->SearchString().contains(album->Title())) << str(album->Title());
    }
    // The quick search finds an album by a text only the rebuild wrote, in the store and in the
    // document's own objects.
    const auto predicate = delegate.searchPredicateForString(QStringLiteral("FIRST pressing"));
    CBFetchRequest search(QStringLiteral("Album"));
    search.setPredicate(predicate);
    const QList<CBManagedObject*> found = document->managedObjectContext()->executeFetchRequest(search);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.constFirst()->valueForKey(QStringLiteral("Title")), QVariant(QStringLiteral("Abbey Road")));
    for (CBCollectible* album : shown)
        EXPECT_EQ(predicate->evaluateWithObject(CBVariant(album)), album->Title() == QStringLiteral("Abbey Road")) << str(album->Title());
    document->close();

    // In the store: one text per album, the one it makes now; no other level keeps one.
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    ASSERT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error)) << str(error);
    CBManagedObjectContext context(coordinator);
    CBDocumentState::attach(&context)->loadUserDefinedFields();
    EXPECT_EQ(context.countForFetchRequest(CBFetchRequest(QStringLiteral("SearchString"))), 605);
    int albums = 0;
    for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Collectible")))) {
        auto* level = dynamic_cast<CBCollectible*>(object);
        ASSERT_TRUE(level);
        if (!dynamic_cast<CBAlbum*>(level)) {
            EXPECT_FALSE(level->SearchString()) << str(level->entity()->name()) << " " << str(level->Title());
            continue;
        }
        ++albums;
        CBSearchString* text = level->SearchString();
        ASSERT_TRUE(text) << str(level->Title());
        const QString stored = text->SearchString();
        level->updateSearchField();
        EXPECT_EQ(stored, text->SearchString()) << str(level->Title());
        if (level->Title() == QStringLiteral("Abbey Road")) {
            const QStringList lines = stored.split(u'\n');
            for (const char* expected : {"Abbey Road", "The Beatles", "Rock", "first pressing"})
                EXPECT_TRUE(stored.contains(QString::fromLatin1(expected))) << expected << " in " << str(stored);
            EXPECT_FALSE(lines.contains(QStringLiteral("stale")));
        }
    }
    EXPECT_EQ(albums, 605);
}

// The rebuild asked for from the menu on an open collection whose albums' texts the document has
// read: the document answers the rebuilt texts, and nothing is left unsaved.
TEST_F(CBSearchTextRebuildTest, ARebuildOnRequestLeavesTheOpenDocumentCurrent)
{
    PackageContents contents;
    contents.albumTitles = {QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green"), QStringLiteral("Moanin'")};
    CBDocument* document = open(makePackage(QStringLiteral("Asked.qdbx"), contents));
    ASSERT_TRUE(document);
    CBManagedObjectContext* context = document->managedObjectContext();
    QHash<CBCollectible*, CBSearchString*> before;
    for (CBCollectible* album : document->allRootObjects()) {
        ASSERT_TRUE(album->SearchString());
        album->SearchString()->setSearchString(QStringLiteral("stale"));
        before.insert(album, album->SearchString());
    }
    ASSERT_TRUE(context->save());

    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn); // Yes
    document->regenerateSearchStringsWithAlert(true);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QStringLiteral("SearchString"))), 3);
    for (CBCollectible* album : document->allRootObjects()) {
        const CBSearchString* text = album->SearchString();
        ASSERT_TRUE(text) << str(album->Title());
        EXPECT_NE(text, before.value(album)) << "the old text object is still answered";
        EXPECT_TRUE(text->SearchString().contains(album->Title())) << str(text->SearchString());
        EXPECT_FALSE(text->SearchString().contains(QStringLiteral("stale")));
    }
}
