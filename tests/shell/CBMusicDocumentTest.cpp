// The music document's own work that needs no main window: a new collection's pick lists, the
// totals, the disc check and the all-fail alert of a submission, the repairs after opening an
// older collection and the ones it offers, and the texts the details templates read.

#include "CBDocumentFixture.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/CBUserDefinedValue.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "shell/CBKeyValuePair.h"
#include "store/CBSortDescriptor.h"

#include <QRegularExpression>
#include <map>

namespace {

// One disc of an album as a test wants it.
struct DiscShape
{
    int tracks = 0;
    int secondsPerTrack = 0;
};

// An album as a test wants it. What a test leaves out stays at one copy, unrated, unpriced and
// without discs. Tests fill it with designated initializers, which have to follow the order of
// these fields.
struct AlbumShape
{
    // One entry for each disc. An empty list makes an album without discs, while {{0, 0}} makes
    // one disc without tracks, and the totals tell these two apart.
    std::vector<DiscShape> discs;
    int quantity = 1;
    int rating = 0;
    double purchasePrice = 0;
    double currentValue = 0;
};

// Builds small collections in code. Each test opens a package of its own through openEmpty, fills
// the context with addAlbum and addTrack, and then calls the document directly.
class CBMusicDocumentTest : public CBDocumentFixture
{
protected:
    // An open collection without a main window, holding no album.
    std::shared_ptr<CBMusicDocument> openEmpty(const QString& name)
    {
        // The titles are cleared so that the albums a test counts are just the ones it adds
        // itself.
        PackageContents contents;
        contents.albumTitles.clear();
        return openAs<CBMusicDocument>(makePackage(name, contents), false);
    }

    // Builds the album with its discs and tracks in the context but does not save. The caller
    // saves when the test needs a stored state, and leaves it out when unsaved objects are the
    // point.
    static CBAlbum* addAlbum(CBManagedObjectContext* context, const AlbumShape& shape)
    {
        auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
        album->setQuantity(shape.quantity);
        album->setMyRating(shape.rating);
        album->setPurchasePrice(shape.purchasePrice);
        album->setCurrentValue(shape.currentValue);
        // Ranks start at 1 and follow the order of the shape, so discsByRank() gives the discs
        // back in the order the test wrote them.
        int rank = 0;
        for (const DiscShape& discShape : shape.discs) {
            auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context));
            disc->setRank(++rank);
            album->addDiscsObject(disc);
            for (int number = 1; number <= discShape.tracks; ++number) {
                CBTrack* track = addTrack(disc, QStringLiteral("Song %1").arg(number));
                track->setLengthFromSecs(discShape.secondsPerTrack);
            }
        }
        return album;
    }

    // Appends a track to the disc, in the disc's own context. Tests call it directly when the
    // titles matter, as the disc check does.
    static CBTrack* addTrack(CBDisc* disc, const QString& title)
    {
        auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), disc->managedObjectContext()));
        track->setTitle(title);
        // The rank is taken before the track joins the disc: with two tracks there already, the
        // new one gets 3. Adding it first would start the ranks at 2.
        track->setRank(int(disc->Tracks().size()) + 1);
        disc->addTracksObject(track);
        return track;
    }

    // Turns the rows into a map from label to value, so that two sets of totals compare in one
    // step and a failure shows the differing label. The map loses the order of the rows, so a test
    // that cares for it has to look at the list.
    static QMap<QString, QString> totalsOf(CBMusicDocument& document)
    {
        QMap<QString, QString> totals;
        for (const QVariant& row : document.databaseTotalsKeyValues()) {
            const CBObject* pair = CBObjectFromVariant(row);
            totals.insert(pair->valueForKey(QStringLiteral("keyString")).toString(),
                          pair->valueForKey(QStringLiteral("valueString")).toString());
        }
        return totals;
    }
};

// ---- A new collection ----

TEST_F(CBMusicDocumentTest, ANewCollectionsFirstStoreHoldsTheDefaultPickListValues)
{
    const QString package = path(QStringLiteral("New.qdbx"));
    {
        // The document lives in a block of its own and is gone before the store is opened again
        // below. What is checked then comes from the written package and not from objects still in
        // memory.
        auto document = std::make_shared<CBMusicDocument>();
        document->initializeDatabase();
        QString error;
        ASSERT_TRUE(document->writeSafelyToURL(QUrl::fromLocalFile(package), document->databaseName(),
                                               CBSaveOperation::SaveAs, &error))
            << str(error);
    }
    // A second coordinator on the same model reads the store file directly, without a document
    // that could add or repair anything while opening.
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    ASSERT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data")));
    CBManagedObjectContext context(coordinator);
    // Fetches one entity sorted by unique id. The first and last names in the table below are the
    // ends of that order and not of the alphabet: Format begins with Blu-Ray and ends with 12 inch
    // Vinyl.
    const auto values = [&](const QString& entity) {
        CBFetchRequest request(entity);
        request.setSortDescriptors({CBItem::uniqueIDSort()});
        QList<CBLookupItem*> found;
        // An object of another class becomes a null entry here, which the check for nullptr below
        // reports before the list is used.
        for (CBManagedObject* object : context.executeFetchRequest(request))
            found.append(dynamic_cast<CBLookupItem*>(object));
        return found;
    };

    struct Case
    {
        const char* entity;
        qsizetype count;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"Format", 20, "Blu-Ray", "12 inch Vinyl"},      {"Genre", 36, "Adult Alternative Pop/Rock", "Soundtrack"},
        {"Spars", 5, "AAD", "N/A"},                       {"Packaging", 4, "Digipac", "Long box"},
        {"Studio", 12, "Abbey Road Studios", "Windmill Lane Studios"},
        {"Sound", 3, "Stereo", "Multi-Channel"},          {"Extra", 5, "Bonus CD", "Picture Disc"},
        {"Country", 12, "USA", "Russia"},                 {"Condition", 7, "New", "Damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        const QList<CBLookupItem*> list = values(QString::fromLatin1(c.entity));
        // This has to stop the test, since first() and last() below need a list that is not empty.
        ASSERT_EQ(list.size(), c.count);
        ASSERT_FALSE(list.contains(nullptr));
        EXPECT_EQ(list.first()->DisplayName(), QString::fromUtf8(c.first));
        EXPECT_EQ(list.last()->DisplayName(), QString::fromUtf8(c.last));
        // Names go into a set, so a value stored twice makes the set smaller than the count.
        QSet<QString> names;
        for (const CBLookupItem* value : list) {
            names.insert(value->DisplayName());
            // Conditions are left out because their sort names differ from the names shown: "New"
            // sorts as "100 New". They are checked on their own below.
            if (QLatin1String(c.entity) != QLatin1String("Condition"))
                EXPECT_EQ(value->SortName(), value->DisplayName());
        }
        EXPECT_EQ(names.size(), c.count) << "no value twice";
    }

    // The conditions sort best first by their sort names, which carry a grade.
    QList<CBLookupItem*> conditions = values(QStringLiteral("Condition"));
    // The sort compares texts, descending. It gives the right order because each grade has three
    // digits: "100" comes before "090", whereas a plain "90" would come before "100".
    std::sort(conditions.begin(), conditions.end(),
              [](const CBLookupItem* a, const CBLookupItem* b) { return a->SortName() > b->SortName(); });
    QStringList bestFirst;
    for (const CBLookupItem* condition : conditions)
        bestFirst.append(condition->SortName());
    EXPECT_EQ(bestFirst, (QStringList{QStringLiteral("100 New"), QStringLiteral("090 Excellent"), QStringLiteral("080 Good"),
                                      QStringLiteral("070 Fair"), QStringLiteral("050 Poor"),
                                      QStringLiteral("030 Slightly Damaged"), QStringLiteral("020 Damaged")}));
    // Nothing else: no album, and no value of a list the defaults do not fill.
    EXPECT_EQ(context.countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), 0);
    EXPECT_EQ(context.countForFetchRequest(CBFetchRequest(QStringLiteral("Location"))), 0);
}

