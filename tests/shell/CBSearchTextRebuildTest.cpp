/*
 * Checks that rebuilding the search texts gives each album the text its objects make, both when a
 * package is opened and when the rebuild is requested on an open document. The packages for the
 * opening cases are filled through a coordinator and context of their own, which are gone before a
 * document opens the same store. The results are then read twice: from the open document's
 * objects, and from the store through a fresh context, so that a rebuild reaching only one of the
 * two would show. The last test also compares the two ways of making a text, from stored rows and
 * from objects, before it lets the opening rebuild store its own.
 */
#include "CBDocumentFixture.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBPerson.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBAlbumSearchTextRows.h"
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
        // The numbers are padded to three digits, so 7 gives "Filler 007" and 599 gives "Filler
        // 599". With equal lengths no filler title is part of another, which matters because the
        // test looks for the title inside the text: unpadded, "Filler 1" would also be found in
        // the text of "Filler 10".
        for (int i = 0; i < 600; ++i)
            fillers.append(QStringLiteral("Filler %1").arg(i, 3, 10, QLatin1Char('0')));
        albums += CBFixtureCollection::titled(fillers);
        // The writer answers an empty string on success and otherwise the reason, which becomes
        // the message of the failed expectation.
        const QString written = CBFixtureCollection::write(package, albums);
        EXPECT_TRUE(written.isEmpty()) << str(written);

        // The store is changed directly, without a document, so the rebuild on opening does not
        // run while the stale texts are being planted. Coordinator and context are locals and end
        // with this function, before the test opens the package.
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        EXPECT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error)) << str(error);
        CBManagedObjectContext context(coordinator);
        CBDocumentState* state = CBDocumentState::attach(&context);
        CBUserDefinedField* note = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(&context),
                                                              QStringLiteral("Note"), CBUserDefinedField::TypeText,
                                                              QStringLiteral("1"), 1, &context);
        // A fetch of Collectible answers the levels below the albums as well as the albums, so
        // discs and tracks get a stale text too. The test later expects those to have none left.
        for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Collectible")))) {
            auto* level = dynamic_cast<CBCollectible*>(object);
            if (!level)
                continue;
            // This value is added without updating the album's text, which becomes "stale" just
            // below. Finding "first pressing" in the text later therefore proves that the rebuild
            // put it there.
            if (level->Title() == QStringLiteral("Abbey Road"))
                level->addUserDefinedValueFromString(QStringLiteral("first pressing"), note);
            CBSearchString* text = level->SearchString();
            // A level that already has a text object keeps it and has its content overwritten; the
            // others get a new one. Either way each level ends with one text reading "stale".
            if (!text) {
                text = dynamic_cast<CBSearchString*>(context.insertNewObject(QStringLiteral("SearchString")));
                level->setSearchString(text);
            }
            text->setSearchString(QStringLiteral("stale"));
        }
        // This text is linked to no level, so a rebuild that went only from levels to their texts
        // would miss it. The count of 605 in the store is what catches it.
        context.insertNewObject(QStringLiteral("SearchString"))->setValueForKey(QStringLiteral("stale"), QStringLiteral("SearchString"));
        EXPECT_TRUE(context.save(&error)) << str(error);
        // The preferences are written with this one key, so kCheckForOldSearchStrings is absent,
        // and its absence is what makes the next opening rebuild.
        EXPECT_TRUE(CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"),
                                              QVariantMap{{QStringLiteral("kPreferencesAutoIncrementIndexNumber"), true}}));
        return package;
    }
};

