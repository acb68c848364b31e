// The phone export's change list (additions, updates, removals against the saved record of the
// last export), the rows, and the saved record in the collection's preferences.

#include "CBConnectFixture.h"
#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBSyncCollectible.h"
#include "platform/CBNotificationCenter.h"

#include <gtest/gtest.h>

namespace {

// Checks how a phone export works out what changed since the last one and how it remembers the
// result. Tables feed albums and saved rows to CBMobileChanges, first to calculate the change list
// and then to fold ticked changes back into the saved rows. The device tests run the same steps
// through CBMobileDevice, which keeps the date and rows in a preference named by its idString.
// Current albums are titled "Now" and saved rows "Then", so a title shows which side a result came
// from. The export instant is fixed in UTC, so the edit offsets do not depend on the local time
// zone.
const QDateTime kLastExport(QDate(2026, 11, 1), QTime(12, 0), QTimeZone::utc());

// Places an album's last edit an hour before kLastExport, exactly on it, or an hour after.
// SameInstant tests the boundary: an edit at the very moment of the export is not reported as an
// update.
enum class Edited { Before, SameInstant, After };

struct AlbumRow
{
    qint64 id;
    Edited edited;
};

// The defaulted comparison lets whole lists go into EXPECT_EQ, so the order of the changes is
// checked as well as their content.
struct Change
{
    qint64 id;
    quint32 status;
    bool operator==(const Change&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Change. Without it a failing comparison would print raw bytes instead of ID and status.
void PrintTo(const Change& c, std::ostream* os)
{
    *os << "{" << c.id << ", " << c.status << "}";
}

struct ChangeCase
{
    // Also becomes the generated test's name, so two cases must still differ after punctuation and
    // spaces have turned into underscores.
    const char* name;
    QList<qint64> savedIDs;
    QList<AlbumRow> albums;
    QList<Change> expected;
};

// The statuses as plain quint32, the type that Change holds, so table entries compare directly
// with what syncStatus() gives.
constexpr quint32 kAdd = CBSyncCollectible::Addition;
constexpr quint32 kUpdate = CBSyncCollectible::Update;
constexpr quint32 kRemove = CBSyncCollectible::Removal;

// In "merged in ID order", saved 2, 4, 6 meet albums 6, 5, 2, 1. Albums 1 and 5 are not saved, so
// they are additions although their edits are old; 2 is on both sides and edited later, so it is
// an update; 4 is only saved, so it is a removal; 6 is on both sides and unedited, so it gives
// nothing. The result is ascending although the albums came in descending.
const ChangeCase kChangeCases[] = {
    {"nothing edited, added or deleted", {1, 2, 3}, {{1, Edited::Before}, {2, Edited::Before}, {3, Edited::Before}}, {}},
    {"edited at the instant of the export", {1, 2}, {{1, Edited::SameInstant}, {2, Edited::Before}}, {}},
    {"edited after the export", {1, 2}, {{1, Edited::After}, {2, Edited::Before}}, {{1, kUpdate}}},
    {"a new album", {1}, {{1, Edited::Before}, {2, Edited::After}}, {{2, kAdd}}},
    {"a deleted album", {1, 2, 3}, {{1, Edited::Before}, {3, Edited::Before}}, {{2, kRemove}}},
    {"only the selection chosen", {1, 2, 3}, {{2, Edited::Before}}, {{1, kRemove}, {3, kRemove}}},
    {"first export's albums all new", {}, {{5, Edited::Before}, {7, Edited::Before}}, {{5, kAdd}, {7, kAdd}}},
    {"no albums chosen", {4, 9}, {}, {{4, kRemove}, {9, kRemove}}},
    {"merged in ID order",
     {2, 4, 6},
     {{6, Edited::Before}, {5, Edited::Before}, {2, Edited::After}, {1, Edited::Before}},
     {{1, kAdd}, {2, kUpdate}, {4, kRemove}, {5, kAdd}}},
    {"saved rows end first", {1, 2}, {{3, Edited::Before}, {4, Edited::Before}}, {{1, kRemove}, {2, kRemove}, {3, kAdd}, {4, kAdd}}},
    {"IDs above 2^31", {3000000000LL}, {{3000000000LL, Edited::After}, {3000000001LL, Edited::Before}},
     {{3000000000LL, kUpdate}, {3000000001LL, kAdd}}},
};

class CBMobileChangesFixture : public CBConnectFixture
{
protected:
    void SetUp() override
    {
        CBConnectFixture::SetUp();
        // The sync-item records, as start-up registers them.
        auto* delegate = dynamic_cast<CBMusicApplicationDelegate*>(CBApplication::sharedApplication()->delegate());
        // A fatal assertion leaves SetUp here, before the next line could use a null delegate.
        ASSERT_NE(delegate, nullptr);
        delegate->initSyncItemMetadata();
    }

    // One album per wanted row, titled "Now <id>", with barcode and year; unique IDs as given.
    QList<const CBCollectible*> makeAlbums(const QList<AlbumRow>& wanted)
    {
        QStringList titles;
        for (const AlbumRow& row : wanted)
            titles << QStringLiteral("Now %1").arg(row.id);
        // Albums are matched to the wanted rows by position below, so this relies on getting one
        // album per title in the order of the titles.
        const QList<CBAlbum*> albums = fillAlbums(CBFixtureCollection::titled(titles));
        QList<const CBCollectible*> result;
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            CBAlbum* album = albums[i];
            album->setUniqueID(wanted[i].id);
            // The first album gets 1960, the second 1961 and so on; the year keeps four digits for
            // up to 40 rows.
            album->setReleaseYear(QStringLiteral("19%1").arg(60 + i));
            const int offset = wanted[i].edited == Edited::Before ? -3600 : wanted[i].edited == Edited::After ? 3600 : 0;
            album->setLastEditDate(kLastExport.addSecs(offset));
            result.append(album);
        }
        return result;
    }

    // Saved rows as an earlier export left them, titled "Then <id>".
    static CBSyncRows savedRows(const QList<qint64>& ids)
    {
        // Held until the function returns, so it covers the making and filling of each row as well
        // as the append.
        CBSyncCollectible::QuietScope quiet;
        CBSyncRows rows;
        for (qint64 id : ids) {
            auto row = std::make_shared<CBSyncMusic>();
            row->setUniqueID(id);
            row->setTitle(QStringLiteral("Then %1").arg(id));
            rows.append(row);
        }
        return rows;
    }

    // Cuts rows down to the ID and status that the tables list, keeping the order the rows came
    // in.
    static QList<Change> changesOf(const CBSyncRows& rows)
    {
        QList<Change> changes;
        for (const CBSyncRow& row : rows)
            changes.append({row->uniqueIDNumber(), row->syncStatus()});
        return changes;
    }

    static QList<qint64> idsOf(const CBSyncRows& rows)
    {
        QList<qint64> ids;
        for (const CBSyncRow& row : rows)
            ids.append(row->uniqueIDNumber());
        return ids;
    }
};

// The shared fixture is not itself parameterised, so WithParamInterface is mixed in to supply
// GetParam().
class CBMobileChangesTest : public CBMobileChangesFixture, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(CBMobileChangesTest, ChangeListAgainstTheLastExport)
{
    const ChangeCase& c = GetParam();
    const QList<const CBCollectible*> albums = makeAlbums(c.albums);
    QList<double> progress;
    const CBSyncRows changes =
        CBMobileChanges::calculateChanges(albums, savedRows(c.savedIDs), kLastExport, [&](double p) { progress.append(p); });

