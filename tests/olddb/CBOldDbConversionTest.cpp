// The mapping of old album records onto an open collection: each case builds an old album in
// memory, converts it into an empty collection and reads what the store holds. Then a file of
// three albums with a current and a returned loan, and the same album converted twice.

#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"
#include "CBDebugLogCatcher.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBPerson.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBLinkAlbum.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"
#include "model/CDDBUtils.h"
#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldDatabaseConversion.h"
#include "olddb/CBOldRecords.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QFile>
#include <QTimeZone>

#include <functional>

#include <sys/stat.h>

namespace CBOldDbConversionTestParts {

// Makes a fresh object on each call, so two calls with the same name give two separate old values.
// RepeatedValuesBecomeOneStoredValue relies on this.
std::shared_ptr<CBOldLookupItem> value(const QString& name)
{
    return std::make_shared<CBOldSortableLookupItem>(0, name);
}

// The old record keeps the last name in its name field, apart from the display name. Leaving out
// last and first gives a person known by display name only.
std::shared_ptr<CBOldPersonLookupItem> person(const QString& name, const QString& last = {}, const QString& first = {})
{
    auto made = std::make_shared<CBOldPersonLookupItem>(0, name);
    made->name = last;
    made->firstName = first;
    return made;
}

// The year is text in a lookup item, which lets a case use "05", "19-5" or a null string. Nothing
// is checked here, so month 13 or day 0 reach the conversion as they are.
std::shared_ptr<CBOldPartialDate> date(const QString& year, uint32_t month, uint32_t day)
{
    auto made = std::make_shared<CBOldPartialDate>();
    made->year = std::make_shared<CBOldLookupItem>(0, year);
    // Raw parts, as a file may hold them.
    made->month = month;
    made->day = day;
    return made;
}

std::shared_ptr<CBOldTrack> track(const QString& title, uint32_t seconds = 0)
{
    auto made = std::make_shared<CBOldTrack>(0);
    made->mTitle = title;
    made->mLength = seconds;
    return made;
}

// An album with one disc of two tracks.
std::shared_ptr<CBOldAlbum> plainAlbum(const QString& title)
{
    auto album = std::make_shared<CBOldAlbum>(0);
    album->mTitle = title;
    // Stands for unrated: the conversion then leaves the rating of the new album alone.
    album->mRating = -1;
    // Old status 1 means in the collection and becomes 2 in the current model, so the number is
    // not carried over as it is.
    album->mInCollection = 1;
    album->mConnectHash = QStringLiteral("hash-%1").arg(album->OID);
    auto disc = std::make_shared<CBOldDisc>(0);
    disc->mTitle = QStringLiteral("CD");
    // The two titles are relied on by the cases: the rating case changes the first track and later
    // looks it up as "One".
    disc->setMItems({track(QStringLiteral("One"), 61), track(QStringLiteral("Two"), 125)});
    album->setMItems({disc});
    return album;
}

// The album's first item must be a disc, because a failed cast would be dereferenced here. The
// reference stays valid only while the album holds that disc, so do not keep it across a setMItems
// on the album.
CBOldDisc& firstDisc(CBOldAlbum& album)
{
    return *std::dynamic_pointer_cast<CBOldDisc>(album.mItems.first());
}

// A missing object yields "(none)" and not an empty string, so a failed comparison shows whether
// the object or just its value was absent.
QString text(const CBObject* object, const char* key)
{
    return object ? object->valueForKeyPath(QLatin1String(key)).toString() : QStringLiteral("(none)");
}

// Accepts a null album and returns null when there is no disc, so callers assert the result before
// using it.
CBDisc* discOf(const CBAlbum* album)
{
    return album && !album->Discs().isEmpty() ? album->Discs().first() : nullptr;
}

// Sorts a copy of the list, so the checks can address credits by index whatever order Credits
// returns them in.
QList<CBCredit*> creditsByRank(const CBAlbum* album)
{
    QList<CBCredit*> credits = album->Credits();
    std::sort(credits.begin(), credits.end(), [](CBCredit* a, CBCredit* b) { return a->Rank() < b->Rank(); });
    return credits;
}

// Gives every test an empty collection and the way into it. convert wraps old albums and loans in
// a root, runs a conversion over them and returns the new albums in the order of the old ones. The
// tests then read those albums or count entities in the same context.
class CBOldDbConversionTest : public CBSettingsSession
{
public:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves that helper. The wrapper makes such a
        // failure end SetUp as well, before a document is opened in a session that did not start.
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = true}));
        QString error;
        document = CBOpenEmptyCollection(folder.filePath(QStringLiteral("Converted.musiclib")), &error);
        // The document pointer is used unchecked by context(), so a failed opening must stop the
        // test here.
        ASSERT_TRUE(document) << error.toStdString();
    }

    void TearDown() override
    {
        // The documents are closed and this fixture's pointer is released before the session they
        // were opened in ends.
        closeDocuments();
        document.reset();
        endSession();
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    // Converts the albums as one file, in a conversion of its own.
    QList<CBAlbum*> convert(const QList<std::shared_ptr<CBOldAlbum>>& albums,
                            const QList<std::shared_ptr<CBOldLoanInfo>>& loans = {}, int* returned = nullptr)
    {
        // The root is filled completely before the conversion receives it. Each call has its own
        // conversion object, so two calls act like two separate imports into one collection.
        auto root = std::make_shared<CBOldDatabase>();
        root->rootObjects = albums;
        root->loans = loans;
        CBOldDatabaseConversion conversion(context());
        conversion.setOldDb(root);
        QList<CBAlbum*> made;
        // Appends whatever importAlbumAt returns, null included, so made[i] always belongs to
        // albums[i].
        for (int i = 0; i < conversion.count(); ++i)
            made.append(conversion.importAlbumAt(i, QStringLiteral("Album")));
        // The new albums are settled in the context before the loans are matched against the
        // document's root objects.
        context()->processPendingChanges();
        // Returned loans come last because they are attached to albums that must exist by then.
        // The step also runs when no loans were given.
        const int added = conversion.addReturnedLoans(document->allRootObjects());
        if (returned)
            *returned = added;
        return made;
    }

    // value(0) returns null for an empty list, so callers can catch both a missing and a failed
    // album with one assertion.
    CBAlbum* convertOne(const std::shared_ptr<CBOldAlbum>& album) { return convert({album}).value(0); }

    // Counts every object of the entity in the collection, not just those reachable from the
    // converted albums, so strays and duplicates show up too.
    int countOf(const char* entity) const
    {
        return int(context()->executeFetchRequest(CBFetchRequest(QLatin1String(entity))).size());
    }

    std::shared_ptr<CBMusicDocument> document;
};

