// The album tree, pick-list value and loan records of previous-generation collection files: each
// case builds records in memory, writes them in the layout of one application version with the
// test writer, reads the file back and looks at what the records hold.

#include "CBOldArchiveWriter.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>

#include <functional>

namespace CBOldRecordsTestParts {

// What one case writes to a file. Cases fill it by position, so the order of the fields matters:
// OldFile{{album}} gives albums only, OldFile{{lent}, {current, returned}} adds loans, and a third
// value sets nextID.
struct OldFile
{
    QList<std::shared_ptr<CBOldAlbum>> albums;
    QList<std::shared_ptr<CBOldLoanInfo>> loans;
    // Handed to the writer as the file's next ID. It stays 0 except in the last record case, which
    // needs a number far above the IDs in use.
    uint32_t nextID = 0;
};

// One row of the table behind CBOldRecordsTest. Records are made by a function instead of being
// stored in the row, so building the table creates none of them, and each test builds its own set
// when it runs. The check gets only the database that was read, so the values it expects are
// written out again there.
struct RecordCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    uint32_t appVersion;
    std::function<OldFile()> build;
    // Runs after the test body has compared the number of albums, so it may index rootObjects up
    // to the number that build() put in.
    std::function<void(const CBOldDatabase& root)> check;
};

template<typename T>
std::shared_ptr<T> make(const QString& displayName)
{
    return std::make_shared<T>(0, displayName);
}

// The URL is built from the name, so the musician case can check that this field survives too when
// a person is replaced by another record. Mind the order of the arguments: display name, then
// family name, then first name.
std::shared_ptr<CBOldPersonLookupItem> person(const QString& displayName, const QString& name,
                                              const QString& firstName)
{
    auto made = make<CBOldPersonLookupItem>(displayName);
    made->name = name;
    made->firstName = firstName;
    made->URL = QStringLiteral("https://example.org/%1").arg(name);
    return made;
}

std::shared_ptr<CBOldTrack> track(const QString& title, uint32_t seconds, uint32_t position = 0)
{
    auto made = std::make_shared<CBOldTrack>(0);
    made->mTitle = title;
    made->mLength = seconds;
    made->mPosition = position;
    return made;
}

// An album of every field the newest layout holds, with one disc of a header (two tracks) and a
// track with a sub-track.
std::shared_ptr<CBOldAlbum> fullAlbum(const QString& title)
{
    auto album = std::make_shared<CBOldAlbum>(0);
    album->index = 7;
    album->mTitle = title;
    album->mTitleSort = title.toLower();
    album->mArtists = {person(QStringLiteral("Anna Smith"), QStringLiteral("Smith"), QStringLiteral("Anna"))};
    album->mGenres = {make<CBOldSortableLookupItem>(QStringLiteral("Jazz"))};
    // At most 10, so the same album reads back with 7 whether or not the layout's ratings are
    // scaled down.
    album->mRating = 7;
    album->mLive = 1;
    // Digits only, because the version 4 layout stores this field as a number and the text has to
    // come back unchanged from it.
    album->mLabelNumber = QStringLiteral("12345");
    album->mSubtitle = QStringLiteral("Live");
    album->mComposers = {person(QStringLiteral("Bo Jo"), QStringLiteral("Jo"), QStringLiteral("Bo"))};
    album->mComposition = make<CBOldURLLookupItem>(QStringLiteral("Suite"));
    album->mChorus = make<CBOldURLLookupItem>(QStringLiteral("Choir"));
    album->mOriginalReleaseDate = CBOldPartialDate::dateWithYear(make<CBOldLookupItem>(QStringLiteral("1961")), 3, 4);
    album->mTags = {make<CBOldLookupItem>(QStringLiteral("tag"))};
    album->mQuantity = 2;
    album->mPurchasePrice = 12.5f;
    album->mCurrentValue = 20.25f;
    album->mInCollection = 3;
    album->mRare = 1;
    // The leading zero shows that the code is kept as text; a trip through a number would lose it.
    album->mUPC = QStringLiteral("0123456789012");
    album->mLinks = {std::make_shared<CBOldLink>(QStringLiteral("Home"), QStringLiteral("https://example.org"))};
    album->mLastEdited = QDateTime(QDate(2009, 5, 6), QTime(7, 8, 9), Qt::UTC);
    album->mAlbumID = 4711;
    album->mConnectHash = QStringLiteral("album-hash");
    auto header = std::make_shared<CBOldHeader>(0);
    header->mTitle = QStringLiteral("Side A");
    // These two lengths make the header 300 seconds long, which the length checks below rely on.
    header->setMItems({track(QStringLiteral("One"), 100), track(QStringLiteral("Two"), 200)});
    auto withSub = track(QStringLiteral("Three"), 300);
    auto sub = std::make_shared<CBOldSubTrack>(0);
    sub->mTitle = QStringLiteral("Part");
    // Must not add to any total: the track keeps its own 300 seconds, so disc and album come to
    // 100 + 200 + 300 = 600, not 640.
    sub->mLength = 40;
    withSub->setMItems({sub});
    auto disc = std::make_shared<CBOldDisc>(0);
    disc->mTitle = QStringLiteral("CD 1");
    disc->mCddbTocString = QStringLiteral("1 150 20000");
    // Short on purpose, so that hexCDDBID() has to pad it to eight digits: 0000ab12.
    disc->mCddbID = 0xab12;
    disc->mTocID = 99;
    disc->mConnectHash = QStringLiteral("disc-hash");
    disc->mDiscID = QStringLiteral("disc-id");
    disc->setMItems({header, withSub});
    withSub->mPosition = 9; // a stored position is kept as stored
    album->setMItems({disc});
    return album;
}