// Opens the prepared package once and follows the result from the preferences through the live
// objects and the search into the store. The order matters: the document is examined while open,
// then closed, and only then is the store read by a second coordinator.
TEST_F(CBSearchTextRebuildTest, AnUpgradedCollectionGetsEachAlbumsTextOnceAndTheFlag)
{
    const QString package = makeUpgradedPackage(QStringLiteral("Upgraded.qdbx"));
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->preferenceForKey(kCheckForOldSearchStrings), QVariant(true));
    // The file is read while the document is still open, so the flag must have been written during
    // the opening and not merely be waiting for the close.
    EXPECT_EQ(preferencesOnDisk(package).value(kCheckForOldSearchStrings), QVariant(true));
    // A rebuild that left its changes in the document's context would make a collection look
    // edited that the user has only opened.
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());

    // The document's own albums answer the new texts.
    const QList<CBCollectible*> shown = document->allRootObjects();
    // The 600 fillers and the 5 test albums. The check stops the test here on a wrong number,
    // because the loops below would pass on an empty list.
    ASSERT_EQ(shown.size(), 605);
    for (CBCollectible* album : shown) {
        const CBSearchString* text = album->SearchString();
        ASSERT_TRUE(text) << str(album->Title());
        // The planted text "stale" contains no album's title, so an album still answering its old
        // text fails here.
        EXPECT_TRUE(text->SearchString().contains(album->Title())) << str(album->Title());
    }
    // The quick search finds an album by a text only the rebuild wrote, in the store and in the
    // document's own objects.
    const auto predicate = delegate.searchPredicateForString(QStringLiteral("FIRST pressing"));
    // The fetch runs the predicate against the store, and the loop after it evaluates the same
    // predicate on objects in memory. The search is typed as "FIRST pressing" while the value is
    // "first pressing", so both ways must ignore case.
    CBFetchRequest search(QStringLiteral("Album"));
    search.setPredicate(predicate);
    const QList<CBManagedObject*> found = document->managedObjectContext()->executeFetchRequest(search);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.constFirst()->valueForKey(QStringLiteral("Title")), QVariant(QStringLiteral("Abbey Road")));
    // Each album is checked, not just the one that should match: the predicate must be true for
    // Abbey Road and false for the other 604.
    for (CBCollectible* album : shown)
        EXPECT_EQ(predicate->evaluateWithObject(CBVariant(album)), album->Title() == QStringLiteral("Abbey Road")) << str(album->Title());
    document->close();

    // In the store: one text per album, the one it makes now; no other level keeps one.
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    ASSERT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error)) << str(error);
    CBManagedObjectContext context(coordinator);
    // The fields are loaded before any text is made again below. Abbey Road's stored text contains
    // a user-field value, and the text made here has to come out equal to it.
    CBDocumentState::attach(&context)->loadUserDefinedFields();
    // Together with the loop below this accounts for every text: 605 albums with one each and none
    // on other levels leave no room for the unattached one.
    EXPECT_EQ(context.countForFetchRequest(CBFetchRequest(QStringLiteral("SearchString"))), 605);
    int albums = 0;
    for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Collectible")))) {
        auto* level = dynamic_cast<CBCollectible*>(object);
        ASSERT_TRUE(level);
        if (!dynamic_cast<CBAlbum*>(level)) {
            // These levels were each given a stale text by makeUpgradedPackage, so having none
            // means it was removed, not that it never existed.
            EXPECT_FALSE(level->SearchString()) << str(level->entity()->name()) << " " << str(level->Title());
            continue;
        }
        ++albums;
        CBSearchString* text = level->SearchString();
        ASSERT_TRUE(text) << str(level->Title());
        // The stored text is copied first, because updateSearchField() writes the newly made text
        // into the album and the stored one could no longer be compared.
        const QString stored = text->SearchString();
        level->updateSearchField();
        EXPECT_EQ(stored, text->SearchString()) << str(level->Title());
        if (level->Title() == QStringLiteral("Abbey Road")) {
            // The expected words are looked for anywhere in the text, but "stale" is compared with
            // whole lines, so a longer line that happened to contain those letters would not
            // count.
            const QStringList lines = stored.split(u'\n');
            for (const char* expected : {"Abbey Road", "The Beatles", "Rock", "first pressing"})
                EXPECT_TRUE(stored.contains(QString::fromLatin1(expected))) << expected << " in " << str(stored);
            EXPECT_FALSE(lines.contains(QStringLiteral("stale")));
        }
    }
    // Shows that the loop really met all the albums; with none fetched, its expectations would
    // have passed unchecked.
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
    // Keeps each album's text object from before the rebuild. The pointers are later compared as
    // addresses and not followed, since the rebuild may have deleted what they point to.
    QHash<CBCollectible*, CBSearchString*> before;
    for (CBCollectible* album : document->allRootObjects()) {
        ASSERT_TRUE(album->SearchString());
        album->SearchString()->setSearchString(QStringLiteral("stale"));
        before.insert(album, album->SearchString());
    }
    // The stale texts are saved so that store and document agree on them and the context has no
    // changes of its own when the rebuild starts. Changes found afterwards then come from the
    // rebuild.
    ASSERT_TRUE(context->save());

    // The answer has to be queued before the call, which puts its question while it runs.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn); // Yes
    document->regenerateSearchStringsWithAlert(true);
    EXPECT_FALSE(context->hasChanges());
    // One text for each of the 3 albums. New texts added beside the old ones would give 6.
    EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QStringLiteral("SearchString"))), 3);
    for (CBCollectible* album : document->allRootObjects()) {
        const CBSearchString* text = album->SearchString();
        ASSERT_TRUE(text) << str(album->Title());
        EXPECT_NE(text, before.value(album)) << "the old text object is still answered";
        EXPECT_TRUE(text->SearchString().contains(album->Title())) << str(text->SearchString());
        EXPECT_FALSE(text->SearchString().contains(QStringLiteral("stale")));
    }
}