// One row of the mapping table. build changes a plain old album, and check receives the converted
// album, a fresh untouched one to compare defaults with, and the log text of this case.
struct CBMappingCase
{
    const char* name;
    std::function<void(CBOldAlbum&)> build;
    std::function<void(CBAlbum*, const CBAlbum* fresh, const QString& log)> check;
};

// Runs the rows one after another in one collection. Add a row for a mapping that needs a single
// album; tests that need several albums or loans stand on their own below.
TEST_F(CBOldDbConversionTest, EachOldFieldBecomesWhatTheCurrentModelHolds)
{
    const CBMappingCase cases[] = {
        {"status in the collection", [](CBOldAlbum& a) { a.mInCollection = 1; },
         [](CBAlbum* n, const CBAlbum*, const QString&) { EXPECT_EQ(n->CollectionStatus(), 2); }},
        {"status wanted", [](CBOldAlbum& a) { a.mInCollection = 2; },
         [](CBAlbum* n, const CBAlbum*, const QString&) { EXPECT_EQ(n->CollectionStatus(), 1); }},
        {"status not in the collection", [](CBOldAlbum& a) { a.mInCollection = 0; },
         [](CBAlbum* n, const CBAlbum*, const QString&) { EXPECT_EQ(n->CollectionStatus(), 0); }},
        {"status for sale, on order", [](CBOldAlbum& a) { a.mInCollection = 4; },
         [](CBAlbum* n, const CBAlbum*, const QString&) { EXPECT_EQ(n->CollectionStatus(), 4); }},
        {"unknown status keeps the new album's", [](CBOldAlbum& a) { a.mInCollection = 7; },
         [](CBAlbum* n, const CBAlbum* fresh, const QString&) { EXPECT_EQ(n->CollectionStatus(), fresh->CollectionStatus()); }},
        {"two-digit year 05, month 13, day 0", [](CBOldAlbum& a) { a.mReleaseDate = date(QStringLiteral("05"), 13, 0); },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             // "05" is completed to 2005. Month 13 and day 0 are out of range and come out empty,
             // but they do not cost the date its valid year.
             EXPECT_EQ(n->ReleaseYear(), QStringLiteral("2005"));
             EXPECT_EQ(n->ReleaseMonth(), QString());
             EXPECT_EQ(n->ReleaseDay(), QString());
         }},
        {"two-digit years around the century", [](CBOldAlbum& a) {
             a.mReleaseDate = date(QStringLiteral("99"), 12, 31);
             a.mRecordingDate = date(QStringLiteral("12"), 1, 1);
             a.mOriginalReleaseDate = date(QStringLiteral("13"), 0, 5);
             a.mPurchaseDate = date(QStringLiteral("00"), 2, 29);
         },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             // The century changes between 12 and 13: "00" and "12" become 2000 and 2012, while
             // "13" and "99" become 1913 and 1999.
             EXPECT_EQ(n->ReleaseYear(), QStringLiteral("1999"));
             EXPECT_EQ(n->ReleaseMonth(), QStringLiteral("12"));
             EXPECT_EQ(n->ReleaseDay(), QStringLiteral("31"));
             EXPECT_EQ(n->RecordingYear(), QStringLiteral("2012"));
             EXPECT_EQ(n->OrigReleaseYear(), QStringLiteral("1913"));
             // The month of this date was 0, and the day is kept all the same: the parts are
             // judged one by one.
             EXPECT_EQ(n->OrigReleaseDay(), QStringLiteral("5"));
             EXPECT_EQ(n->PurchaseYear(), QStringLiteral("2000"));
         }},
        {"four-digit year", [](CBOldAlbum& a) { a.mReleaseDate = date(QStringLiteral("1985"), 6, 2); },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             EXPECT_EQ(n->ReleaseYear(), QStringLiteral("1985"));
             EXPECT_EQ(n->ReleaseMonth(), QStringLiteral("6"));
         }},
        {"years that are no year", [](CBOldAlbum& a) {
             a.mReleaseDate = date(QStringLiteral("985"), 0, 0);
             a.mRecordingDate = date(QStringLiteral("19-5"), 0, 0);
             a.mOriginalReleaseDate = date(QStringLiteral("19855"), 0, 0);
             a.mPurchaseDate = date(QString(), 3, 0);
         },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             // A year needs two or four digits. "985" has three and "19855" five, "19-5" has four
             // characters but not four digits, and the last one is null.
             EXPECT_EQ(n->ReleaseYear(), QString());
             EXPECT_EQ(n->RecordingYear(), QString());
             EXPECT_EQ(n->OrigReleaseYear(), QString());
             EXPECT_EQ(n->PurchaseYear(), QString());
         }},
        {"credit roles", [](CBOldAlbum& a) {
             for (uint32_t role : {0u, 1u, 2u, 3u, 9u})
                 a.mCredits.append(std::make_shared<CBOldCreditItem>(role, person(QStringLiteral("Role %1").arg(role))));
         },
         [](CBAlbum* n, const CBAlbum*, const QString& log) {
             const QList<CBCredit*> credits = creditsByRank(n);
             // An unknown role does not drop the credit, so all five arrive, in the order they
             // were added.
             ASSERT_EQ(credits.size(), 5);
             EXPECT_EQ(credits[0]->RoleID(), std::nullopt);
             // Old roles 1 and 2 change places in the current model, 3 stays, and 0 means no role.
             EXPECT_EQ(credits[1]->RoleID(), 2);
             EXPECT_EQ(credits[2]->RoleID(), 1);
             EXPECT_EQ(credits[3]->RoleID(), 3);
             EXPECT_EQ(credits[4]->RoleID(), std::nullopt);
             EXPECT_EQ(text(credits[4]->CreditPerson(), "DisplayName"), QStringLiteral("Role 9"));
             // The message is matched letter by letter, so its spelling here has to follow the
             // text that is logged.
             EXPECT_TRUE(log.contains(QStringLiteral("Old db conversion - unkown credit: 9"))) << log.toStdString();
         }},
        {"unrated keeps the new rating, a rating is kept", [](CBOldAlbum& a) {
             a.mRating = -1;
             std::dynamic_pointer_cast<CBOldCustomTrack>(firstDisc(a).mItems.first())->mRating = 8;
         },
         [](CBAlbum* n, const CBAlbum* fresh, const QString&) {
             // Compared with a fresh album and not with a fixed number, so the case still holds if
             // the default rating changes.
             EXPECT_EQ(n->MyRating(), fresh->MyRating());
             const QList<CBTrack*> tracks = discOf(n)->Tracks();
             // Found by title, because the order in which Tracks returns them is not relied on.
             const auto rated = std::find_if(tracks.begin(), tracks.end(), [](CBTrack* t) { return t->Title() == u"One"; });
             ASSERT_NE(rated, tracks.end());
             EXPECT_EQ((*rated)->MyRating(), 8);
         }},
        {"header in a header joins the disc with its tracks", [](CBOldAlbum& a) {
             auto inner = std::make_shared<CBOldHeader>(0);
             inner->mTitle = QStringLiteral("Inner");
             // The old tree is disc, then Loose and Outer, with Shallow and Inner inside Outer and
             // Deep inside Inner.
             inner->setMItems({track(QStringLiteral("Deep"))});
             auto outer = std::make_shared<CBOldHeader>(0);
             outer->mTitle = QStringLiteral("Outer");
             outer->setMItems({track(QStringLiteral("Shallow")), inner});
             firstDisc(a).setMItems({track(QStringLiteral("Loose")), outer});
         },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             CBDisc* disc = discOf(n);
             ASSERT_TRUE(disc);
             QStringList headers;
             for (CBHeader* h : disc->Headers()) {
                 QStringList tracks;
                 for (CBTrack* t : h->Tracks())
                     tracks.append(t->Title());
                 // Writes each header as its title and its own tracks, for example
                 // "Outer:Shallow", so one comparison covers both the headers and where the tracks
                 // went.
                 headers.append(h->Title() + u':' + tracks.join(u','));
             }
             headers.sort();
             // Inner is found directly on the disc beside Outer, and Outer does not list Deep
             // among its tracks.
             EXPECT_EQ(headers, (QStringList{QStringLiteral("Inner:Deep"), QStringLiteral("Outer:Shallow")}));
             // Only Loose counts as a track of the disc itself; the two others belong to headers.
             EXPECT_EQ(disc->NrTracks(), 1);
         }},
        {"untitled levels", [](CBOldAlbum& a) {
             a.mTitle.clear();
             firstDisc(a).mTitle.clear();
             firstDisc(a).setMItems({track(QString())});
         },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             // Each level has a placeholder of its own for a missing title.
             EXPECT_EQ(n->Title(), QStringLiteral("Untitled Album"));
             ASSERT_TRUE(discOf(n));
             EXPECT_EQ(discOf(n)->Title(), QStringLiteral("Untitled Disc"));
             ASSERT_EQ(discOf(n)->Tracks().size(), 1);
             EXPECT_EQ(discOf(n)->Tracks().first()->Title(), QStringLiteral("Untitled Track"));
         }},
        {"empty table of contents derives no disc ID", [](CBOldAlbum& a) { firstDisc(a).mCddbTocString.clear(); },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             ASSERT_TRUE(discOf(n));
             // Both values stay empty; no ID is computed from an empty text.
             EXPECT_EQ(discOf(n)->HexCddbID(), QString());
             EXPECT_EQ(discOf(n)->TOC(), QString());
         }},
        {"a table of contents derives its disc ID", [](CBOldAlbum& a) { firstDisc(a).mCddbTocString = QStringLiteral("1 2 150 30000"); },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             ASSERT_TRUE(discOf(n));
             EXPECT_EQ(discOf(n)->TOC(), QStringLiteral("1 2 150 30000"));
             EXPECT_EQ(discOf(n)->HexCddbID(), CDDBUtils::hexCDDBIDFromTOC(QStringLiteral("1 2 150 30000")));
             // Without this check the comparison above would also pass if both sides were empty.
             EXPECT_FALSE(discOf(n)->HexCddbID().isEmpty());
         }},
        {"artists ranked without gaps, persons with their names", [](CBOldAlbum& a) {
             // The list holds a full name, a null entry, a person with a last name only and one
             // with no name at all.
             a.mArtists = {person(QStringLiteral("John Lennon"), QStringLiteral("Lennon"), QStringLiteral("John")), nullptr,
                           person(QString(), QStringLiteral("McCartney")), person(QString())};
         },
         [](CBAlbum* n, const CBAlbum*, const QString& log) {
             QStringList ranked;
             // An artist without a rank would appear with 0 in front and so fail the comparison
             // below.
             for (CBArtist* artist : n->Artists())
                 ranked.append(QStringLiteral("%1 %2").arg(artist->Rank().value_or(0)).arg(text(artist->ArtistPerson(), "DisplayName")));
             ranked.sort();
             // The null entry uses up no rank, so the three persons get 1, 2 and 3. A missing
             // display name falls back to the last name, and without that to "<No Name>".
             EXPECT_EQ(ranked, (QStringList{QStringLiteral("1 John Lennon"), QStringLiteral("2 McCartney"), QStringLiteral("3 <No Name>")}));
             EXPECT_TRUE(log.contains(QStringLiteral("Empty displayname: ArtistPerson")));
             for (CBArtist* artist : n->Artists())
                 if (artist->Rank() == 1) {
                     EXPECT_EQ(artist->ArtistPerson()->LastName(), QStringLiteral("Lennon"));
                     EXPECT_EQ(artist->ArtistPerson()->FirstName(), QStringLiteral("John"));
                     // The sort name is put together from the two name parts, last name first.
                     EXPECT_EQ(artist->ArtistPerson()->SortName(), QStringLiteral("Lennon, John"));
                 }
         }},
        {"misplaced children are left out and keep their position", [](CBOldAlbum& a) {
             // A sub-track placed directly on a disc has no track to belong to.
             auto stray = std::make_shared<CBOldSubTrack>(0);
             stray->mTitle = QStringLiteral("Stray");
             firstDisc(a).setMItems({stray, track(QStringLiteral("Kept"))});
         },
         [](CBAlbum* n, const CBAlbum*, const QString& log) {
             ASSERT_TRUE(discOf(n));
             ASSERT_EQ(discOf(n)->Tracks().size(), 1);
             // The stray took position 1, so the track that was kept has rank 2. This differs from
             // the artists, whose ranks close up over a null entry.
             EXPECT_EQ(discOf(n)->Tracks().first()->Rank(), 2);
             EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Subtrack not below track but below CBDisc"))) << log.toStdString();
         }},
        {"album fields", [](CBOldAlbum& a) {
             a.index = 42;
             a.mAlbumID = 1234;
             a.mRare = 2;
             a.mQuantity = 3;
             // 9.5 is exact in binary, so the old float and the new double can be compared for
             // equality.
             a.mPurchasePrice = 9.5f;
             a.mUPC = QStringLiteral("0123");
             a.mText1 = QStringLiteral("first note");
             a.mLookup1 = person(QStringLiteral("Shelf A"));
             a.mGenres = {value(QStringLiteral("Rock")), value(QStringLiteral("Pop"))};
             a.mLinks = {std::make_shared<CBOldLink>(QStringLiteral("Home"), QStringLiteral("http://example.org"))};
             // 0x100 is 256, whose low byte is 0.
             a.mLive = 0x100;
         },
         [](CBAlbum* n, const CBAlbum*, const QString&) {
             EXPECT_EQ(n->Index(), 42);
             // The numeric album ID is held as text in the current model.
             EXPECT_EQ(n->TAVID(), QStringLiteral("1234"));
             // The old value was 2, so a value other than zero is not enough to mark an album as
             // rare.
             EXPECT_EQ(n->Rare(), false);
             EXPECT_EQ(n->Quantity(), 3);
             EXPECT_EQ(n->PurchasePrice(), 9.5);
             EXPECT_EQ(n->UPC(), QStringLiteral("0123"));
             EXPECT_EQ(n->Live(), 0) << "only the low byte counts";
             EXPECT_EQ(n->Genres().size(), 2);
             ASSERT_EQ(n->OnlineLinks().size(), 1);
             EXPECT_EQ(text(n->OnlineLinks().first(), "URL"), QStringLiteral("http://example.org"));
             EXPECT_EQ(text(n->OnlineLinks().first(), "Description"), QStringLiteral("Home"));
             EXPECT_EQ(n->OnlineLinks().first()->TypeID(), 4);
             // The free text and the lookup have no attribute of their own here; both are looked
             // for in the XML of the user-defined values.
             const QString values = n->saveUserDefinedValuesToXML();
             EXPECT_TRUE(values.contains(QStringLiteral("first note"))) << values.toStdString();
             EXPECT_TRUE(values.contains(QStringLiteral("Shelf A"))) << values.toStdString();
         }},
    };

    for (const CBMappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop, before the conversion, so the text passed to check belongs to
        // this row alone.
        const CBDebugLogCatcher log;
        auto old = plainAlbum(QStringLiteral("Album"));
        c.build(*old);
        // Lives in the same context as the converted album, so both start from the same defaults.
        auto* fresh = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context()));
        ASSERT_TRUE(fresh);
        CBAlbum* made = convertOne(old);
        ASSERT_TRUE(made);
        // An ASSERT inside check leaves only that lambda, so the clean-up below still runs and the
        // next row starts normally.
        c.check(made, fresh, log.text());
        // Both albums are removed again, so that the rows do not pile up albums in the shared
        // collection.
        context()->deleteObject(fresh);
        context()->deleteObject(made);
        context()->processPendingChanges();
    }
}