// The album must have at least one item, as an empty list would give a null pointer to
// dereference. A first item of another class throws std::bad_cast, which fails the test. The disc
// is returned as changeable even from a const album, and the empty-hash case uses that to clear
// its hash. The reference stays good while the album holds the disc.
CBOldDisc& discOf(const CBOldAlbum& album)
{
    return dynamic_cast<CBOldDisc&>(*album.mItems.value(0));
}

// Needs a database with at least one album; the test body asserts the count before any check calls
// this. The reference lasts as long as the database owns the album.
const CBOldAlbum& firstAlbum(const CBOldDatabase& root)
{
    return *root.rootObjects.value(0);
}

// Exactly 32 lowercase hex digits, with no dashes or braces. The anchors matter: without them a
// longer text containing such a run would pass as well.
const QRegularExpression kUUIDText(QStringLiteral("^[0-9a-f]{32}$"));

// Makes a new sortable instrument on each call, so two credits never share one here. The version 4
// case builds its credit by hand instead, because it needs an instrument of the plain lookup
// class.
std::shared_ptr<CBOldCreditItemMusician> musicianCredit(std::shared_ptr<CBOldLookupItem> who,
                                                        const QString& instrument)
{
    return std::make_shared<CBOldCreditItemMusician>(std::move(who), make<CBOldSortableLookupItem>(instrument));
}

// For cases that look at a few fields only: everything but the title keeps the value the
// constructor gives it.
std::shared_ptr<CBOldAlbum> titled(const QString& title)
{
    auto album = std::make_shared<CBOldAlbum>(0);
    album->mTitle = title;
    return album;
}