    // Compared before the rows are looked at one by one, so a wrong ID, status or order shows up
    // as two readable lists.
    EXPECT_EQ(changesOf(changes), c.expected);
    for (const CBSyncRow& row : changes) {
        auto* music = dynamic_cast<CBSyncMusic*>(row.get());
        ASSERT_NE(music, nullptr);
        EXPECT_TRUE(row->toProcess());
        // Additions show the album as it is now; updates and removals the values last exported.
        const QString word = row->syncStatus() == kAdd ? QStringLiteral("Now") : QStringLiteral("Then");
        EXPECT_EQ(music->title(), QStringLiteral("%1 %2").arg(word).arg(row->uniqueIDNumber()));
    }
    // With no saved rows and no albums there is nothing to step through, so progress is only
    // demanded when one side has entries. Equal neighbouring values pass the sorted check, but the
    // last report has to be 100.
    if (!c.savedIDs.isEmpty() || !c.albums.isEmpty()) {
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_DOUBLE_EQ(progress.constLast(), 100.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Phone, CBMobileChangesTest, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name, so "IDs above 2^31" becomes "IDs_above_2_31". The
                             // cast to unsigned char is needed because std::isalnum is undefined
                             // for negative values.
                             std::string name;
                             for (const char* ch = info.param.name; *ch; ++ch)
                                 name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
                             return name;
                         });

// ---- Recording an update export ----

struct Tick
{
    qint64 id;
    quint32 status;
    // Whether the user left the change ticked; it is put into the row's toProcess flag before the
    // rows are folded.
    bool ticked;
};

struct RecordCase
{
    const char* name;
    QList<qint64> savedIDs;
    QList<Tick> changes;
    QList<qint64> expectedSaved;
};

// Only ticked additions and ticked removals alter the record. In the first case 9 and 1 are put
// before 2 and 5 in the order of the change list, so a saved list need not be ascending
// afterwards. An unticked removal keeps its row, which lets the next comparison find it again.
const RecordCase kRecordCases[] = {
    {"ticked additions first, then the saved rows", {2, 5}, {{9, kAdd, true}, {1, kAdd, true}}, {9, 1, 2, 5}},
    {"an unticked addition is offered again", {2}, {{3, kAdd, false}}, {2}},
    {"a ticked removal leaves", {1, 2, 3}, {{2, kRemove, true}}, {1, 3}},
    {"an unticked removal stays", {1, 2, 3}, {{2, kRemove, false}}, {1, 2, 3}},
    {"updates keep the saved rows", {1, 2}, {{2, kUpdate, true}, {1, kUpdate, false}}, {1, 2}},
    {"a removal the record lacks is ignored", {1, 3}, {{2, kRemove, true}, {7, kRemove, true}}, {1, 3}},
    {"everything removed", {1, 2}, {{2, kRemove, true}, {1, kRemove, true}}, {}},
};

class CBMobileRecordTest : public CBMobileChangesFixture, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(CBMobileRecordTest, SavedRowsAfterAnUpdateExport)
{
    const RecordCase& c = GetParam();
    CBSyncRows changes;
    for (const Tick& tick : c.changes) {
        // Borrows savedRows to build a single row, then gives it the status and tick from the
        // table. The silent setter changes the tick without posting chosenChangesChanged.
        CBSyncRows one = savedRows({tick.id});
        one[0]->setSyncStatus(tick.status);
        one[0]->silentlySetToProcess(tick.ticked);
        changes.append(one[0]);
    }
    EXPECT_EQ(idsOf(CBMobileChanges::rowsAfterUpdate(changes, savedRows(c.savedIDs))), c.expectedSaved);
}

INSTANTIATE_TEST_SUITE_P(Phone, CBMobileRecordTest, ::testing::ValuesIn(kRecordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) {
                             std::string name;
                             for (const char* ch = info.param.name; *ch; ++ch)
                                 name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
                             return name;
                         });

// ---- The saved record through the device ----

class CBSavedMobileDeviceTest : public CBMobileChangesFixture
{
protected:
    void SetUp() override
    {
        CBMobileChangesFixture::SetUp();
        // The record's key is made from this host name, not from the display name. The address and
        // port only complete the call, since these tests read and write the preference and send
        // nothing.
        device.setResolved(QStringLiteral("anns-phone.local."), QStringLiteral("127.0.0.1"), 1);
    }
    void TearDown() override
    {
        // An invalid QVariant clears the record. The tests share one key, so a record left behind
        // would break those that expect to start without one.
        CBProduct::current()->setPreference(QVariant(), device.idString());
        CBMobileChangesFixture::TearDown();
    }