TEST_F(CBOldDbConversionTest, RepeatedValuesBecomeOneStoredValue)
{
    auto first = plainAlbum(QStringLiteral("First"));
    auto second = plainAlbum(QStringLiteral("Second"));
    // Distinct old values of the same name, as two files or two lists would hold them.
    first->mArtists = {person(QStringLiteral("The Band"))};
    // A second object and not the one used above, so the match must be made by name and not by
    // pointer.
    second->mArtists = {person(QStringLiteral("The Band"))};
    first->mGenres = {value(QStringLiteral("Jazz"))};
    second->mGenres = {value(QStringLiteral("Jazz"))};
    const QList<CBAlbum*> made = convert({first, second});
    ASSERT_EQ(made.size(), 2);
    ASSERT_EQ(made[0]->Artists().size(), 1);
    ASSERT_EQ(made[1]->Artists().size(), 1);
    // Compares pointers: each album has its own artist entry, but both entries lead to the same
    // person.
    EXPECT_EQ(made[0]->Artists().first()->ArtistPerson(), made[1]->Artists().first()->ArtistPerson());
    EXPECT_EQ(countOf("ArtistPerson"), 1);
    EXPECT_EQ(countOf("Genre"), 1);
}

// Follows loans along both routes: the current one hangs on its album, the returned one is found
// only in the root's list of loans.
TEST_F(CBOldDbConversionTest, ThreeAlbumsWithACurrentAndAReturnedLoan)
{
    auto lent = plainAlbum(QStringLiteral("Lent"));
    auto returnedOnce = plainAlbum(QStringLiteral("Returned"));
    auto never = plainAlbum(QStringLiteral("Never"));
    // A fixed noon in UTC makes the stored dates comparable in any time zone. Counted from 1 May
    // 2004, the current loan is due on 15 May; the other ran from 2 March to 1 April.
    const QDateTime day(QDate(2004, 5, 1), QTime(12, 0), QTimeZone::utc());

    auto current = std::make_shared<CBOldLoanInfo>(0);
    current->loanDate = day;
    current->dueDate = day.addDays(14);
    current->loaner = person(QStringLiteral("Ann"));
    current->notes = QStringLiteral("careful");
    current->item = lent;
    // The current loan is linked both ways, from the loan to the album and from the album to the
    // loan.
    lent->loanInfo = current;

    auto back = std::make_shared<CBOldLoanInfo>(0);
    back->loanDate = day.addDays(-60);
    back->returnDate = day.addDays(-30);
    back->loaner = person(QStringLiteral("Ann"));
    // returnedOnce gets no loanInfo, so this loan can reach its album only through the item set
    // here.
    back->item = returnedOnce;

    int added = 0;
    const QList<CBAlbum*> made = convert({lent, returnedOnce, never}, {current, back}, &added);
    ASSERT_EQ(made.size(), 3);
    // The current loan is in the same list but is not counted, as it came in with its album.
    EXPECT_EQ(added, 1);

    CBLoan* last = made[0]->LastLoan();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Note(), QStringLiteral("careful"));
    EXPECT_EQ(last->LoanDate(), day);
    EXPECT_FALSE(last->ReturnDate().isValid());
    // The loan keeps the outline title of the album it was made for.
    EXPECT_EQ(last->Title(), made[0]->outlineTitle());
    // Exactly one entry shows that the loan was not added a second time from the root's list.
    EXPECT_EQ(made[0]->LoanHistory(), QList<CBLoan*>{last});

    // A returned loan goes into the history but is not the album's last loan.
    EXPECT_EQ(made[1]->LastLoan(), nullptr);
    ASSERT_EQ(made[1]->LoanHistory().size(), 1);
    EXPECT_EQ(made[1]->LoanHistory().first()->ReturnDate(), day.addDays(-30));
    EXPECT_EQ(text(made[1]->LoanHistory().first()->Loaner(), "DisplayName"), QStringLiteral("Ann"));
    // The two old loans hold separate persons named Ann, and both end up as one loaner.
    EXPECT_EQ(countOf("Loaner"), 1);

    EXPECT_TRUE(made[2]->LoanHistory().isEmpty());
    // Counted over the whole collection, so a loan attached to no album would be noticed as well.
    EXPECT_EQ(countOf("Loan"), 2);
}