const std::vector<RecordCase>& recordCases()
{
    // Built on the first call and kept for the whole run, so callers may hold the reference. Each
    // row is a name, the version whose layout is written, the builder and the check.
    static const std::vector<RecordCase> cases = {
        {"Version4AlbumLacksLaterFields", 4,
         [] {
             auto album = fullAlbum(QStringLiteral("Old"));
             // Above 10, so it is read as a rating out of a hundred and comes back as 8.
             album->mRating = 80;
             album->mInCollection = 2;
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) {
             const CBOldAlbum& album = firstAlbum(root);
             EXPECT_EQ(album.mTitle, QStringLiteral("Old"));
             EXPECT_EQ(album.mLabelNumber, QStringLiteral("12345")); // stored as a number
             EXPECT_EQ(album.mRating, 8);
             EXPECT_EQ(album.mInCollection, 2);
             // From here on the fields were filled by fullAlbum() but have no place in the version
             // 4 layout, so they must come back empty, null or zero instead of holding data from
             // neighbouring fields.
             EXPECT_TRUE(album.mSubtitle.isEmpty());
             EXPECT_TRUE(album.mComposers.isEmpty());
             EXPECT_FALSE(album.mComposition);
             EXPECT_FALSE(album.mChorus);
             EXPECT_FALSE(album.mOriginalReleaseDate);
             EXPECT_TRUE(album.mTags.isEmpty());
             EXPECT_FALSE(album.mLastEdited.isValid());
             EXPECT_EQ(album.mAlbumID, 0);
             EXPECT_TRUE(album.mConnectHash.isEmpty());
             EXPECT_EQ(discOf(album).mTocID, 0);
             EXPECT_TRUE(discOf(album).mConnectHash.isEmpty());
             // The tree itself is complete even in this old layout: 300 seconds in the header plus
             // 300 in the single track.
             EXPECT_EQ(album.length(), 600);
         }},
        {"Version11AlbumKeepsEveryField", 11,
         [] { return OldFile{{fullAlbum(QStringLiteral("New"))}}; },
         [](const CBOldDatabase& root) {
             const CBOldAlbum& album = firstAlbum(root);
             EXPECT_EQ(album.index, 7u);
             EXPECT_EQ(album.mTitleSort, QStringLiteral("new"));
             EXPECT_EQ(album.mRating, 7);
             EXPECT_EQ(album.mLive, 1);
             EXPECT_EQ(album.mSubtitle, QStringLiteral("Live"));
             // A fatal assertion leaves only this check function, which is enough to protect the
             // indexing in the next line.
             ASSERT_EQ(album.mComposers.size(), 1);
             EXPECT_EQ(album.mComposers[0]->displayName, QStringLiteral("Bo Jo"));
             EXPECT_EQ(album.mComposition->displayName, QStringLiteral("Suite"));
             EXPECT_EQ(album.mChorus->displayName, QStringLiteral("Choir"));
             EXPECT_EQ(album.mOriginalReleaseDate->yearText(), QStringLiteral("1961"));
             EXPECT_EQ(album.mOriginalReleaseDate->month, 3u);
             EXPECT_EQ(album.mOriginalReleaseDate->day, 4u);
             EXPECT_EQ(album.mTags.value(0)->displayName, QStringLiteral("tag"));
             EXPECT_EQ(album.mQuantity, 2u);
             EXPECT_FLOAT_EQ(album.mPurchasePrice, 12.5f);
             EXPECT_FLOAT_EQ(album.mCurrentValue, 20.25f);
             EXPECT_EQ(album.mInCollection, 3);
             EXPECT_EQ(album.mRare, 1);
             EXPECT_EQ(album.mUPC, QStringLiteral("0123456789012"));
             ASSERT_EQ(album.mLinks.size(), 1);
             EXPECT_EQ(album.mLinks[0]->key, QStringLiteral("Home"));
             EXPECT_EQ(album.mLinks[0]->value, QStringLiteral("https://example.org"));
             // A date that is present is kept to the second. Only an empty one is replaced, as the
             // case on empty hashes shows.
             EXPECT_EQ(album.mLastEdited, QDateTime(QDate(2009, 5, 6), QTime(7, 8, 9), Qt::UTC));
             EXPECT_EQ(album.mAlbumID, 4711);
             EXPECT_EQ(album.mConnectHash, QStringLiteral("album-hash"));
             const CBOldDisc& disc = discOf(album);
             EXPECT_EQ(disc.mTocID, 99);
             EXPECT_EQ(disc.mConnectHash, QStringLiteral("disc-hash"));
             EXPECT_EQ(disc.mDiscID, QStringLiteral("disc-id"));
             EXPECT_EQ(disc.hexCDDBID(), QStringLiteral("0000ab12"));
             EXPECT_EQ(disc.mCddbTocString, QStringLiteral("1 150 20000"));
         }},
        {"Version10HoldsOnlineIDsButNoHashes", 10,
         [] { return OldFile{{fullAlbum(QStringLiteral("Ten"))}}; },
         [](const CBOldDatabase& root) {
             const CBOldAlbum& album = firstAlbum(root);
             EXPECT_EQ(album.mAlbumID, 4711);
             EXPECT_EQ(discOf(album).mTocID, 99);
             // The hashes stay empty here. New ones are made only where the layout has the field
             // and the stored text is empty, as in the version 11 case below.
             EXPECT_TRUE(album.mConnectHash.isEmpty());
             EXPECT_TRUE(discOf(album).mConnectHash.isEmpty());
             EXPECT_TRUE(discOf(album).mDiscID.isEmpty());
             EXPECT_TRUE(album.mLastEdited.isValid());
         }},
        {"Version11EmptyHashesBecomeNewUUIDs", 11,
         [] {
             auto album = fullAlbum(QStringLiteral("No hash"));
             album->mConnectHash.clear();
             // Clears the disc's hash as well as the album's, so the check can tell whether each
             // record gets a value of its own.
             discOf(*album).mConnectHash.clear();
             album->mLastEdited = QDateTime();
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) {
             const CBOldAlbum& album = firstAlbum(root);
             EXPECT_TRUE(kUUIDText.match(album.mConnectHash).hasMatch()) << album.mConnectHash.toStdString();
             EXPECT_TRUE(kUUIDText.match(discOf(album).mConnectHash).hasMatch());
             // Guards against one generated value being used for the whole file.
             EXPECT_NE(album.mConnectHash, discOf(album).mConnectHash);
             // An empty last-edited date is the time of reading.
             EXPECT_LE(qAbs(album.mLastEdited.secsTo(QDateTime::currentDateTimeUtc())), 3600);
         }},
        {"RatingsOfOlderFilesComeToTen", 10,
         [] {
             OldFile file;
             // Values on both sides of each limit. Up to 10 a rating is kept, including -1; above
             // that it is divided by ten and rounded: 11 gives 1, 54 gives 5, 55 gives 6 and 100
             // gives 10.
             for (int rating : {-1, 0, 10, 11, 54, 55, 80, 100}) {
                 auto album = titled(QString::number(rating));
                 album->mRating = rating;
                 file.albums.append(album);
             }
             return file;
         },
         [](const CBOldDatabase& root) {
             // Collects the ratings in file order and compares them as one list, so a failure
             // shows all values at once. The expected list lines up with the one in the builder
             // only because albums are read back in the order they were written.
             QList<int> ratings;
             for (const auto& album : root.rootObjects)
                 ratings.append(album->mRating);
             EXPECT_EQ(ratings, (QList<int>{-1, 0, 10, 1, 5, 6, 8, 10}));
         }},
        {"RatingsOfVersion11StayAsStored", 11,
         [] {
             auto album = titled(QStringLiteral("r"));
             // The same 80 that becomes 8 in older files. Version 11 ratings are not scaled,
             // whatever their size.
             album->mRating = 80;
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) { EXPECT_EQ(firstAlbum(root).mRating, 80); }},
        {"CollectionStatusSignedBeforeVersion7", 6,
         [] {
             auto album = titled(QStringLiteral("s"));
             album->mInCollection = 4;
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) { EXPECT_EQ(firstAlbum(root).mInCollection, 4); }},
        {"TreeLengthsPositionsAndParents", 11,
         [] { return OldFile{{fullAlbum(QStringLiteral("Tree"))}}; },
         [](const CBOldDatabase& root) {
             const CBOldAlbum& album = firstAlbum(root);
             const CBOldDisc& disc = discOf(album);
             ASSERT_EQ(disc.mItems.size(), 2);
             // A wrong class throws std::bad_cast here and fails the test, so the order of the
             // disc's items is checked along with their types.
             const auto& header = dynamic_cast<const CBOldHeader&>(*disc.mItems[0]);
             const auto& third = dynamic_cast<const CBOldTrack&>(*disc.mItems[1]);
             EXPECT_EQ(header.mTitle, QStringLiteral("Side A"));
             EXPECT_EQ(header.length(), 300);  // its tracks
             EXPECT_EQ(third.length(), 300);   // its own, not its sub-track's
             EXPECT_EQ(disc.length(), 600);
             EXPECT_EQ(album.length(), 600);
             // Third track of the disc, second item in its list: 9 matches neither, so it can only
             // be the stored number.
             EXPECT_EQ(third.position(), 9u);
             EXPECT_EQ(header.position(), 0u);
             // Counts One, Two and Three. The header is not a track of its own, and the sub-track
             // is not counted.
             EXPECT_EQ(disc.trackCount(), 3);
             EXPECT_EQ(disc.parent, &album);
             EXPECT_EQ(header.mItems[1]->parent, &header);
             // Reached from a track inside a header, so the lookup has to climb through header and
             // disc. The next check does the same for the disc, which is not the track's direct
             // parent.
             EXPECT_EQ(header.mItems[1]->album(), &album);
             EXPECT_EQ(dynamic_cast<const CBOldTrack&>(*header.mItems[1]).disc(), &disc);
             EXPECT_EQ(third.mItems.value(0)->length(), 40);
         }},
        {"SortableValueCreditedBecomesSharedPerson", 11,
         [] {
             // A sortable value, not a person, although two credits use it as one. Reading has to
             // replace it by a person record and use that same record wherever the file refers to
             // the value.
             auto group = make<CBOldSortableLookupItem>(QStringLiteral("The Band"));
             group->name = QStringLiteral("Band");
             group->the = QStringLiteral("The");
             auto first = titled(QStringLiteral("first"));
             first->mCredits = {std::make_shared<CBOldCreditItem>(CBOldCreditItem::Producer, group)};
             auto second = titled(QStringLiteral("second"));
             second->mCredits = {std::make_shared<CBOldCreditItem>(CBOldCreditItem::Engineer, group)};
             // A reference outside the credits. It must follow the replacement too, or the file's
             // one value would end up as two records.
             second->mStudio = group;
             return OldFile{{first, second}};
         },
         [](const CBOldDatabase& root) {
             // The reference stays good although value(0) returns a temporary pointer: the credit
             // itself is owned by the album, and person is a member of the credit.
             const auto& made = root.rootObjects[0]->mCredits.value(0)->person;
             const auto* person = dynamic_cast<const CBOldPersonLookupItem*>(made.get());
             ASSERT_TRUE(person);
             EXPECT_EQ(person->displayName, QStringLiteral("The Band"));
             EXPECT_EQ(person->name, QStringLiteral("Band"));
             EXPECT_EQ(root.rootObjects[0]->mCredits[0]->role, uint32_t(CBOldCreditItem::Producer));
             // Compares pointers, so it asks for the very same record, not just one with equal
             // names.
             EXPECT_EQ(root.rootObjects[1]->mCredits.value(0)->person, made);
             EXPECT_EQ(root.rootObjects[1]->mStudio, made);
         }},
        {"MusicianCreditOfPlainPersonKeepsItsNames", 11,
         [] {
             auto miles = person(QStringLiteral("Miles Davis"), QStringLiteral("Davis"), QStringLiteral("Miles"));
             auto first = titled(QStringLiteral("first"));
             first->mMusicians = {musicianCredit(miles, QStringLiteral("Trumpet")),
                                  musicianCredit(miles, QStringLiteral("Flugelhorn"))};
             auto second = titled(QStringLiteral("second"));
             // The same person as a plain artist, outside any musician credit. This shows that the
             // musician made for the credits also takes the person's place in other lists.
             second->mArtists = {miles};
             second->mMusicians = {musicianCredit(miles, QStringLiteral("Piano"))};
             return OldFile{{first, second}};
         },
         [](const CBOldDatabase& root) {
             const auto& credits = root.rootObjects[0]->mMusicians;
             ASSERT_EQ(credits.size(), 2);
             const auto* musician = dynamic_cast<const CBOldMusicianLookupItem*>(credits[0]->person.get());
             ASSERT_TRUE(musician);
             EXPECT_EQ(musician->displayName, QStringLiteral("Miles Davis"));
             EXPECT_EQ(musician->name, QStringLiteral("Davis"));
             EXPECT_EQ(musician->firstName, QStringLiteral("Miles"));
             EXPECT_EQ(musician->URL, QStringLiteral("https://example.org/Davis"));
             // Put together from name and first name, so it would fall back to the display name if
             // either had been lost in the change of class.
             EXPECT_EQ(musician->sortName(), QStringLiteral("Davis, Miles"));
             // Each credit keeps its own instrument; one musician for the person everywhere.
             EXPECT_EQ(credits[0]->mInstrument->displayName, QStringLiteral("Trumpet"));
             EXPECT_EQ(credits[1]->mInstrument->displayName, QStringLiteral("Flugelhorn"));
             EXPECT_EQ(credits[1]->person, credits[0]->person);
             const CBOldAlbum& second = *root.rootObjects[1];
             EXPECT_EQ(second.mArtists.value(0), credits[0]->person);
             EXPECT_EQ(second.mMusicians.value(0)->person, credits[0]->person);
             EXPECT_EQ(second.mMusicians.value(0)->mInstrument->displayName, QStringLiteral("Piano"));
         }},
        {"MusicianCreditKeepsItsOwnInstrument", 6,
         [] {
             auto player = make<CBOldMusicianLookupItem>(QStringLiteral("Ann Lee"));
             // The player's own instrument differs from the one in the credit, so a mix-up of the
             // two fields would show.
             player->instrument = make<CBOldSortableLookupItem>(QStringLiteral("Cello"));
             auto album = titled(QStringLiteral("m"));
             album->mMusicians = {musicianCredit(player, QStringLiteral("Viola")),
                                  std::make_shared<CBOldCreditItemMusician>(nullptr, nullptr)};
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) {
             const auto& credits = firstAlbum(root).mMusicians;
             ASSERT_EQ(credits.size(), 2);
             const auto* player = dynamic_cast<const CBOldMusicianLookupItem*>(credits[0]->person.get());
             ASSERT_TRUE(player);
             // The record was a musician already, so its own instrument stays and the credit's
             // does not overwrite it.
             EXPECT_EQ(player->instrument->displayName, QStringLiteral("Cello"));
             EXPECT_EQ(credits[0]->mInstrument->displayName, QStringLiteral("Viola"));
             // A credit read without any person gets no invented one.
             EXPECT_FALSE(credits[1]->person);
             EXPECT_FALSE(credits[1]->mInstrument);
         }},
        {"Version5MusicianHasNoDefaultInstrument", 5,
         [] {
             auto player = make<CBOldMusicianLookupItem>(QStringLiteral("Ann Lee"));
             player->instrument = make<CBOldSortableLookupItem>(QStringLiteral("Cello"));
             auto album = titled(QStringLiteral("m"));
             album->mMusicians = {musicianCredit(player, QStringLiteral("Viola"))};
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) {
             const auto& credit = *firstAlbum(root).mMusicians.value(0);
             const auto* player = dynamic_cast<const CBOldMusicianLookupItem*>(credit.person.get());
             ASSERT_TRUE(player);
             // The version 5 layout has no place for the player's own instrument, so Cello is
             // lost. It must not be filled in from the credit's Viola, which is still read.
             EXPECT_FALSE(player->instrument);
             EXPECT_EQ(credit.mInstrument->displayName, QStringLiteral("Viola"));
         }},
        {"Version4InstrumentBecomesNewSortableValue", 4,
         [] {
             auto player = make<CBOldMusicianLookupItem>(QStringLiteral("Ann Lee"));
             auto album = titled(QStringLiteral("m"));
             // Built without musicianCredit(), which would make the instrument sortable from the
             // start and leave nothing to convert.
             auto credit = std::make_shared<CBOldCreditItemMusician>(player, make<CBOldLookupItem>(QStringLiteral("Harp")));
             album->mMusicians = {credit};
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) {
             const auto& instrument = firstAlbum(root).mMusicians.value(0)->mInstrument;
             // The cast succeeds only if the reader made a sortable record from the plain value in
             // the file.
             ASSERT_TRUE(dynamic_cast<const CBOldSortableLookupItem*>(instrument.get()));
             EXPECT_EQ(instrument->displayName, QStringLiteral("Harp"));
         }},
        {"LoansCurrentAndReturned", 11,
         [] {
             auto lent = titled(QStringLiteral("lent"));
             auto current = std::make_shared<CBOldLoanInfo>(0);
             current->loanDate = QDateTime(QDate(2010, 1, 2), QTime(0, 0), Qt::UTC);
             current->dueDate = QDateTime(QDate(2010, 2, 2), QTime(0, 0), Qt::UTC);
             current->loaner = make<CBOldPersonLookupItem>(QStringLiteral("Kim"));
             current->notes = QStringLiteral("careful");
             current->item = lent;
             lent->loanInfo = current;
             auto returned = std::make_shared<CBOldLoanInfo>(0);
             // Takes over loaner, notes and due date, which the check expects to be the same in
             // both loans. The return date and the item are set after the copy, so they hold
             // whatever the copy does with those fields.
             returned->copyFromItem(*current);
             returned->returnDate = QDateTime(QDate(2009, 3, 4), QTime(0, 0), Qt::UTC);
             returned->item = lent;
             return OldFile{{lent}, {current, returned}};
         },
         [](const CBOldDatabase& root) {
             const auto& album = root.rootObjects.value(0);
             ASSERT_EQ(root.loans.size(), 2);
             // The loan in the database's list and the one the album points to must be one record,
             // not two equal ones.
             EXPECT_EQ(root.loans[0], album->loanInfo);
             EXPECT_FALSE(root.loans[0]->isReturned());
             EXPECT_TRUE(root.loans[1]->isReturned());
             for (const auto& loan : root.loans) {
                 EXPECT_EQ(loan->lentItem(), album);
                 EXPECT_EQ(loan->loaner->displayName, QStringLiteral("Kim"));
                 EXPECT_EQ(loan->notes, QStringLiteral("careful"));
                 EXPECT_EQ(loan->dueDate, QDateTime(QDate(2010, 2, 2), QTime(0, 0), Qt::UTC));
             }
             // A loan counts as overdue from the due date itself: true at the start of 2 February,
             // false one day earlier.
             EXPECT_TRUE(root.loans[0]->overdue(QDateTime(QDate(2010, 2, 2), QTime(0, 0), Qt::UTC)));
             EXPECT_FALSE(root.loans[0]->overdue(QDateTime(QDate(2010, 2, 1), QTime(0, 0), Qt::UTC)));
         }},
        {"PartialDatesKeptAsStoredAndCoversExpanded", 9,
         [] {
             auto album = titled(QStringLiteral("d"));
             album->mReleaseDate = std::make_shared<CBOldPartialDate>();
             // Fields are assigned directly, not through dateWithYear(), so no setter can adjust
             // them before they are written. The text 05 must also keep its zero and not turn into
             // a full year.
             album->mReleaseDate->year = make<CBOldLookupItem>(QStringLiteral("05"));
             album->mReleaseDate->month = 13; // raw, as a file may hold it
             album->mCoverFront = QStringLiteral("~/covers/front.jpg");
             album->mCoverBack = QStringLiteral("/elsewhere/back.jpg");
             return OldFile{{album}};
         },
         [](const CBOldDatabase& root) {
             const CBOldAlbum& album = firstAlbum(root);
             EXPECT_EQ(album.mReleaseDate->yearText(), QStringLiteral("05"));
             EXPECT_EQ(album.mReleaseDate->month, 13u);
             EXPECT_FALSE(album.mRecordingDate);
             // The tilde is expanded only when the path is asked for, and the home folder depends
             // on the machine, so the expected path is worked out here. The back cover lies
             // elsewhere and is returned unchanged.
             EXPECT_EQ(album.mCoverFrontPath(), QDir::homePath() + QStringLiteral("/covers/front.jpg"));
             EXPECT_EQ(album.mCoverBackPath(), QStringLiteral("/elsewhere/back.jpg"));
         }},
        {"ReadingTakesNoIDsAndMadeValuesTakeNewOnes", 11,
         [] {
             auto album = titled(QStringLiteral("ids"));
             // A plain person in a musician credit forces the reader to make a new musician
             // record, the one record in this case that needs a fresh ID.
             album->mMusicians = {musicianCredit(make<CBOldPersonLookupItem>(QStringLiteral("P")), QStringLiteral("Oboe"))};
             // Far above every ID the process handed out so far.
             return OldFile{{album}, {}, CBOldDatabase::currentUniqueID() + 100000};
         },
         [](const CBOldDatabase& root) {
             // The album keeps the ID it was written with; the musician made while reading takes
             // one above the file's next ID.
             const CBOldAlbum& album = firstAlbum(root);
             // Both limits are relative to the running counter, not fixed numbers, because the
             // counter is shared by the whole process and its value depends on which tests ran
             // before.
             const uint32_t made = album.mMusicians.value(0)->person->OID;
             EXPECT_GT(made, album.OID + 100000);
             EXPECT_LE(made, CBOldDatabase::currentUniqueID());
         }},
    };
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RecordCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RecordCase& recordCase, std::ostream* out)
{
    *out << recordCase.name;
}