// The rebuild reads what each text takes beyond the album's own row as rows: on albums holding
// every kind of value the text takes, on the album and on every level, the rows give each album
// the text its objects give it (composers by either name order), and an album a level of which
// holds user-field values is left to its objects.
TEST_F(CBSearchTextRebuildTest, TextsFromStoredRowsEqualThoseTheObjectsMake)
{
    // The package starts with the plain test albums, so the rows are also compared with the
    // objects on ordinary content and not just on the three special albums added below.
    const QString package = path(QStringLiteral("Rows.qdbx"));
    const QString written = CBFixtureCollection::write(package, CBFixtureCollection::testAlbums());
    ASSERT_TRUE(written.isEmpty()) << str(written);
    const QString store = package + QStringLiteral("/Music_data");
    {
        // The surrounding block ends this coordinator and context after the save, so the passes
        // below read what was stored and not objects left over from building it.
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        ASSERT_TRUE(coordinator->addPersistentStore(store, &error)) << str(error);
        CBManagedObjectContext context(coordinator);
        CBDocumentState* state = CBDocumentState::attach(&context);
        CBUserDefinedField* note = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(&context),
                                                              QStringLiteral("Note"), CBUserDefinedField::TypeText,
                                                              QStringLiteral("1"), 1, &context);
        // Inserts an object and sets its values by key. The map goes from key to value, while
        // setValueForKey() takes the value first.
        auto make = [&context](const char* entity, const QVariantMap& values = {}) {
            CBManagedObject* object = context.insertNewObject(QString::fromLatin1(entity));
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                object->setValueForKey(it.value(), it.key());
            return object;
        };
        // Makes a level, role or link and ties it to its owner through the relationship named by
        // parentKey. The same entity can hang from different owners: a Track goes under a "Header"
        // or directly under a "Disc".
        auto under = [&make](const char* entity, const char* parentKey, CBManagedObject* parent, const QVariantMap& values = {}) {
            CBManagedObject* level = make(entity, values);
            level->setValueForKey(CBVariant(parent), QString::fromLatin1(parentKey));
            return level;
        };
        auto named = [&make](const char* entity, const QString& name) {
            return make(entity, {{QStringLiteral("DisplayName"), name}});
        };
        // The subtitle is left out when it is null but stored when it is merely empty.
        // title("Part") therefore sets no SubTitle, while title("", "") stores an empty one, and
        // the text has to cope with both.
        const auto title = [](const QString& text, const QString& subTitle = {}) {
            QVariantMap values{{QStringLiteral("Title"), text}};
            if (!subTitle.isNull())
                values.insert(QStringLiteral("SubTitle"), subTitle);
            return values;
        };
        // Every role kind with its person, and a composition, owned by `level`; the names say whose.
        const QList<std::pair<const char*, const char*>> roles{
            {"Artist", "ArtistPerson"},   {"Chorus", "ChorusPerson"}, {"Conductor", "ConductorPerson"},
            {"Composer", "ComposerPerson"}, {"Credit", "CreditPerson"}, {"Musician", "MusicianPerson"},
            {"Orchestra", "OrchestraPerson"}};
        // The owner's name is part of each value, for example "Artist of the disc" or "Suite of
        // the part". A line in the finished text thus shows which level and which role it came
        // from, and one that is missing points to the lookup that failed.
        auto people = [&](CBManagedObject* level, const char* levelKey, const QString& whose) {
            for (const auto& [role, person] : roles) {
                CBManagedObject* object = under(role, levelKey, level);
                // The person's entity name serves as the relationship's key too: an Artist holds
                // its ArtistPerson under "ArtistPerson".
                object->setValueForKey(CBVariant(named(person, QStringLiteral("%1 %2").arg(QLatin1String(role), whose))),
                                       QString::fromLatin1(person));
            }
            CBManagedObject* link = under("CompositionCollectible", levelKey, level);
            link->setValueForKey(CBVariant(named("Composition", QStringLiteral("Suite ") + whose)), QStringLiteral("Composition"));
            level->setValueForKey(CBVariant(named("Label", QStringLiteral("Label ") + whose)), QStringLiteral("Label"));
        };

        CBManagedObject* rich = make("Album", title(QStringLiteral("Rich \u65e5\u672c"), QStringLiteral("Album sub")));
        people(rich, "Album", QStringLiteral("of the album"));
        // This replaces the label that people() has just set, so the text is expected to hold
        // "Album label" for the album.
        rich->setValueForKey(CBVariant(named("Label", QStringLiteral("Album label"))), QStringLiteral("Label"));
        // The album's own values: one of each kind, sets of two, and a composer with name parts.
        for (const char* value : {"Location", "Format", "AlbumLookup1", "AlbumLookup2", "Boxset"})
            rich->setValueForKey(CBVariant(named(value, QStringLiteral("%1 \u00e9").arg(QLatin1String(value)))), QString::fromLatin1(value));
        rich->setValueForKey(CBVariant(named("Owner", QStringLiteral("Owner \u00e9"))), QStringLiteral("Owner"));
        for (const auto& [set, value] : {std::pair{"Genres", "Genre"}, {"Studios", "Studio"}, {"Tags", "Tag"}, {"Extras", "Extra"}})
            for (const QString& which : {QStringLiteral("one"), QStringLiteral("two")})
                rich->addObject(QString::fromLatin1(set), named(value, QStringLiteral("%1 %2").arg(QLatin1String(value), which)));
        rich->addObject(QStringLiteral("Genres"), make("Genre")); // no name
        // The display name differs from the name parts so that the two orders can be told apart:
        // "J. S. Bach" normally, "Bach, Johann Sebastian" with the last name first.
        auto* bach = dynamic_cast<CBPerson*>(named("ComposerPerson", QStringLiteral("J. S. Bach")));
        bach->setFirstName(QStringLiteral("Johann Sebastian"));
        bach->setLastName(QStringLiteral("Bach"));
        under("Composer", "Album", rich)->setValueForKey(CBVariant(bach), QStringLiteral("ComposerPerson"));
        // With a last name but no first name there is nothing to turn round, and "Anonymous" is
        // expected in both orders.
        auto* half = dynamic_cast<CBPerson*>(named("ComposerPerson", QStringLiteral("Anonymous")));
        half->setLastName(QStringLiteral("Nobody"));
        under("Composer", "Album", rich)->setValueForKey(CBVariant(half), QStringLiteral("ComposerPerson"));
        under("Chorus", "Album", rich); // no person
        // Links: an online link counts only with a description, then with its address too.
        under("LocalLink", "Album", rich, {{QStringLiteral("Description"), QStringLiteral("Booklet")},
                                           {QStringLiteral("URL"), QStringLiteral("file:///booklet.pdf")}});
        // A local link with neither description nor address, so the rows reader meets missing
        // values here as well.
        under("LocalLink", "Album", rich);
        under("OnlineLink", "Album", rich, {{QStringLiteral("Description"), QStringLiteral("Review")},
                                            {QStringLiteral("URL"), QStringLiteral("https://example.org/review")}});
        under("OnlineLink", "Album", rich, {{QStringLiteral("URL"), QStringLiteral("https://example.org/hidden")}});
        under("OnlineLink", "Album", rich, {{QStringLiteral("Description"), QStringLiteral("Nowhere")}});
        CBManagedObject* disc = under("Disc", "Album", rich, title(QStringLiteral("Disc \u2160"), QStringLiteral("Disc sub")));
        people(disc, "Disc", QStringLiteral("of the disc"));
        CBManagedObject* header = under("Header", "Disc", disc, title(QStringLiteral("Act \u2160"), QStringLiteral("Header sub")));
        people(header, "Header", QStringLiteral("des Kopfes \u00fc"));
        // This track hangs from a header and the next one directly from the disc, so the tracks
        // have to be collected along both paths.
        CBManagedObject* first = under("Track", "Header", header, title(QStringLiteral("\u00dcberture"), QStringLiteral("Op. 1")));
        people(first, "Track", QStringLiteral("of \u00dcberture"));
        // The title is null and only the subtitle has content, which must still reach the text.
        CBManagedObject* second = under("Track", "Disc", disc, title(QString(), QStringLiteral("Untitled's sub")));
        people(second, "Track", QStringLiteral("of the untitled"));
        CBManagedObject* part = under("SubTrack", "Track", second, title(QStringLiteral("Part \u16a0"), QStringLiteral("Sub \u2603")));
        people(part, "SubTrack", QStringLiteral("of the part"));
        // Repeats the title of the track under the header. Rows and objects must treat a text that
        // occurs twice in one album alike, or the comparison of the whole texts fails.
        under("SubTrack", "Track", second, title(QStringLiteral("\u00dcberture"))); // the same text again
        // Empty values: a person and a composition without names, a role without a person, a
        // label without a companion, empty titles.
        CBManagedObject* bare = under("Disc", "Album", rich);
        CBManagedObject* plain = under("Track", "Disc", bare, title(QStringLiteral(""), QStringLiteral("")));
        // The person exists but its name is null, unlike the Musician below, which has no person
        // at all.
        under("Artist", "Track", plain)->setValueForKey(CBVariant(named("ArtistPerson", QString())), QStringLiteral("ArtistPerson"));
        under("Musician", "Track", plain);
        under("CompositionCollectible", "Track", plain)
            ->setValueForKey(CBVariant(make("Composition")), QStringLiteral("Composition"));
        plain->setValueForKey(CBVariant(make("Label")), QStringLiteral("Label"));

        // Its own user-field value is read through the album, which the rows path reads anyway.
        CBManagedObject* noted = make("Album", title(QStringLiteral("Album noted")));
        dynamic_cast<CBCollectible*>(noted)->addUserDefinedValueFromString(QStringLiteral("album note"), note);
        under("Track", "Disc", under("Disc", "Album", noted), title(QStringLiteral("Noted track")));
        // A track's user-field value sends its album to the objects.
        CBManagedObject* byObjects = make("Album", title(QStringLiteral("Track noted")));
        auto* track = dynamic_cast<CBCollectible*>(under("Track", "Disc", under("Disc", "Album", byObjects), title(QStringLiteral("Noted"))));
        track->addUserDefinedValueFromString(QStringLiteral("track note"), note);
        ASSERT_TRUE(context.save(&error)) << str(error);
    }
    // Again without kCheckForOldSearchStrings, so that the opening at the end of this test
    // rebuilds.
    ASSERT_TRUE(CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"),
                                          QVariantMap{{QStringLiteral("kPreferencesAutoIncrementIndexNumber"), true}}));

    // Each album's text from the objects, and from the rows.
    auto textsOfStore = [&store](bool fromRows, QSet<QString>* leftOut = nullptr) {
        // Each call works on a context of its own and never saves it. The pass over the objects
        // therefore cannot see texts made by the pass over the rows, and the store stays as it was
        // built.
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        EXPECT_TRUE(coordinator->addPersistentStore(store, &error)) << str(error);
        CBManagedObjectContext context(coordinator);
        CBDocumentState::attach(&context)->loadUserDefinedFields();
        const QList<CBManagedObject*> albums = context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
        QList<qint64> keys;
        for (CBManagedObject* album : albums)
            keys.append(album->objectID().primaryKey());
        // In two batches of one reader, which keeps the names it read for the next.
        QHash<qint64, QSet<QString>> related;
        CBAlbumSearchTextRows rows(&context);
        // With 8 albums the batches are the keys 0 to 3 and 4 to 7. Both calls add to the same
        // hash, which the loop below needs complete.
        EXPECT_TRUE(rows.read(keys.mid(0, keys.size() / 2), &related, &error)) << str(error);
        EXPECT_TRUE(rows.read(keys.mid(keys.size() / 2), &related, &error)) << str(error);
        QMap<QString, QString> texts;
        for (CBManagedObject* object : albums) {
            auto* album = dynamic_cast<CBAlbum*>(object);
            // An album missing from the hash is one the reader left to its objects. It is reported
            // through leftOut, if given, and its text is then made by updateSearchField() even in
            // the rows pass.
            const auto given = related.constFind(album->objectID().primaryKey());
            if (given == related.cend() && leftOut)
                leftOut->insert(album->Title());
            if (fromRows && given != related.cend())
                album->updateSearchFieldWithRelatedTexts(*given);
            else
                album->updateSearchField();
            // Keyed by title, so the titles have to differ; two alike would merge and the size of
            // 8 would not be reached. "none" keeps an album without a text in the map, where it
            // can be compared.
            texts.insert(album->Title(), album->SearchString() ? album->SearchString()->SearchString() : QStringLiteral("none"));
        }
        return texts;
    };
    // Composers' names in either order: the rows must follow the preference as the roles do.
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // The defaults are shared by the whole process, so the old value is put back by the guard,
    // even when an ASSERT leaves the test early.
    const QVariant nameOrder = defaults.objectForKey(kPreferencesShowLastFirstName);
    const auto restore = qScopeGuard([&] { defaults.setObject(nameOrder, kPreferencesShowLastFirstName); });
    QMap<QString, QString> fromObjects;
    // The order 1, 0 matters after the loop: fromObjects keeps the texts of the last pass, and the
    // preference stays 0 until the test ends. The rebuild on opening thus uses the same name order
    // as the texts it is compared with.
    for (const int lastFirst : {1, 0}) {
        defaults.setObject(lastFirst, kPreferencesShowLastFirstName);
        QSet<QString> leftOut;
        const QMap<QString, QString> fromRows = textsOfStore(true, &leftOut);
        fromObjects = textsOfStore(false);
        // Exactly one album may be left out. If "Album noted" appeared too, or further albums, the
        // rows pass would be making their texts from objects and the comparison below would prove
        // nothing about the rows.
        EXPECT_EQ(leftOut, QSet<QString>{QStringLiteral("Track noted")});
        // The maps are sorted by title, so equal key lists mean the same albums, and the loop
        // below cannot pass over one that only one side has.
        ASSERT_EQ(fromRows.keys(), fromObjects.keys());
        // The 5 test albums and the 3 made above.
        EXPECT_EQ(fromRows.size(), 8);
        for (auto it = fromObjects.cbegin(); it != fromObjects.cend(); ++it)
            EXPECT_EQ(str(fromRows.value(it.key())), str(it.value())) << str(it.key()) << " last name first: " << lastFirst;
        // Split into lines so that a name must stand as a line of its own; a search in the whole
        // text would also accept it inside a longer one.
        const QStringList lines = fromObjects.value(QStringLiteral("Rich \u65e5\u672c")).split(u'\n');
        EXPECT_EQ(lines.contains(QStringLiteral("Bach, Johann Sebastian")), lastFirst == 1);
        EXPECT_EQ(lines.contains(QStringLiteral("J. S. Bach")), lastFirst == 0);
        EXPECT_TRUE(lines.contains(QStringLiteral("Anonymous")));
    }
    // The fixture reaches every kind: a name of each level, role kind and album value is in the rich
    // album's text.
    const QStringList richLines = fromObjects.value(QStringLiteral("Rich \u65e5\u672c")).split(u'\n');
    // The comparison above would also succeed if rows and objects both missed a value. This list
    // ties the result to values known to be in the store.
    for (const QString& expected :
         {QStringLiteral("Artist of the disc"), QStringLiteral("Chorus des Kopfes \u00fc"), QStringLiteral("Conductor of \u00dcberture"),
          QStringLiteral("Composer of the untitled"), QStringLiteral("Credit of the part"), QStringLiteral("Musician of the part"),
          QStringLiteral("Orchestra of the disc"), QStringLiteral("Suite of the part"), QStringLiteral("Label des Kopfes \u00fc"),
          QStringLiteral("Sub \u2603"), QStringLiteral("Op. 1"), QStringLiteral("Untitled's sub"), QStringLiteral("Part \u16a0"),
          QStringLiteral("Artist of the album"), QStringLiteral("Chorus of the album"), QStringLiteral("Conductor of the album"),
          QStringLiteral("Composer of the album"), QStringLiteral("Credit of the album"), QStringLiteral("Musician of the album"),
          QStringLiteral("Orchestra of the album"), QStringLiteral("Suite of the album"), QStringLiteral("Album label"),
          QStringLiteral("Location \u00e9"), QStringLiteral("Format \u00e9"), QStringLiteral("AlbumLookup1 \u00e9"),
          QStringLiteral("AlbumLookup2 \u00e9"), QStringLiteral("Boxset \u00e9"), QStringLiteral("Owner \u00e9"),
          QStringLiteral("Genre two"), QStringLiteral("Studio one"), QStringLiteral("Tag two"), QStringLiteral("Extra one"),
          QStringLiteral("Booklet"), QStringLiteral("Review"), QStringLiteral("https://example.org/review"),
          QStringLiteral("Nowhere")})
        EXPECT_TRUE(richLines.contains(expected)) << str(expected);
    // The address of the online link that has no description.
    EXPECT_FALSE(richLines.contains(QStringLiteral("https://example.org/hidden")));
    // A disc's and a header's subtitle are not searched.
    EXPECT_FALSE(richLines.contains(QStringLiteral("Header sub")));
    EXPECT_TRUE(fromObjects.value(QStringLiteral("Album noted")).contains(QStringLiteral("album note")));
    EXPECT_TRUE(fromObjects.value(QStringLiteral("Track noted")).contains(QStringLiteral("track note")));

    // The rebuild on opening stores those texts.
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    // The flag was absent from the written preferences, so its presence shows that the opening
    // went through the rebuild.
    EXPECT_EQ(document->preferenceForKey(kCheckForOldSearchStrings), QVariant(true));
    document->close();
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    ASSERT_TRUE(coordinator->addPersistentStore(store, &error)) << str(error);
    CBManagedObjectContext context(coordinator);
    // The texts are only read here, not made again, so the user-defined fields need not be loaded.
    // "Track noted" is compared like the others, which covers the album the rebuild has to make
    // from its objects.
    for (CBManagedObject* object : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
        auto* album = dynamic_cast<CBAlbum*>(object);
        ASSERT_TRUE(album->SearchString()) << str(album->Title());
        EXPECT_EQ(str(album->SearchString()->SearchString()), str(fromObjects.value(album->Title()))) << str(album->Title());
    }
}