// The old hash is kept the first time; once an album in the collection has it, the next copy
// receives a new one.
TEST_F(CBOldDbConversionTest, TheSameAlbumConvertedTwiceGetsTwoHashes)
{
    auto album = plainAlbum(QStringLiteral("Twice"));
    album->mConnectHash = QStringLiteral("6A1F-OLD-HASH");
    CBAlbum* first = convert({album}).value(0);
    ASSERT_TRUE(first);
    // Saved between the two conversions, so the second one meets the first album as a stored
    // object.
    ASSERT_TRUE(context()->save(nullptr));
    CBAlbum* second = convert({album}).value(0);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->ConnectHash(), QStringLiteral("6A1F-OLD-HASH"));
    // Checked apart from the inequality below, which an empty hash would also satisfy.
    EXPECT_FALSE(second->ConnectHash().isEmpty());
    EXPECT_NE(second->ConnectHash(), first->ConnectHash());
    EXPECT_NE(second->UniqueID(), first->UniqueID());
}

TEST_F(CBOldDbConversionTest, CoverPathsThatAreNoImageFilesAreSkipped)
{
    // A device that never ends and a pipe nobody writes to: reading either would hang.
    const QString fifo = folder.filePath(QStringLiteral("cover.fifo"));
    // The path is encoded the way the file system expects it. A failure to create the pipe ends
    // the test here, because a path that does not exist would test something else.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The suffix says image and the content does not, so a check of the file name alone would not
    // be enough.
    const QString notAnImage = folder.filePath(QStringLiteral("notes.jpg"));
    {
        // The block closes the file, and so writes out its content, before a conversion reads it.
        QFile file(notAnImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text, no picture");
    }
    struct Case
    {
        QString front;
        QString back;
    };
    // The device and the pipe each take a turn as front and as back, since the two covers are
    // separate fields. The third row has no back cover at all.
    const Case cases[] = {{QStringLiteral("/dev/zero"), fifo}, {fifo, QStringLiteral("/dev/zero")}, {notAnImage, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front.toStdString());
        auto album = plainAlbum(QStringLiteral("Covered"));
        album->mCoverFront = c.front;
        album->mCoverBack = c.back;
        CBAlbum* made = convertOne(album);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->FrontCover(), QString());
        EXPECT_EQ(made->BackCover(), QString());
        // A cover that cannot be used costs the album just its picture; the rest is still
        // converted.
        EXPECT_EQ(made->Title(), QStringLiteral("Covered"));
    }
}