class CBOldRecordsTest : public testing::TestWithParam<RecordCase>
{
};

// The path of every record case: build the records, write them in the layout of the case's
// version, read the bytes back, compare version and album count, then run the case's own check on
// the result.
TEST_P(CBOldRecordsTest, ReadsBackAsWritten)
{
    const RecordCase& recordCase = GetParam();
    OldFile file = recordCase.build();
    CBOldArchiveWriter writer(recordCase.appVersion);
    const QByteArray bytes = writer.archive(file.albums, file.nextID, {}, file.loans);
    std::shared_ptr<CBOldDatabase> root;
    try {
        root = CBOldDatabase::unarchiveOrThrow(bytes);
    } catch (const CBException& error) {
        // Puts the reader's name and reason into the test output, which an uncaught exception
        // might not show. FAIL() also returns, so the lines below run only after a successful
        // read.
        FAIL() << error.name().toStdString() << ": " << error.reason().toStdString();
    }
    ASSERT_TRUE(root);
    EXPECT_EQ(root->appArchiveVersion, recordCase.appVersion);
    // Fatal on purpose: the checks index rootObjects without testing its size.
    ASSERT_EQ(root->rootObjects.size(), file.albums.size());
    recordCase.check(*root);
}

// The case's name replaces the running number GoogleTest would append, so a single case can be
// picked with a filter, for example ReadsBackAsWritten/LoansCurrentAndReturned.
INSTANTIATE_TEST_SUITE_P(Records, CBOldRecordsTest, testing::ValuesIn(recordCases()),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// Sort names by level, without a file.
TEST(CBOldLookupItemTest, SortNames)
{
    struct Case
    {
        const char* className;
        QString displayName, name, the, firstName, expected;
    };
    // The rows fix the order of choice. A first name follows the name after a comma and so does an
    // article: "Smith, Anna" and "Beatles, The". Without a name, a person's first name takes its
    // place, giving "Cher, La". With neither, the display name is used whole, even when an article
    // is set, as for "The Who".
    const QList<Case> cases = {
        {"CBOldPersonLookupItem", QStringLiteral("Anna Smith"), QStringLiteral("Smith"), {}, QStringLiteral("Anna"),
         QStringLiteral("Smith, Anna")},
        {"CBOldPersonLookupItem", QStringLiteral("The Beatles"), QStringLiteral("Beatles"), QStringLiteral("The"), {},
         QStringLiteral("Beatles, The")},
        {"CBOldMusicianLookupItem", QStringLiteral("Prince"), {}, {}, {}, QStringLiteral("Prince")},
        {"CBOldPersonLookupItem", QStringLiteral("Cher"), {}, QStringLiteral("La"), QStringLiteral("Cher"),
         QStringLiteral("Cher, La")},
        {"CBOldSortableLookupItem", QStringLiteral("The Who"), {}, QStringLiteral("The"), {}, QStringLiteral("The Who")},
        {"CBOldURLLookupItem", QStringLiteral("Los Lobos"), QStringLiteral("Lobos"), QStringLiteral("Los"), {},
         QStringLiteral("Lobos, Los")},
        {"CBOldSortableLookupItem", QStringLiteral("Blur"), QStringLiteral("Blur"), {}, {}, QStringLiteral("Blur")},
        {"CBOldLookupItem", QStringLiteral("1985"), {}, {}, {}, QStringLiteral("1985")},
    };
    for (const Case& sortCase : cases) {
        SCOPED_TRACE(sortCase.displayName.toStdString());
        // Goes through the class factory by name, so the table can hold the class as text and one
        // loop serves all of them. The result is cast to the common base, which carries
        // displayName and sortName().
        auto made = std::dynamic_pointer_cast<CBOldLookupItem>(
            CBOldArchivable::factoryForClass(QString::fromLatin1(sortCase.className))());
        ASSERT_TRUE(made);
        made->displayName = sortCase.displayName;
        // The casts decide which fields a row can fill. The plain lookup item of the last row gets
        // its display name only.
        if (auto* sortable = dynamic_cast<CBOldSortableLookupItem*>(made.get())) {
            sortable->name = sortCase.name;
            sortable->the = sortCase.the;
        }
        if (auto* person = dynamic_cast<CBOldPersonLookupItem*>(made.get()))
            person->firstName = sortCase.firstName;
        EXPECT_EQ(made->sortName(), sortCase.expected);
    }
}

// The setters keep a partial date's parts consistent.
TEST(CBOldPartialDateTest, SettersLimitTheParts)
{
    struct Case
    {
        const char* year;
        uint32_t month, day, expectedMonth, expectedDay;
    };
    // April has 30 days; 1900 was no leap year but 2000 was. Month 13 is kept while its day drops
    // to 0, because there is no such month to take a day from. Without a year the month stays as
    // well and only the day is dropped.
    const QList<Case> cases = {
        {"2001", 4, 31, 4, 30}, {"1900", 2, 29, 2, 28}, {"2000", 2, 30, 2, 29}, {"2004", 13, 5, 13, 0},
        {"2004", 12, 31, 12, 31}, {nullptr, 5, 5, 5, 0},
    };
    for (const Case& dateCase : cases) {
        SCOPED_TRACE(dateCase.year ? dateCase.year : "no year");
        auto year = dateCase.year ? std::make_shared<CBOldLookupItem>(0, QString::fromLatin1(dateCase.year)) : nullptr;
        const auto date = CBOldPartialDate::dateWithYear(year, dateCase.month, dateCase.day);
        EXPECT_EQ(date->month, dateCase.expectedMonth);
        EXPECT_EQ(date->day, dateCase.expectedDay);
    }
    // A day of 28 or more is limited again when the month changes.
    const auto date = CBOldPartialDate::dateWithYear(std::make_shared<CBOldLookupItem>(0, QStringLiteral("2001")), 1, 31);
    // 31 January becomes 28 February, as 2001 is not a leap year.
    date->setMonth(2);
    EXPECT_EQ(date->day, 28u);
    EXPECT_TRUE(date->isExact());
    // Taking the year away later clears the month too. This differs from dateWithYear() with no
    // year, which keeps the month, as the last row of the table shows.
    date->setYear(nullptr);
    EXPECT_EQ(date->month, 0u);
    EXPECT_TRUE(date->isEmpty());
}

TEST(CBOldAlbumInMemoryTest, CoverPathsStoreTheHomeFolderAsTilde)
{
    CBOldAlbum album(0);
    album.setMCoverFront(QDir::homePath() + QStringLiteral("/a.jpg"));
    EXPECT_EQ(album.mCoverFront, QStringLiteral("~/a.jpg"));
    // The front cover has to be set first: the back is left empty because it names the same
    // picture.
    album.setMCoverBack(QDir::homePath() + QStringLiteral("/a.jpg")); // the front's own value
    EXPECT_TRUE(album.mCoverBack.isEmpty());
    album.setMCoverBack(QStringLiteral("/b.jpg"));
    EXPECT_EQ(album.mCoverBack, QStringLiteral("/b.jpg"));
}

// A new album record takes an ID and a hash of its own; only owned copies count one.
TEST(CBOldAlbumInMemoryTest, NewItemQuantityFollowsTheStatus)
{
    for (qint64 status : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(status);
        const auto album = CBOldApplicationDataNewItemInDatabase(status);
        // Of the five statuses only 1 and 3 start with one copy.
        EXPECT_EQ(album->mQuantity, status == 1 || status == 3 ? 1u : 0u);
        EXPECT_EQ(album->mInCollection, status);
        EXPECT_TRUE(kUUIDText.match(album->mConnectHash).hasMatch());
        // Holds only while nothing else takes an ID between making the album and this line, since
        // the counter must still stand at the album's number.
        EXPECT_EQ(album->OID, CBOldDatabase::currentUniqueID());
        EXPECT_EQ(album->mRating, 5);
    }
}

// Values compare by sort name and equal by class and display name, both ignoring case.
TEST(CBOldLookupItemTest, CompareAndEquality)
{
    // Chosen so that wrong rules give the opposite order: by display name Anna comes before Zoe,
    // and with case respected the lowercase "adams" would sort after "Smith". Only sort names
    // compared without case put Adams first.
    const auto smith = person(QStringLiteral("Anna Smith"), QStringLiteral("Smith"), QStringLiteral("Anna"));
    const auto adams = person(QStringLiteral("Zoe Adams"), QStringLiteral("adams"), QStringLiteral("Zoe"));
    EXPECT_GT(smith->compare(adams.get()), 0);
    EXPECT_LT(adams->compare(smith.get()), 0);
    EXPECT_EQ(smith->compare(nullptr), 0);
    // Name, first name and URL all differ here, so equality must rest on class and display name
    // alone. The next line keeps the display name and changes the class.
    EXPECT_TRUE(smith->isEqual(person(QStringLiteral("anna smith"), {}, {}).get()));
    EXPECT_FALSE(smith->isEqual(make<CBOldSortableLookupItem>(QStringLiteral("Anna Smith")).get()));
}

// Shapes no old program wrote: each file is refused with the reader's exception, never read
// half or looping.
TEST(CBOldRecordsRefusedTest, ForeignShapes)
{
    struct Case
    {
        const char* name;
        // A part of the exception's reason that must appear, so a file refused for some other
        // fault does not count as a pass.
        const char* reason;
        std::function<QByteArray()> bytes;
    };
    const QList<Case> cases = {
        {"AlbumTreeHoldingItsAlbum", "not read yet",
         [] {
             auto album = titled(QStringLiteral("loop"));
             auto disc = std::make_shared<CBOldDisc>(0);
             album->setMItems({disc});
             // Set directly on the list, which closes the circle album, disc, album. When the
             // reader comes to this reference it is still busy with the album itself, hence the
             // expected "not read yet".
             disc->mItems = {album};
             const QByteArray bytes = CBOldArchiveWriter(11).archive({album});
             disc->mItems.clear(); // the records own each other only in this test
             return bytes;
         }},
        {"TrackHeldByTwoDiscs", "twice in its album tree",
         [] {
             auto album = titled(QStringLiteral("shared"));
             auto shared = track(QStringLiteral("twice"), 10);
             auto first = std::make_shared<CBOldDisc>(0);
             auto second = std::make_shared<CBOldDisc>(0);
             // One track record in two discs. The tree gives each item a single parent, so the
             // reader cannot keep both places and refuses the file.
             second->setMItems({shared});
             first->setMItems({shared});
             album->setMItems({first, second});
             return CBOldArchiveWriter(11).archive({album});
         }},
        {"TrackListedTwiceInOneHeader", "twice in its album tree",
         [] {
             auto album = titled(QStringLiteral("doubled"));
             auto header = std::make_shared<CBOldHeader>(0);
             auto twice = track(QStringLiteral("twice"), 10);
             // The same fault within a single list, so a check that only compared different
             // parents would miss it.
             header->setMItems({twice, twice});
             auto disc = std::make_shared<CBOldDisc>(0);
             disc->setMItems({header});
             album->setMItems({disc});
             return CBOldArchiveWriter(11).archive({album});
         }},
        {"LinkWhereAnAlbumBelongs", "CBOldLink where rootObjects needs",
         [] {
             CBOldArchiveWriter writer(11);
             static const int rootKey = 0;
             // Written by hand, since archive() is given albums and could not put a link among the
             // root objects. The fields must follow the order in which the reader takes them, and
             // the 11 repeats the version the writer was made with.
             writer.stream.encodeRecord(&rootKey, {{QStringLiteral("CBDatabase"), 0}}, [&] {
                 writer.stream.encodeUInt32(8);
                 writer.stream.encodeUInt32(11);
                 writer.stream.encodeUInt32(0);
                 writer.writeList(QList<std::shared_ptr<CBOldLink>>{std::make_shared<CBOldLink>()});
                 writer.stream.encodeDictionary(0, [] {});
                 writer.stream.encodeNil();
             });
             return writer.stream.data();
         }},
        {"TextWhereAValueBelongs", "NSString where mArtists needs a value",
         [] {
             // An album whose artist list holds a text, written field by field up to that list.
             auto album = titled(QStringLiteral("t"));
             CBOldArchiveWriter writer(11);
             static const int rootKey = 0;
             // A second static beside rootKey, so the two nested records are keyed by two
             // different addresses.
             static const int albumKey = 0;
             writer.stream.encodeRecord(&rootKey, {{QStringLiteral("CBDatabase"), 0}}, [&] {
                 writer.stream.encodeUInt32(8);
                 writer.stream.encodeUInt32(11);
                 writer.stream.encodeUInt32(0);
                 writer.stream.encodeArray(1, [&] {
                     // The class chain comes from a real album, so the reader accepts the record
                     // as one and goes on to its fields. Those are written only as far as
                     // mArtists, because reading has to stop there.
                     writer.stream.encodeRecord(&albumKey, CBOldArchiveWriter::chainOf(*album), [&] {
                         writer.stream.encodeUInt32(1);
                         writer.stream.encodeNil();      // loanInfo
                         writer.stream.encodeUInt32(0);  // index
                         writer.writeText(QStringLiteral("t"));
                         writer.stream.encodeNil();
                         writer.stream.encodeNil();
                         writer.stream.encodeTextArray({QStringLiteral("not a person")}); // mArtists
                     });
                 });
                 writer.stream.encodeDictionary(0, [] {});
                 writer.stream.encodeNil();
             });
             return writer.stream.data();
         }},
    };
    // The bytes are made inside the try block, but only the reader's own exception type counts as
    // a refusal; another type fails the test. ADD_FAILURE() does not return, so one file that is
    // read by mistake does not hide the results of the rest.
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        try {
            CBOldDatabase::unarchiveOrThrow(refused.bytes());
            ADD_FAILURE() << "read";
        } catch (const CBTypedStreamError& error) {
            EXPECT_TRUE(error.reason().contains(QLatin1String(refused.reason))) << error.reason().toStdString();
        }
    }
}

} // namespace