// ---- Totals ----

TEST_F(CBMusicDocumentTest, TotalsCountEachAlbumByItsQuantityInSinglePrecision)
{
    // Ratings are averaged over rated albums, not copies: 8 and 5 give 6.50 although the second
    // album has two copies. Prices are averaged over priced copies: 1 x 10.00 + 2 x 4.50 = 19.00,
    // divided by 3 copies, gives 6.33. The album with three unpriced copies raises the number of
    // albums to 6 but is in neither divisor.
    struct Case
    {
        const char* name;
        std::vector<AlbumShape> albums;
        QMap<QString, QString> expected;
    };
    // Pairs the values with the labels by position, so a case lists its fifteen values in the
    // order of kKeys. A shorter list leaves labels out of the map and the comparison fails; a
    // longer one would read past the end of kKeys.
    const auto rows = [](std::initializer_list<const char*> values) {
        static const char* const kKeys[] = {"Number of Albums", "Number of Unique Albums", "Number of Discs",
                                            "Number of Tracks", "Average Number of Tracks per Album",
                                            "Average Number of Tracks per Disc", "Average Rating", "Total Length",
                                            "Average Album Length", "Average Disc Length", "Average Track Length",
                                            "Total Purchase Price", "Average Purchase Price", "Total Current Price",
                                            "Average Current Price"};
        QMap<QString, QString> map;
        int i = 0;
        for (const char* value : values)
            map.insert(QLatin1String(kKeys[i++]), QLatin1String(value));
        return map;
    };
    // The double album traced: 2 copies x 2 discs are 4 discs, with 10 tracks each 40 tracks, and
    // 40 x 180 seconds are 7200 seconds or 2 hours. Divided by 2 albums, 4 discs and 40 tracks
    // this gives 60:00, 30:00 and 3:00. In the last case 10 tracks on 4 albums are 2.5, shown as
    // 3, while the length of 600 / 4 = 150 seconds stays exact at 2:30.
    const Case cases[] = {
        {"empty collection", {},
         rows({"0", "0", "0", "0", "0", "0", "0.00 Stars", "0 Hours 00 Mins", "0:00", "0:00", "0:00", "0.00", "0.00", "0.00",
               "0.00"})},
        {"two copies of a double album", {AlbumShape{.discs = {{10, 180}, {10, 180}}, .quantity = 2}},
         rows({"2", "1", "4", "40", "20", "10", "0.00 Stars", "2 Hours 00 Mins", "60:00", "30:00", "3:00", "0.00", "0.00",
               "0.00", "0.00"})},
        // Unrated and unpriced albums stay out of the averages; prices count by quantity.
        {"ratings and prices",
         {AlbumShape{.discs = {{3, 60}}, .quantity = 1, .rating = 8, .purchasePrice = 10.0},
          AlbumShape{.quantity = 3},
          AlbumShape{.discs = {{2, 60}}, .quantity = 2, .rating = 5, .purchasePrice = 4.5, .currentValue = 7.25}},
         rows({"6", "3", "3", "7", "1", "2", "6.50 Stars", "0 Hours 07 Mins", "1:10", "2:20", "1:00", "19.00", "6.33",
               "14.50", "7.25"})},
        // Half a track rounds up; a length under a minute shows its seconds with two digits.
        {"rounding", {AlbumShape{.discs = {{5, 7}}, .quantity = 2}},
         rows({"2", "1", "2", "10", "5", "5", "0.00 Stars", "0 Hours 01 Mins", "0:35", "0:35", "0:07", "0.00", "0.00",
               "0.00", "0.00"})},
        {"half a track per album", {AlbumShape{.discs = {{5, 60}}, .quantity = 2}, AlbumShape{.discs = {{0, 0}}, .quantity = 2}},
         rows({"4", "2", "4", "10", "3", "3", "0.00 Stars", "0 Hours 10 Mins", "2:30", "2:30", "1:00", "0.00", "0.00",
               "0.00", "0.00"})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a package name of its own, so no album of an earlier case is counted.
        auto document = openEmpty(QStringLiteral("Totals%1.qdbx").arg(++n));
        for (const AlbumShape& album : c.albums)
            addAlbum(document->managedObjectContext(), album);
        // After the save the context has no changes, so these cases go through the sum over the
        // stored rows. The next test compares that with the walk over the albums.
        ASSERT_TRUE(document->managedObjectContext()->save());
        const QVariantList list = document->databaseTotalsKeyValues();
        // The order is checked on the list itself, at both ends, because the map compared
        // afterwards no longer has one.
        ASSERT_EQ(list.size(), 15);
        EXPECT_EQ(CBObjectFromVariant(list.first())->valueForKey(QStringLiteral("keyString")).toString(),
                  QStringLiteral("Number of Albums"));
        EXPECT_EQ(CBObjectFromVariant(list.last())->valueForKey(QStringLiteral("keyString")).toString(),
                  QStringLiteral("Average Current Price"));
        EXPECT_EQ(totalsOf(*document), c.expected);
        document->close();
    }
}

// A saved collection is summed from its rows, one with unsaved changes by walking its albums: both
// give the same rows to the last digit, whatever shape the albums have.
TEST_F(CBMusicDocumentTest, TotalsFromTheRowsEqualTheWalkOverTheAlbums)
{
    // Creates an object in its owner's context and ties it to the owner through the to-one
    // relation named in the last argument, as a track to its "Header". It serves the entities that
    // addAlbum does not build.
    const auto item = [](const char* entity, CBManagedObject* owner, const char* toOne) {
        CBManagedObject* made = CBItem::newObjectWithEntityName(QLatin1String(entity), owner->managedObjectContext());
        made->setValueForKey(CBVariant(owner), QLatin1String(toOne));
        return made;
    };
    // Lengths as a file or an older program may have stored them: typed numbers in texts.
    const auto length = [](CBManagedObject* track, const QVariant& minutes, const QVariant& seconds) {
        // The two parts are stored by key instead of through setLengthFromSecs, which starts from
        // a number of seconds and could not produce texts such as " 3 min" or "abc".
        track->setStoredValueForKey(minutes, QStringLiteral("LengthMins"));
        track->setStoredValueForKey(seconds, QStringLiteral("LengthSecs"));
    };
    struct Case
    {
        const char* name;
        std::function<void(CBManagedObjectContext*)> build;
        // Only rows whose value shows the point of the case are listed. The full set is covered by
        // comparing the two ways of summing with each other.
        std::map<QString, QString> expected; // rows worth naming
    };
    const Case cases[] = {
        {"no album", [](CBManagedObjectContext*) {}, {{QStringLiteral("Number of Albums"), QStringLiteral("0")}}},
        {"albums without discs or tracks, several quantities",
         [](CBManagedObjectContext* context) {
             // Quantities 3 + 0 + 5 make 8 albums. Only the last one adds discs and length: 5 x 1
             // disc, and 5 x 3 x 61 = 915 seconds, shown as 15 minutes. The album with quantity 0
             // has two discs and adds neither.
             addAlbum(context, AlbumShape{.quantity = 3});
             addAlbum(context, AlbumShape{.discs = {{0, 0}, {0, 0}}, .quantity = 0, .rating = 4});
             addAlbum(context, AlbumShape{.discs = {{3, 61}}, .quantity = 5, .currentValue = 2.5});
         },
         {{QStringLiteral("Number of Albums"), QStringLiteral("8")}, {QStringLiteral("Number of Discs"), QStringLiteral("5")},
          {QStringLiteral("Total Length"), QStringLiteral("0 Hours 15 Mins")}}},
        // A header's tracks count with the disc's own; sub-tracks do not count.
        {"headers and sub-tracks",
         [&](CBManagedObjectContext* context) {
             // Each disc gets a header with three tracks of 65 seconds. The first disc then has 5
             // tracks and 200 + 195 = 395 seconds, the second 4 tracks and 30 + 195 = 225 seconds.
             // Two copies give 18 tracks and 1240 seconds, shown as 20 minutes. The sub-track of 9
             // minutes would add another 18 minutes if it counted.
             CBAlbum* album = addAlbum(context, AlbumShape{.discs = {{2, 100}, {1, 30}}, .quantity = 2});
             const QList<CBDisc*> discs = album->discsByRank();
             for (CBDisc* disc : discs) {
                 CBManagedObject* header = item("Header", disc, "Disc");
                 for (int n = 0; n < 3; ++n)
                     length(item("Track", header, "Header"), QStringLiteral("01"), QStringLiteral("05"));
             }
             CBManagedObject* track = discs.first()->Tracks().first();
             length(item("SubTrack", track, "Track"), QStringLiteral("09"), QStringLiteral("00"));
             item("Header", discs.first(), "Disc"); // a header without tracks
         },
         {{QStringLiteral("Number of Tracks"), QStringLiteral("18")},
          {QStringLiteral("Total Length"), QStringLiteral("0 Hours 20 Mins")}}},
        {"lengths typed into texts",
         [&](CBManagedObjectContext* context) {
             // With one copy the average album length is the plain sum of the five lengths, so
             // 5:36 stands for 336 seconds in all. One track read differently is enough to change
             // it.
             CBAlbum* album = addAlbum(context, AlbumShape{.discs = {{5, 0}}, .quantity = 1});
             const QList<CBTrack*> tracks = album->discsByRank().first()->Tracks();
             // These texts have a leading space, trailing words, signs, a fraction, an exponent,
             // no digits at all, or a number too large for 32 bits; others are null or empty. The
             // sum over the rows and the walk have to read each of them alike, or their totals
             // part.
             length(tracks[0], QStringLiteral(" 3 min"), QStringLiteral("75"));
             length(tracks[1], QStringLiteral("-1"), QStringLiteral("abc"));
             length(tracks[2], QVariant(), QStringLiteral("+20"));
             length(tracks[3], QStringLiteral("99999999999"), QStringLiteral("1e3"));
             length(tracks[4], QStringLiteral("2.9"), QString());
         },
         {{QStringLiteral("Average Album Length"), QStringLiteral("5:36")}}},
        // The float sums: 2^24 plus 1 stays 2^24 in single precision, the two last ones are lost.
        {"prices in single precision",
         [](CBManagedObjectContext* context) {
             // The average purchase price divides by the three copies with a positive price:
             // 16777216 / 3 is 5592405.33, and as single precision has steps of 0.5 at that size,
             // 5592405.50 is shown.
             addAlbum(context, AlbumShape{.quantity = 1, .rating = 3, .purchasePrice = 16777216.0, .currentValue = 0.1});
             addAlbum(context, AlbumShape{.quantity = 1, .purchasePrice = 1.0, .currentValue = 0.1});
             addAlbum(context, AlbumShape{.quantity = 1, .rating = 5, .purchasePrice = 1.0, .currentValue = 0.1});
             // Negative values count as not given. The price of -4.00 for seven copies lowers
             // neither the total nor the average, and the rating of -2 is left out, so 3 and 5
             // average 4.00. The current price does count: 3 x 0.10 + 7 x 0.33 = 2.61.
             addAlbum(context, AlbumShape{.quantity = 7, .rating = -2, .purchasePrice = -4.0, .currentValue = 0.33});
             // A price on an album with quantity 0 adds nothing to the total and nothing to the
             // divisor.
             addAlbum(context, AlbumShape{.quantity = 0, .purchasePrice = 9.99});
         },
         {{QStringLiteral("Total Purchase Price"), QStringLiteral("16777216.00")},
          {QStringLiteral("Average Purchase Price"), QStringLiteral("5592405.50")},
          {QStringLiteral("Average Rating"), QStringLiteral("4.00 Stars")},
          {QStringLiteral("Total Current Price"), QStringLiteral("2.61")}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("TotalsBothWays%1.qdbx").arg(++n);
        auto built = openEmpty(name);
        c.build(built->managedObjectContext());
        ASSERT_TRUE(built->managedObjectContext()->save());
        // The collection is closed and opened again so that the new context starts without the
        // discs and tracks just built. Otherwise the look at the registered objects below would
        // find them.
        built->close();

        auto document = openAs<CBMusicDocument>(path(name), false);
        CBManagedObjectContext* context = document->managedObjectContext();
        // With unsaved changes the document would walk the albums, and the comparison below would
        // set the walk against itself.
        ASSERT_FALSE(context->hasChanges());
        // This has to come before the walk further down, which brings discs and tracks into the
        // context.
        const QMap<QString, QString> fromRows = totalsOf(*document);
        // No disc, header or track was made to answer.
        for (const CBManagedObject* object : context->registeredObjects())
            EXPECT_FALSE(object->entity()->isKindOfEntity(context->managedObjectModel()->entityNamed(QStringLiteral("MusicCollectible")))
                         && !dynamic_cast<const CBAlbum*>(object))
                << str(object->entity()->name());
        // The named rows are checked against fixed values too, since two ways that are wrong alike
        // would still agree with each other.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(fromRows.value(key), value) << str(key);

        // Any unsaved change, here one that changes no total, has the albums walked.
        for (CBCollectible* collectible : document->allRootObjects())
            collectible->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("Title"));
        // The empty collection has no album to rename. The new genre gives it an unsaved change as
        // well, so that each case reaches the walk.
        CBItem::newObjectWithEntityName(QStringLiteral("Genre"), context);
        ASSERT_TRUE(context->hasChanges());
        // Neither a title nor a genre enters the totals, so a difference here comes from the way
        // of summing and not from the edits.
        EXPECT_EQ(totalsOf(*document), fromRows);
        document->close();
    }
}

// The totals window may be opened with edits not saved yet: they count.
TEST_F(CBMusicDocumentTest, TotalsCountUnsavedEdits)
{
    auto document = openEmpty(QStringLiteral("TotalsUnsaved.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    CBAlbum* kept = addAlbum(context, AlbumShape{.discs = {{4, 60}}, .quantity = 1, .purchasePrice = 10.0});
    CBAlbum* removed = addAlbum(context, AlbumShape{.discs = {{1, 60}}, .quantity = 1});
    ASSERT_TRUE(context->save());
    // Taken with everything saved, to show that the album deleted below was counted until then.
    const QMap<QString, QString> saved = totalsOf(*document);
    EXPECT_EQ(saved.value(QStringLiteral("Number of Albums")), QStringLiteral("2"));

    // The edits cover a changed quantity, a changed track, a deleted album and a new one. The kept
    // album now has 180 + 3 x 60 = 360 seconds, three times 18 minutes; the new one has 2 x 30
    // seconds, twice 2 minutes, which makes 20 minutes. Tracks are 3 x 4 + 2 x 2 = 16, and the
    // purchase price is 3 x 10 + 2 x 4 = 38.
    kept->setQuantity(3);
    kept->discsByRank().first()->Tracks().first()->setLengthFromSecs(180);
    context->deleteObject(removed);
    addAlbum(context, AlbumShape{.discs = {{2, 30}}, .quantity = 2, .purchasePrice = 4.0});
    const QMap<QString, QString> unsaved = totalsOf(*document);
    const std::pair<const char*, const char*> expected[] = {
        {"Number of Albums", "5"},  {"Number of Unique Albums", "2"}, {"Number of Discs", "5"},
        {"Number of Tracks", "16"}, {"Total Length", "0 Hours 20 Mins"}, {"Total Purchase Price", "38.00"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(unsaved.value(QLatin1String(key)), QLatin1String(value)) << key;
    ASSERT_TRUE(context->save());
    // The save changes the way the totals are summed, from the walk to the rows, but must not
    // change a single value.
    EXPECT_EQ(totalsOf(*document), unsaved);
    document->close();
}

// ---- Submission ----

TEST_F(CBMusicDocumentTest, TheDiscCheckKeepsTheReasonOfTheLastFailingCheck)
{
    // Where several checks fail, the expected reason is the one of the last. A TOC of 0 together
    // with a missing CD id reports the CD id, and a barcode of 11 characters with a letter reports
    // the letter and not the length.
    struct Case
    {
        const char* name;
        // One number followed by one for each track: three titles go with four numbers. Those
        // after the first have to increase, so 150 150 30000 fails.
        const char* toc;
        const char* cdID;
        // The number of titles is also the number of tracks on the disc. The titles fail only when
        // none of them is a real one: a single "Real" beside an empty one and "Track 2" lets the
        // disc pass.
        std::vector<const char*> titles;
        const char* barcode;
        const char* reason; // empty: the disc passes
    };
    const std::vector<const char*> songs{"Intro", "Song", "Outro"};
    const Case cases[] = {
        {"a good disc", "99000 150 15000 30000", "2a0b1c03", songs, "", ""},
        {"13 digits", "99000 150 15000 30000", "2a0b1c03", songs, "1234567890123", ""},
        {"no TOC", "", "2a0b1c03", songs, "", "No TOC String"},
        {"TOC 0", "0", "2a0b1c03", songs, "", "No TOC String"},
        {"TOC 0 and no CD id", "0", "", songs, "", "No CD ID string"},
        {"no tracks", "99000 150", "2a0b1c03", {}, "", "No TOC String"},
        {"an entry too many", "99000 150 15000 30000 45000", "2a0b1c03", songs, "", "Number of tracks does not match TOC"},
        // The missing entry reads 0, which does not increase.
        {"an entry too few", "99000 150 15000", "2a0b1c03", songs, "", "TOC not increasing"},
        {"not increasing", "99000 150 150 30000", "2a0b1c03", songs, "", "TOC not increasing"},
        {"numbered titles", "99000 150 15000 30000", "2a0b1c03", {"Track 1", "TRACK 2", "Bonus track"}, "",
         "Track titles make no sense"},
        {"empty titles", "99000 150 15000 30000", "2a0b1c03", {"", "", ""}, "", "Track titles empty"},
        {"one real title", "99000 150 15000 30000", "2a0b1c03", {"", "Track 2", "Real"}, "", ""},
        {"a letter in 12 characters", "99000 150 15000 30000", "2a0b1c03", songs, "12345678901A", "Invalid character in barcode"},
        {"11 digits", "99000 150 15000 30000", "2a0b1c03", songs, "12345678901", "Invalid barcode length"},
        {"11 with a letter", "99000 150 15000 30000", "2a0b1c03", songs, "1234567890A", "Invalid character in barcode"},
        {"no CD id", "99000 150 15000 30000", "00000000", songs, "", "No CD ID string"},
    };
    auto document = openEmpty(QStringLiteral("Discs.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new album with one disc that has no tracks yet, so nothing of the case
        // before is left on it. The barcode is set on the album, the TOC and the CD id on the
        // disc.
        CBAlbum* album = addAlbum(context, AlbumShape{.discs = {{0, 0}}});
        album->setUPC(QString::fromLatin1(c.barcode));
        CBDisc* disc = album->Discs().first();
        for (const char* title : c.titles)
            addTrack(disc, QString::fromLatin1(title));
        disc->setTOC(QString::fromLatin1(c.toc));
        disc->setHexCddbID(QString::fromLatin1(c.cdID));
        // The text starts empty for each case, so a disc that passes also has to leave it empty.
        QString reason;
        // The expected result follows from the reason: no reason means that the disc can be
        // submitted.
        EXPECT_EQ(CBMusicDocument::canSubmitDisc(disc, &reason), QByteArray(c.reason).isEmpty());
        EXPECT_EQ(reason, QString::fromLatin1(c.reason));
    }
}

// The alert appears only if no disc of the album passes, and then it has one line for each disc.
// As soon as one passes, the submission window runs instead.
TEST_F(CBMusicDocumentTest, AnAlbumWhoseDiscsAllFailIsToldWithEachDiscsReason)
{
    auto document = openEmpty(QStringLiteral("Submit.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    CBAlbum* album = addAlbum(context, AlbumShape{.discs = {{0, 0}, {0, 0}}});
    const QList<CBDisc*> discs = album->Discs();
    for (CBDisc* disc : discs)
        for (const char* title : {"Intro", "Outro"})
            addTrack(disc, QString::fromLatin1(title));
    discs[0]->setTOC(QStringLiteral("0"));
    discs[0]->setHexCddbID(QStringLiteral("2a0b1c03"));
    // Two tracks and three numbers that increase: the TOC of the second disc is in order, and the
    // missing CD id remains its only fault.
    discs[1]->setTOC(QStringLiteral("9000 150 4000"));
    discs[1]->setHexCddbID(QString());

    // The answer is given beforehand because submitAlbums() runs the alert before it returns, and
    // the test gets no chance to answer in between.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    document->submitAlbums(album);
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    // waits() keeps what has run so far, so the later checks count on from this one: 2 after the
    // window, and still 2 when nothing more was shown.
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
    EXPECT_EQ(waits[0].title, QStringLiteral("Cannot submit the album to Atlas:"));
    EXPECT_EQ(waits[0].text, QStringLiteral("disc 1: No TOC String\ndisc 2: No CD ID string\n"));
    // No submission was begun, so no controller may be left behind.
    EXPECT_EQ(document->submitController(), nullptr);

    // One passing disc: the failing one is not told; the submission window runs (answered at
    // once, before it sends anything) and is let go afterwards.
    discs[1]->setHexCddbID(QStringLiteral("2a0b1c03"));
    // The function is called while the window runs. That is the one moment at which the controller
    // can be seen, since it is gone once submitAlbums() has returned.
    CBModalRunner::shared().answerWindow([&](QWidget*) {
        EXPECT_NE(document->submitController(), nullptr);
        return CBModalResponseClosed;
    });
    document->submitAlbums(album);
    ASSERT_EQ(CBModalRunner::shared().waits().size(), 2);
    EXPECT_EQ(CBModalRunner::shared().waits()[1].kind, CBModalWaitKind::Window);
    EXPECT_EQ(document->submitController(), nullptr);

    // An album without discs, and none: nothing.
    document->submitAlbums(addAlbum(context, AlbumShape{}));
    // No answer is prepared for these two calls, since neither an alert nor a window is expected.
    document->submitAlbums(nullptr);
    EXPECT_EQ(CBModalRunner::shared().waits().size(), 2);
}

// ---- Repairs ----

TEST_F(CBMusicDocumentTest, OpeningACollectionOfVersion7OrOlderMarksAlbumsForTheNextSync)
{
    // The repair empties the connect hash of each track and marks the album dirty. The version
    // decides: 7 and 6 are repaired, 8 is not, and a package that names no version is left alone
    // too.
    struct Case
    {
        const char* name;
        // Given once as text and once as a number, since the preferences may hold either. An
        // invalid value stands for a package without the key.
        QVariant version;
        bool repaired;
    };
    const Case cases[] = {
        {"version 7", QStringLiteral("7"), true},
        {"version 6", 6, true},
        {"no version", QVariant(), false},
        {"version 8", QStringLiteral("8"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Old%1.qdbx").arg(++n);
        {
            auto writer = openEmpty(name);
            CBAlbum* album = addAlbum(writer->managedObjectContext(), AlbumShape{.discs = {{2, 60}, {1, 60}}});
            for (CBDisc* disc : album->Discs())
                for (CBTrack* track : disc->Tracks())
                    track->setConnectHash(QStringLiteral("hash-%1").arg(track->Title()));
            // Cleared as the last step before the save, after the hashes have been set. If the
            // album is dirty after the collection is opened again, the repair did it.
            album->setDirty(false);
            ASSERT_TRUE(writer->managedObjectContext()->save());
            // The writer has to be closed before the preferences file is changed, so that it
            // cannot write its own version over the one of the case.
            writer->close();
        }
        // Opening stamped the program's version: the package gets the one of the case back.
        const QString package = path(name);
        QVariantMap stored = preferencesOnDisk(package);
        // Removed in each case and put back only when the case names a version, so the version
        // stamped while writing does not remain.
        stored.remove(kPreferencesDatabaseVersion);
        if (c.version.isValid())
            stored.insert(kPreferencesDatabaseVersion, c.version);
        ASSERT_TRUE(CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), stored));
        auto document = openAs<CBMusicDocument>(package, false);
        // The repairs are asked for directly, because the collection is opened without its main
        // window.
        document->performPostLoadingProcessing();
        const QList<CBCollectible*> albums = document->allRootObjects();
        ASSERT_EQ(albums.size(), 1);
        auto* album = dynamic_cast<CBAlbum*>(albums.first());
        EXPECT_EQ(album->getDirty(), c.repaired);
        QStringList hashes;
        for (CBDisc* disc : album->Discs())
            for (CBTrack* track : disc->Tracks())
                hashes.append(track->ConnectHash());
        // Two tracks on the first disc and one on the second. Without this check an album that
        // lost its tracks would pass the loop below without a single comparison.
        ASSERT_EQ(hashes.size(), 3);
        for (const QString& hash : hashes) {
            EXPECT_EQ(hash.isEmpty(), c.repaired) << str(hash);
            EXPECT_FALSE(hash.isNull() && c.repaired) << "the empty string, not nil";
        }
        document->close();
    }
}

// The value -999 is the mark that goes. It is cleared on albums and on discs independently: a real
// disc id stays on a marked album, and a marked disc is cleared on an album that has a real id.
TEST_F(CBMusicDocumentTest, NeverLinkMarksGoFromAlbumsAndTheirDiscs)
{
    auto document = openEmpty(QStringLiteral("Never.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    CBAlbum* marked = addAlbum(context, AlbumShape{.discs = {{0, 0}, {0, 0}}});
    CBAlbum* linked = addAlbum(context, AlbumShape{.discs = {{0, 0}}});
    ASSERT_TRUE(context->save());
    // The marks are set after the save and not saved, so the repair has to find them in the
    // context's unsaved state.
    marked->setTAVID(QStringLiteral("-999"));
    marked->Discs()[0]->setTAVDiscID(QStringLiteral("-999"));
    marked->Discs()[1]->setTAVDiscID(QStringLiteral("77"));
    linked->setTAVID(QStringLiteral("123"));
    linked->Discs()[0]->setTAVDiscID(QStringLiteral("-999"));
    document->clearTAVID999();
    EXPECT_TRUE(marked->TAVID().isEmpty());
    EXPECT_TRUE(marked->Discs()[0]->TAVDiscID().isEmpty());
    EXPECT_EQ(marked->Discs()[1]->TAVDiscID(), QStringLiteral("77"));
    EXPECT_EQ(linked->TAVID(), QStringLiteral("123"));
    EXPECT_TRUE(linked->Discs()[0]->TAVDiscID().isEmpty());
}

// A blank value has to be taken from all items that use it before it is deleted, and values with a
// name have to stay where they are.
TEST_F(CBMusicDocumentTest, BlankPickListAndPersonValuesAreDetachedAndDeleted)
{
    auto document = openEmpty(QStringLiteral("Blanks.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    CBAlbum* album = addAlbum(context, AlbumShape{.discs = {{1, 60}}});
    CBTrack* track = album->Discs().first()->Tracks().first();
    CBManagedObject* blankGenre = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral(""), context);
    CBManagedObject* rock = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Rock"), context);
    album->addObject(QStringLiteral("Genres"), blankGenre);
    album->addObject(QStringLiteral("Genres"), rock);
    // The same blank genre hangs on an album and on a track, so clearing only the albums would
    // leave the track pointing at a deleted value.
    track->addObject(QStringLiteral("Genres"), blankGenre);

    CBManagedObject* blankPerson = CBItem::newObjectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral(""), context);
    CBManagedObject* named = CBItem::newObjectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("Nina"), context);
    // A person is not tied to an item directly. A role stands between them: it names the person,
    // and the item lists the role under "Artists". Removing a blank person therefore means
    // removing its roles from the items too.
    const auto credit = [&](CBManagedObject* person, CBManagedObject* item) {
        CBManagedObject* role = CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context);
        role->setValueForKey(CBVariant(person), QStringLiteral("ArtistPerson"));
        item->addObject(QStringLiteral("Artists"), role);
        return role;
    };
    CBManagedObject* blankRole = credit(blankPerson, album);
    credit(named, track);
    ASSERT_TRUE(context->save());

    document->removeLookupItemBlanks(QStringLiteral("Genre"));
    EXPECT_TRUE(blankGenre->isDeleted());
    EXPECT_FALSE(rock->isDeleted());
    // The whole list is compared, which shows both that the blank one is gone and that Rock is
    // still there.
    EXPECT_EQ(album->objectsForKey(QStringLiteral("Genres")), QList<CBManagedObject*>{rock});
    EXPECT_TRUE(track->objectsForKey(QStringLiteral("Genres")).isEmpty());

    document->removePersonBlanks(QStringLiteral("ArtistPerson"), QStringLiteral("Artist"), QStringLiteral("removeArtist:"));
    EXPECT_TRUE(blankPerson->isDeleted());
    EXPECT_FALSE(named->isDeleted());
    // Only the pointer is compared and the role itself is not read, since it may have been deleted
    // along with its person.
    EXPECT_FALSE(album->objectsForKey(QStringLiteral("Artists")).contains(blankRole));
    EXPECT_EQ(track->objectsForKey(QStringLiteral("Artists")).size(), 1);
    // The person goes with the save: no role names it any more.
    QString error;
    EXPECT_TRUE(context->save(&error)) << str(error);
}

// The old labels lead from a number to a name, and the user field with that name takes over the
// values. For TrackLookup1 the number 151 gives "Field 151", whose list receives "Value of Field
// 151".
TEST_F(CBMusicDocumentTest, RetiredPickListsMoveIntoTheUserPickListsTheOldLabelsName)
{
    auto document = openEmpty(QStringLiteral("Retired.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    CBDocumentState* state = CBDocumentState::attach(context);
    struct Case
    {
        const char* entity;
        const char* label; // tag → name in the old labels
        const char* tableTypes;
    };
    const Case cases[] = {{"AlbumLookup1", "133", "1"}, {"AlbumLookup2", "134", "1"}, {"TrackLookup1", "151", "8"}};
    QVariantMap oldLabels;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("Field %1").arg(QLatin1String(c.label));
        oldLabels.insert(QLatin1String(c.label), name);
        ASSERT_TRUE(CBItem::newObjectWithEntityName(QLatin1String(c.entity), QStringLiteral("Value of %1").arg(name), context));
        // The user fields have to exist under the names in the old labels before the values are
        // moved, since the name is what connects the two.
        ASSERT_TRUE(state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context), name, 1,
                                               QLatin1String(c.tableTypes), 0, context));
    }
    ASSERT_TRUE(context->save());
    document->removeOldUserFields(oldLabels);
    // The retired lists have to be empty afterwards: the values are moved, not copied.
    for (const Case& c : cases)
        EXPECT_EQ(context->countForFetchRequest(CBFetchRequest(QLatin1String(c.entity))), 0) << c.entity;
    QStringList moved;
    for (CBManagedObject* value : context->executeFetchRequest(CBFetchRequest(QStringLiteral("UserDefinedLookupItem"))))
        moved.append(value->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString());
    // The fetch names no order, so the names are sorted before they are compared.
    moved.sort();
    EXPECT_EQ(moved, (QStringList{QStringLiteral("Value of Field 133"), QStringLiteral("Value of Field 134"),
                                  QStringLiteral("Value of Field 151")}));
}

// An album counts as soon as an old field is filled on the album, on one of its discs or on one of
// its tracks. The field has to belong to the level it is found on.
TEST_F(CBMusicDocumentTest, OnlyAlbumsHoldingAnOldFieldOnAnyLevelAreMoved)
{
    auto document = openEmpty(QStringLiteral("OldFields.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    // Makes a pick list value of the given entity, wrapped so that it can be set by key like a
    // text.
    auto value = [context](const char* entity) {
        return CBVariant(CBItem::newObjectWithEntityName(QLatin1String(entity), QStringLiteral("Old value"), context));
    };
    std::map<std::string, CBAlbum*> albums;
    for (const char* name : {"plain", "album text", "album pick list", "disc text", "track pick list", "empty disc"})
        albums[name] = addAlbum(context, AlbumShape{.discs = {{2, 60}}});
    albums["album text"]->setValueForKey(QStringLiteral("Old note"), QStringLiteral("UserText2"));
    albums["album pick list"]->setValueForKey(value("AlbumLookup2"), QStringLiteral("AlbumLookup2"));
    // On a disc the old text is stored under a track field's name. The same name set on an album
    // below does not count.
    albums["disc text"]->Discs().first()->setValueForKey(QStringLiteral("Old disc note"), QStringLiteral("TrackText1"));
    albums["track pick list"]->Discs().first()->Tracks().last()->setValueForKey(value("TrackLookup1"), QStringLiteral("TrackLookup1"));
    // A track field on the album itself is not the album's to move.
    albums["plain"]->setValueForKey(QStringLiteral("Not moved"), QStringLiteral("TrackText1"));
    ASSERT_TRUE(context->save());

    const QSet<CBCollectible*> holding = {albums["album text"], albums["album pick list"], albums["disc text"],
                                          albums["track pick list"]};
    // The expected list is picked from the document's own order and not from the order of
    // creation, so the comparison below tests the order as well as the choice.
    QList<CBCollectible*> expected;
    for (CBCollectible* album : document->allRootObjects())
        if (holding.contains(album))
            expected.append(album);
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(document->collectiblesWithOldUserFields(), expected) << "in the collection's order";
}

// An entry of a user pick list and the value of an item refer to each other. The repair starts at
// the entry and completes the item's side, making a value where the item has none.
TEST_F(CBMusicDocumentTest, UserPickListEntriesComeBackIntoTheValuesOfTheItemsTheyList)
{
    auto document = openEmpty(QStringLiteral("UserLists.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    // The fixture's delegate is told which context belongs to the main document. It is set back at
    // the end of the test so that it does not keep pointing at this document's context.
    delegate.setMainDocumentContext(context);
    CBDocumentState* state = CBDocumentState::attach(context);
    const QString metaKey = CBUserDefinedField::generateMetaKey(context);
    CBUserDefinedField* field = state->addUserDefinedField(metaKey, QStringLiteral("Mood"), 1, QStringLiteral("1"), 0, context);
    ASSERT_TRUE(field);
    CBAlbum* valued = addAlbum(context, AlbumShape{});
    CBAlbum* bare = addAlbum(context, AlbumShape{});
    // This album has a value already, so the repair has to add to it: "Bright" becomes
    // "Bright;Calm".
    ASSERT_TRUE(valued->addUserDefinedValueFromString(QStringLiteral("Bright"), field));
    // An entry that lists both albums while neither album's value names it.
    auto* calm = dynamic_cast<CBUserDefinedLookupItem*>(CBItem::objectWithEntityName(
        QStringLiteral("UserDefinedLookupItem"),
        {{QStringLiteral("Delegate.DisplayName"), QStringLiteral("Calm")}, {QStringLiteral("FieldMetaKey"), metaKey}}, context));
    ASSERT_TRUE(calm);
    // Adding the items to the entry fills only the entry's side. This makes the state to be
    // repaired, and the check on the album without a value confirms it.
    calm->addItemsObject(valued);
    calm->addItemsObject(bare);
    ASSERT_EQ(bare->getUserDefinedValueForField(field), nullptr);

    document->fixUDFPickAndCheckLists();
    CBUserDefinedValue* bareValue = bare->getUserDefinedValueForField(field);
    ASSERT_TRUE(bareValue);
    EXPECT_EQ(bareValue->getUserDefinedLookupItemsDisplayNames(), QStringLiteral("Calm"));
    // The entry found by the repair is added after the one already there, and the names are joined
    // with a semicolon.
    EXPECT_EQ(valued->getUserDefinedValueForField(field)->getUserDefinedLookupItemsDisplayNames(), QStringLiteral("Bright;Calm"));
    // Once more changes nothing.
    document->fixUDFPickAndCheckLists();
    // A second run has to recognise the entries already present, otherwise "Calm" would appear
    // twice.
    EXPECT_EQ(valued->getUserDefinedValueForField(field)->getUserDefinedLookupItemsDisplayNames(), QStringLiteral("Bright;Calm"));
    delegate.setMainDocumentContext(nullptr);
}

// ---- Texts for the templates ----

TEST_F(CBMusicDocumentTest, TheTemplateTextsAndTheFieldMetadata)
{
    // The field records have to be loaded before metadataXML() is asked for, since the expected
    // ids below are taken from the same records.
    delegate.initFieldNameMetadata();
    // A document that was never opened is enough: both texts come from labels, records and
    // preferences and need no store.
    CBMusicDocument document;
    const QString texts = document.localizedTemplateTextXML();
    EXPECT_TRUE(texts.startsWith(QStringLiteral("<localizedtemplatetexts><field id=\"ttMusicDetails\" label=\"Music Details\"/>")))
        << str(texts);
    const QRegularExpression field(QStringLiteral("<field id=\"(\\w+)\" label=\"([^\"]*)\"/>"));
    QStringList ids;
    for (const QRegularExpressionMatch& match : field.globalMatch(texts))
        ids.append(match.captured(1));
    EXPECT_EQ(ids.size(), 15);
    EXPECT_EQ(ids.last(), QStringLiteral("ttUserDefined"));
    EXPECT_TRUE(texts.endsWith(QStringLiteral("<field id=\"ttUserDefined\" label=\"User Defined\"/></localizedtemplatetexts>")));
    // The user's own title of the user-field tab, escaped.
    defaults().setObject(QStringLiteral("Mine & \"Yours\""), kPreferencesUDFHeaderTitle);
    EXPECT_TRUE(document.localizedTemplateTextXML().endsWith(
        QStringLiteral("<field id=\"ttUserDefined\" label=\"Mine &amp; &quot;Yours&quot;\"/></localizedtemplatetexts>")));

    const QString metadata = document.metadataXML();
    EXPECT_TRUE(metadata.startsWith(QStringLiteral("<musicmetadata><field name=\""))) << str(metadata);
    EXPECT_TRUE(metadata.endsWith(QStringLiteral(
        "<field name=\"Thumbnail\" id=\"dfThumbFilePath\" label=\"Thumbnail\"/>"
        "<field name=\"TavAlbumID\" id=\"dfBPAlbumID\" label=\"TavAlbumID\"/>"
        "<field name=\"BPMusicLastReceivedVersion\" id=\"dfBPMusicLastReceivedRevision\" label=\"BPMusicLastReceivedVersion\"/>"
        "</musicmetadata>")));
    // One field per label record with a name and a metadata key, in the registry's key order.
    const QRegularExpression metaField(QStringLiteral("<field name=\"([^\"]*)\" id=\"([^\"]*)\" label=\"([^\"]*)\"/>"));
    QStringList metaIDs;
    for (const QRegularExpressionMatch& match : metaField.globalMatch(metadata)) {
        // The same text is written as name and as label in each field.
        EXPECT_EQ(match.captured(1), match.captured(3));
        EXPECT_TRUE(match.captured(2).startsWith(QStringLiteral("df"))) << str(match.captured(2));
        metaIDs.append(match.captured(2));
    }
    // The expected ids are gathered from the registry instead of being written out, so a new
    // record does not break the test. Records without a name or without a key are skipped, and the
    // three fixed fields follow at the end.
    QStringList expected;
    for (const _CBFieldNameMetadata& record : delegate.fieldNameMetadata())
        if (!record.fieldName.isEmpty() && !record.metaDataKey.isEmpty())
            expected.append(record.metaDataKey);
    expected << QStringLiteral("dfThumbFilePath") << QStringLiteral("dfBPAlbumID") << QStringLiteral("dfBPMusicLastReceivedRevision");
    // Guards against an empty registry, with which the comparison of the two lists would prove
    // very little.
    EXPECT_GT(expected.size(), 10);
    EXPECT_EQ(metaIDs, expected);
}

// The flag is reached by name only: a new document starts without it and keeps what is set.
TEST_F(CBMusicDocumentTest, TheAddingFlagStartsClearedAndIsKeptByName)
{
    CBMusicDocument first;
    EXPECT_EQ(first.valueForKey(QStringLiteral("adding")), QVariant(false));
    first.setValueForKey(true, QStringLiteral("adding"));
    EXPECT_EQ(first.valueForKey(QStringLiteral("adding")), QVariant(true));
    // A second document, made while the first has the flag set, shows that the flag belongs to one
    // document and is not shared.
    CBMusicDocument second;
    EXPECT_EQ(second.valueForKey(QStringLiteral("adding")), QVariant(false));
}

} // namespace