// A track's children become sub-tracks; a record that is no track part (an album) makes
// nothing (no stray sub-track in the store) and still uses up its position.
TEST_F(CBOldDbConversionTest, TrackChildrenThatAreNoTrackPartsMakeNoSubTrack)
{
    // Must exist before the conversion, because the message is checked at the end.
    const CBDebugLogCatcher log;
    auto album = plainAlbum(QStringLiteral("Nested"));
    auto part = std::make_shared<CBOldSubTrack>(0);
    part->mTitle = QStringLiteral("Part");
    auto holder = track(QStringLiteral("Holder"));
    // The album takes position 1 in the track and the real part position 2.
    holder->setMItems({std::make_shared<CBOldAlbum>(0), part});
    firstDisc(*album).setMItems({holder});
    CBAlbum* made = convertOne(album);
    ASSERT_TRUE(made);
    ASSERT_TRUE(discOf(made));
    ASSERT_EQ(discOf(made)->Tracks().size(), 1);
    const QList<CBSubTrack*> parts = discOf(made)->Tracks().first()->SubTracks();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts.first()->Title(), QStringLiteral("Part"));
    // The rank is the position in the old list, not the count of parts made: the skipped album
    // leaves 1 unused.
    EXPECT_EQ(parts.first()->Rank(), 2);
    context()->processPendingChanges();
    // Counts the whole collection, because a sub-track made for the album and then left unattached
    // would not show in SubTracks.
    EXPECT_EQ(countOf("SubTrack"), 1);
    EXPECT_TRUE(log.text().contains(QStringLiteral("ERROR: unknown subitem - CBOldAlbum"))) << log.text().toStdString();
}

TEST_F(CBOldDbConversionTest, AnAlbumWithoutDiscsGetsDiscOne)
{
    auto album = plainAlbum(QStringLiteral("Bare"));
    // Replaces the disc that plainAlbum made with an empty list.
    album->setMItems({});
    CBAlbum* made = convertOne(album);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->Discs().size(), 1);
    // The disc made here is titled with its number and not "Untitled Disc", the name given to an
    // old disc that exists but has no title.
    EXPECT_EQ(made->Discs().first()->Title(), QStringLiteral("Disc 1"));
    EXPECT_EQ(made->Discs().first()->Rank(), 1);
}

} // namespace