    CBMobileDevice device{QStringLiteral("Ann's phone")};
};

TEST_F(CBSavedMobileDeviceTest, ReplaceExportRecordsEveryAlbumAndReadsBack)
{
    EXPECT_EQ(device.idString(), QStringLiteral("EXPORT_anns-phone.local."));
    EXPECT_FALSE(device.lastExportDate().isValid());

    // Listed as 4 then 2, so the check further down can tell the list's order from ID order.
    const QList<const CBCollectible*> albums = makeAlbums({{4, Edited::Before}, {2, Edited::Before}});
    // makeAlbums answers const pointers to albums that were created as ordinary objects, so
    // casting the const away to set a barcode is well defined. The leading zeros also show that
    // the barcode is kept as text.
    auto* first = const_cast<CBAlbum*>(static_cast<const CBAlbum*>(albums[0]));
    first->setBarcode(QStringLiteral("0077774644020"));
    // One second of slack on each side lets the stored date lose its fraction of a second and
    // still fall between the two limits.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    device.recordReplaceExport(albums);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // Looks at the raw preference, since the key names are part of the stored format. "Year" and
    // "year" are separate keys.
    const QByteArray stored = CBProduct::current()->preferenceForKey(device.idString()).toByteArray();
    for (const char* key : {"idString", "lastExportDate", "syncArray", "UniqueID", "Year", "title", "artist", "year", "barcode"})
        EXPECT_TRUE(stored.contains(QByteArray(QByteArray("<key>") + key + "</key>"))) << key;

    // Observed only after the recording, so the count covers just the two reads: unpacking saved
    // rows must not look like the user changing ticks.
    int posted = 0;
    const int token = CBNotificationCenter::defaultCenter().addObserver(QStringLiteral("chosenChangesChanged"), nullptr,
                                                                      [&](const CBNotification&) { ++posted; });
    const QDateTime date = device.lastExportDate();
    const CBSyncRows rows = device.lastSyncArray();
    CBNotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(posted, 0);
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);
    // In the list's order, with the album's values.
    ASSERT_EQ(idsOf(rows), (QList<qint64>{4, 2}));
    auto* music = dynamic_cast<CBSyncMusic*>(rows[0].get());
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->title(), QStringLiteral("Now 4"));
    EXPECT_EQ(music->year(), QStringLiteral("1960"));
    EXPECT_EQ(music->barcode(), QStringLiteral("0077774644020"));
    // The capitalised value is separate from year() and stays empty, although the album's year was
    // recorded.
    EXPECT_TRUE(music->Year().isEmpty());
    EXPECT_EQ(music->syncStatus(), 0u);
    EXPECT_TRUE(music->toProcess());
}

TEST_F(CBSavedMobileDeviceTest, UpdateExportAppliesTheTickedChangesAndMovesTheDate)
{
    const QList<const CBCollectible*> albums = makeAlbums({{1, Edited::Before}, {2, Edited::Before}, {3, Edited::Before}});
    device.recordReplaceExport({albums[0], albums[1]});
    const QDateTime first = device.lastExportDate();

    // Album 1 is recorded but no longer chosen, so it is a removal; album 3 is chosen but not
    // recorded, so it is an addition.
    CBSyncRows changes = CBMobileChanges::calculateChanges({albums[1], albums[2]}, device.lastSyncArray(), first);
    ASSERT_EQ(changesOf(changes), (QList<Change>{{1, kRemove}, {3, kAdd}}));
    ASSERT_TRUE(device.recordUpdateExport(changes));

    // The addition 3 goes in front, and of the recorded 1 and 2 only 2 is left after the removal.
    EXPECT_EQ(idsOf(device.lastSyncArray()), (QList<qint64>{3, 2}));
    EXPECT_GE(device.lastExportDate(), first);
}

TEST_F(CBSavedMobileDeviceTest, UpdateWithoutRecordStoresNothing)
{
    // An update needs an earlier record to apply to. Without one it answers false and must not
    // create a record, which would pass for a full export next time.
    EXPECT_FALSE(device.recordUpdateExport(savedRows({1})));
    EXPECT_TRUE(CBProduct::current()->preferenceForKey(device.idString()).isNull());
}

TEST_F(CBSavedMobileDeviceTest, UnreadableRecordCountsAsNone)
{
    // Bytes that cannot be unpacked must act like a missing record: invalid date, no rows, and an
    // update that is refused.
    CBProduct::current()->setPreference(QByteArrayLiteral("not an archive"), device.idString());
    EXPECT_FALSE(device.lastExportDate().isValid());
    EXPECT_TRUE(device.lastSyncArray().isEmpty());
    EXPECT_FALSE(device.recordUpdateExport(savedRows({1})));
}

// ---- Rows ----

TEST_F(CBMobileChangesFixture, RowFromAnAlbumIsAMusicRowTickedWithANotice)
{
    const QList<const CBCollectible*> albums = makeAlbums({{12, Edited::Before}});
    QList<CBObject*> posted;
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("chosenChangesChanged"), nullptr, [&](const CBNotification& n) { posted.append(n.object); });
    // No QuietScope is held here, so making the row posts one notice, with the row itself as its
    // object.
    const CBSyncRow row = CBMobileChanges::rowForAlbum(albums[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->objectClass()->name(), QStringLiteral("CBSyncMusic"));
    EXPECT_EQ(posted, QList<CBObject*>{row.get()});

    // The silent setter leaves the count at 1, and the ordinary one raises it to 2.
    row->silentlySetToProcess(false);
    EXPECT_EQ(posted.size(), 1);
    row->setToProcess(true);
    EXPECT_EQ(posted.size(), 2);
    CBNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(row->uniqueIDNumber(), 12);
    EXPECT_EQ(row->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Now 12"));
}

TEST(CBSyncCollectibleTest, TextColourByStatus)
{
    CBSyncCollectible::QuietScope quiet;
    CBSyncMusic row;
    const struct
    {
        quint32 status;
        QColor colour;
    } cases[] = {{0, Qt::black}, {1, Qt::darkGreen}, {2, QColor(255, 165, 0)}, {3, Qt::red}};
    for (const auto& c : cases) {
        row.setSyncStatus(c.status);
        EXPECT_EQ(row.textColor(), c.colour) << c.status;
    }
}

TEST(CBSyncCollectibleTest, ToProcessIsObservable)
{
    CBSyncCollectible::QuietScope quiet;
    CBSyncMusic row;
    int seen = 0;
    const int token = row.addObserver(QStringLiteral("toProcess"), [&](CBObject*, const QString&) { ++seen; });
    row.silentlySetToProcess(false);
    row.setToProcess(true);
    row.removeObserver(token);
    // Both setters reach observers of the property. "Silently" therefore holds back only the
    // notification centre's notice, not key observation.
    EXPECT_EQ(seen, 2);
}

} // namespace
