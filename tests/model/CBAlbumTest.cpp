// The album: its derived values, credits, titles, lengths, linking, user-field upkeep, search
// text, icon, folder node and cover search inputs.

#include "CBMusicFixture.h"

#include "foundation/CBFolderNode.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBOwner.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBString.h"
#include "foundation/CBTag.h"
#include "model/CBBoxset.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBLabel.h"
#include "model/CBLinkAlbum.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBStorageDevice.h"
#include "store/CBFetchRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <vector>

using Field = CBUserDefinedField;

namespace {

// Reads through key-value coding, so a test that uses it also checks that the key is reachable by
// name. Numbers come back as decimal text, such as "5" for a track count. Nil turns into an empty
// string, so an expected "" cannot tell nil from empty; tests that care use CBIsNil on the raw
// value.
QString text(const CBObject* object, const char* key)
{
    return object->valueForKey(QString::fromLatin1(key)).toString();
}

// Table entries that are nullptr are turned into a null QString() by the callers before they get
// here. This keeps nil and "" apart as two different inputs, since fromUtf8("") gives an empty
// string that is not null.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// A folder node that keeps what it is told.
struct RecordingFolder : CBFolderNode
{
    // The item and level are fixed at creation. Root nodes in these tests get a null item, while
    // child nodes carry the disc they were made for, which is how a test checks the child order.
    RecordingFolder(CBManagedObject* item, int level) : item(item), level(level) {}
    int folderLevel() const override { return level; }
    CBFolderNode* newChildFolder(CBManagedObject* folderItem, int childLevel) override
    {
        // Each child sits behind its own unique_ptr, so the raw pointer handed out stays valid
        // when the vector grows and moves its elements. It lives as long as this parent node, so a
        // test must keep the root node alive while it looks at the children.
        made.push_back(std::make_unique<RecordingFolder>(folderItem, childLevel));
        return made.back().get();
    }
    void setStructure(const QStringList& value) override { structure = value; }
    void setFolderTitle(const QString& value) override { title = value; }
    void setFolderID(qint64 value) override { folderID = value; }
    void setTheCollectible(CBCollectible* value) override { collectible = value; }
    void setCollectibles(const QList<CBManagedObject*>& value) override { collectibles = value; }
    void setIsCollectible(bool value) override { isCollectible = value; }
    void setNeverShowBadge(bool value) override { neverShowBadge = value; }
    void setUseOwnIcon(bool value) override { useOwnIcon = value; }
    void setIsLeaf(bool value) override { isLeaf = value; }
    void setHasSubFolders(bool value) override { hasSubFolders = value; }
    void setParsedSubFolders(bool value) override { parsedSubFolders = value; }
    void setTableViewTypeWhenSelected(int value) override { tableViewType = value; }
    void setRootItems(const QList<CBManagedObject*>& value) override { rootItems = value; }
    // These pointers are not owned here. They are expected to be the ones newChildFolder handed
    // out, whose owner is the made list.
    void setChildFolders(const QList<CBFolderNode*>& value) override { childFolders = value; }

    CBManagedObject* item;
    int level;
    QStringList structure;
    QString title;
    // The members start at zero, false or null, so an expected true or non-zero value proves that
    // the setter was called. An expected false, as for parsedSubFolders on the root, does not
    // prove that.
    qint64 folderID = 0;
    CBCollectible* collectible = nullptr;
    QList<CBManagedObject*> collectibles, rootItems;
    bool isCollectible = false, neverShowBadge = false, useOwnIcon = false, isLeaf = false, hasSubFolders = false,
         parsedSubFolders = false;
    int tableViewType = 0;
    QList<CBFolderNode*> childFolders;
    std::vector<std::unique_ptr<RecordingFolder>> made;
};

} // namespace

class CBAlbumTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        images = dir.filePath(QStringLiteral("Images"));
        QDir().mkpath(images);
        // The lambda holds its own copy of the path and not a reference to the fixture. The
        // provider is set on the class, not on an object, so it would otherwise outlive this test
        // and reach into a destroyed fixture.
        CBImageStorage::setInternalImageFolderProvider([folder = images] { return folder; });
    }

    // Undoes what SetUp and the tests changed outside the album, then lets the base tear down. The
    // provider goes first, so that no later lookup resolves to this test's folder.
    void TearDown() override
    {
        CBImageStorage::setInternalImageFolderProvider({});
        // These are the four preferences that tests in this class set through setDefault. A test
        // that sets a further key needs it added here, or the value may carry over into the next
        // test.
        for (const char* key : {"kPreferencesDisplayFormatForAlbums", "kPreferencesShowLastFirstName",
                                "kPreferencesSortOnPersonDisplayName", "kFieldDefaultSetPurchaseDate"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        CBMusicFixture::TearDown();
    }

    // Saved as the loaders leave a collection: every level with its search text (a level without
    // one builds it when it wakes, reading everything), then the store opened again.
    std::unique_ptr<CBManagedObjectContext> savedAndReopened()
    {
        // The cast picks out the collectibles and skips people, pick-list values, links and other
        // registered objects, which have no search text to build.
        for (CBManagedObject* o : context->registeredObjects())
            if (auto* collectible = dynamic_cast<CBCollectible*>(o))
                collectible->updateSearchField();
        // A failed save gives null, which callers catch with ASSERT_TRUE. On success the result is
        // a second context with its own objects: albums and discs made in the first context are
        // not part of it and have to be fetched again.
        if (!save())
            return nullptr;
        return openCollection(QStringLiteral("Music_data"));
    }

    // A pick-list value of the entity, found or created by display name.
    template<class T = CBLookupItemMusic>
    T* value(const char* entity, const QString& name)
    {
        // The fixture's person helper works by entity and display name alone, so it serves for
        // pick lists too. T has to fit both the entity and the setter that takes the result, for
        // example CBLabel for "Label" and CBOwner for "Owner".
        return person<T>(entity, name);
    }

    // A role of the entity on the owner, its person found or created by name.
    CBItem* roleFor(const char* roleEntity, const char* personEntity, const char* ownerSet, CBManagedObject* owner,
                    const QString& name, int rank)
    {
        // Works for credits, composers, musicians, conductors, orchestras and choruses alike,
        // because the relationships are reached by key and not by typed setters. The person
        // entity's name is also the key of the role's link to its person, so "ComposerPerson" is
        // used twice in the next line with two meanings.
        auto* r = insert<CBItem>(roleEntity);
        r->setValueForKey(CBVariant(person<CBPerson>(personEntity, name)), QString::fromLatin1(personEntity));
        r->setValueForKey(rank, QStringLiteral("Rank"));
        // Added after its person and rank are set, so the owner never sees a half-filled role.
        owner->addObject(QString::fromLatin1(ownerSet), r);
        return r;
    }

    CBCredit* credit(CBManagedObject* owner, const QString& name, int roleID, int rank)
    {
        // The static_cast is unchecked and relies on the "Credit" entity being backed by CBCredit.
        // In the tests role 1 comes out as the engineer and role 4 as the first user credit.
        auto* c = static_cast<CBCredit*>(roleFor("Credit", "CreditPerson", "Credits", owner, name, rank));
        c->setRoleID(roleID);
        return c;
    }

    CBLinkAlbum* link(CBAlbum* owner, const char* entity, int type, int rank, const QString& url,
                      const QString& description = QString())
    {
        // The entity name doubles as the name of the album's set once an "s" is added: "LocalLink"
        // goes into "LocalLinks" and "OnlineLink" into "OnlineLinks". An entity with an irregular
        // plural would not work here.
        auto* l = insert<CBLinkAlbum>(entity);
        l->setTypeID(type);
        l->setRank(rank);
        l->setURL(url);
        l->setDescription(description);
        owner->addObject(QString::fromLatin1(entity) + u's', l);
        return l;
    }

    static QString own(CBItem* item, const Field* field)
    {
        // The item may hold no value for the field, in which case the lookup gives null and the
        // result is a null string. A comparison with a non-empty text therefore fails cleanly
        // instead of crashing.
        const CBUserDefinedValue* v = item->getUserDefinedValueForField(field);
        return v ? v->stringValue() : QString();
    }

    // Kept without a slash at the end, so expected paths are built as images + "/front.jpg".
    QString images;
};

// ---- Credits and sort forms ----

TEST_F(CBAlbumTest, CreditsJoinByRoleInRankOrder)
{
    // The credits go in with ranks 3, 1 and 2. Sorted by rank that is Tom, Zola, Ann, and
    // filtering on role 1 leaves "Tom Reed; Ann Berg", which differs from the order of insertion.
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    credit(a, QStringLiteral("Ann Berg"), 1, 3);
    credit(a, QStringLiteral("Tom Reed"), 1, 1);
    credit(a, QStringLiteral("Zola"), 4, 2);
    // A credit without a person adds nothing.
    auto* nobody = insert<CBCredit>("Credit");
    // The last rank is chosen on purpose: if a credit without a person were joined as an empty
    // name, the list of all credits would end in a stray separator.
    nobody->setRoleID(2);
    nobody->setRank(4);
    a->addCreditsObject(nobody);

    // Sort forms turn "Tom Reed" into "Reed, Tom" and leave the single name "Zola" as it is. A
    // role with no credits gives an empty text. At album level the inherited keys have to match
    // the album's own values, as there is nothing above to inherit from in this test.
    const std::pair<const char*, const char*> cases[] = {
        {"engineerString", "Tom Reed; Ann Berg"},
        {"engineerStringSort", "Reed, Tom; Berg, Ann"},
        {"allCreditsString", "Tom Reed; Zola; Ann Berg"},
        {"allCreditsStringSort", "Reed, Tom; Zola; Berg, Ann"},
        {"userCredit1String", "Zola"},
        {"userCredit1StringSort", "Zola"},
        {"producerString", ""},
        {"producerStringSort", ""},
        {"songwriterString", ""},
        {"userCredit2String", ""},
        {"inheritedEngineer", "Tom Reed; Ann Berg"},
        {"inheritedEngineerSort", "Reed, Tom; Berg, Ann"},
        {"inheritedUserCredit1", "Zola"},
        {"inheritedProducer", ""},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(s(text(a, key)), expected) << key;
    EXPECT_EQ(s(a->allCreditsString()), "Tom Reed; Zola; Ann Berg");
    // performSelector takes the method's name in Objective-C form, with one colon for the
    // argument, and the arguments as a list.
    EXPECT_EQ(s(a->performSelector(QStringLiteral("creditStringWithRoleID:"), {4}).toString()), "Zola");

    // Shown names follow the user's name order; sort names do not.
    setDefault("kPreferencesShowLastFirstName", 1);
    // The same album gave "Tom Reed; Ann Berg" before the preference changed, so the shown form
    // has to be worked out on each call or refreshed when the preference changes. A plain cache
    // would fail here.
    EXPECT_EQ(s(a->engineerString()), "Reed, Tom; Berg, Ann");
    EXPECT_EQ(s(a->engineerStringSort()), "Reed, Tom; Berg, Ann");
}

TEST_F(CBAlbumTest, RoleSortFormsFollowRankNotTheSet)
{
    // Each row names the role entity, its person entity, the album's set and the key to read, so
    // that one loop can cover five kinds of role through the same generic helper.
    const struct
    {
        const char* role;
        const char* personEntity;
        const char* set;
        const char* key;
    } cases[] = {
        {"Composer", "ComposerPerson", "Composers", "allComposersStringSort"},
        {"Musician", "MusicianPerson", "Musicians", "allMusiciansStringSort"},
        {"Conductor", "ConductorPerson", "Conductors", "allConductorsStringSort"},
        {"Orchestra", "OrchestraPerson", "Orchestras", "allOrchestrasStringSort"},
        {"Chorus", "ChorusPerson", "Choruses", "allChorusesStringSort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh album for each row keeps the roles of earlier rows out of the result.
        CBAlbum* a = album(QStringLiteral("x"));
        // Added in the other order, so the set's own order is not Rank's.
        roleFor(c.role, c.personEntity, c.set, a, QStringLiteral("Abba"), 2);
        // Zola has rank 1 but is added last and comes last in the alphabet. "Zola; Abba" can
        // therefore come neither from insertion order nor from sorting by name.
        roleFor(c.role, c.personEntity, c.set, a, QStringLiteral("Zola"), 1);
        EXPECT_EQ(s(text(a, c.key)), "Zola; Abba");
    }
    // Through the base as well: the levels below ask their album that way.
    CBAlbum* a = album(QStringLiteral("y"));
    roleFor("Conductor", "ConductorPerson", "Conductors", a, QStringLiteral("Abba"), 2);
    roleFor("Conductor", "ConductorPerson", "Conductors", a, QStringLiteral("Zola"), 1);
    // The cast changes just the static type of the pointer. The result has to be the same rank
    // order as through the album type, so an album method that merely hides the base one would be
    // caught here.
    EXPECT_EQ(s(static_cast<CBMusicCollectible*>(a)->allConductorsStringSort()), "Zola; Abba");
}

TEST_F(CBAlbumTest, InheritedValuesAreTheAlbumsOwn)
{
    CBAlbum* a = album(QStringLiteral("x"));
    artist(a, QStringLiteral("Ann Berg"));
    roleFor("Musician", "MusicianPerson", "Musicians", a, QStringLiteral("Sam Lee"), 1);
    a->addGenresObject(value("Genre", QStringLiteral("Jazz")));
    // The format carries a sort name that differs from its display name, so inheritedFormat and
    // inheritedFormatSort cannot pass by reading the same value.
    auto* format = value("Format", QStringLiteral("The LP"));
    format->setSortName(QStringLiteral("LP, The"));
    a->setFormat(format);
    a->setLabel(value<CBLabel>("Label", QStringLiteral("Blue Note")));
    // Loads the display names after the format and label are set, so that the inherited keys read
    // names that match the current values.
    a->loadTransients();

    // The first letter is "B" because it is taken from the sort form "Berg, Ann" and not from the
    // shown name "Ann Berg". An album without composers gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"inheritedArtist", "Ann Berg"},       {"inheritedArtistSort", "Berg, Ann"},
        {"inheritedArtistFirstLetter", "B"},   {"inheritedMusician", "Sam Lee"},
        {"inheritedMusicianSort", "Lee, Sam"}, {"inheritedGenre", "Jazz"},
        {"inheritedFormat", "The LP"},         {"inheritedFormatSort", "LP, The"},
        {"inheritedLabel", "Blue Note"},       {"inheritedComposer", ""},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(s(text(a, key)), expected) << key;
}

// ---- Titles, dates and codes ----

TEST_F(CBAlbumTest, OutlineTitleAndFirstLetterComeFromItsPeople)
{
    // With the title first, the outline is title, " - ", people, a blank, then the year in
    // brackets. Blue Hour by Hanna Lind from 1977 becomes "Blue Hour - Hanna Lind (1977)". The
    // separators stay when a part is empty, so an album with neither title, people nor year gives
    // " -  ". The composer wins over the artist when both are there.
    CBAlbum* full = album(QStringLiteral("Blue Hour"));
    artist(full, QStringLiteral("Ann Berg"));
    roleFor("Composer", "ComposerPerson", "Composers", full, QStringLiteral("Hanna Lind"), 1);
    full->setReleaseYear(QStringLiteral("1977"));
    CBAlbum* plain = album(QStringLiteral("Dawn"));
    artist(plain, QStringLiteral("Ann Berg"));
    CBAlbum* nobody = album(QStringLiteral("Alone"));
    CBAlbum* nobodyDated = album(QStringLiteral("Live - Unplugged"));
    nobodyDated->setReleaseYear(QStringLiteral("1994"));
    CBAlbum* untitled = album(QString());
    artist(untitled, QStringLiteral("Ann Berg"));
    untitled->setReleaseYear(QStringLiteral("2001"));
    CBAlbum* nothing = album(QString());

    // The list's title, and the same in a message, where no dash may stand with nothing on one
    // side of it (a title's own dash stays).
    const struct
    {
        // Each row has two results for one album: the raw outline title with its odd blanks and
        // dashes, and the same text after CBString::withoutHangingDash. Keeping both in one row
        // shows what the second step removes.
        CBAlbum* album;
        int format;
        const char* expected;
        const char* message;
    } cases[] = {
        // The preferences' option tags: 1 the artist first, 2 the title first (as 0, never chosen).
        {full, 1, "Hanna Lind - Blue Hour (1977)", "Hanna Lind - Blue Hour (1977)"},
        {full, 2, "Blue Hour - Hanna Lind (1977)", "Blue Hour - Hanna Lind (1977)"},
        {full, 0, "Blue Hour - Hanna Lind (1977)", "Blue Hour - Hanna Lind (1977)"},
        // Without a composer the artists stand in; without a year the blank stays.
        {plain, 1, "Ann Berg - Dawn ", "Ann Berg - Dawn"},
        {plain, 0, "Dawn - Ann Berg ", "Dawn - Ann Berg"},
        {nobody, 0, "Alone -  ", "Alone"},
        {nobody, 1, " - Alone ", "Alone"},
        {nobodyDated, 0, "Live - Unplugged -  (1994)", "Live - Unplugged (1994)"},
        {nobodyDated, 1, " - Live - Unplugged (1994)", "Live - Unplugged (1994)"},
        {untitled, 0, " - Ann Berg (2001)", "Ann Berg (2001)"},
        {untitled, 1, "Ann Berg -  (2001)", "Ann Berg (2001)"},
        {nothing, 0, " -  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The preference is set before either form is read, because both depend on it. The last
        // row leaves it at 0.
        setDefault("kPreferencesDisplayFormatForAlbums", c.format);
        EXPECT_EQ(s(text(c.album, "outlineTitle")), c.expected);
        EXPECT_EQ(s(CBString::withoutHangingDash(c.album->outlineTitle())), c.message);
    }

    // The first letter is the artists' (by sort name unless persons sort on display names).
    EXPECT_EQ(s(text(plain, "firstLetter")), "B");
    // An album without artists has no first letter at all: the value is nil, not an empty string.
    EXPECT_TRUE(CBIsNil(nobody->valueForKey(QStringLiteral("firstLetter"))));
    setDefault("kPreferencesSortOnPersonDisplayName", true);
    // Sorting on display names switches the source from "Berg, Ann" to "Ann Berg", so the letter
    // moves from "B" to "A" on the same album.
    EXPECT_EQ(s(plain->firstLetter()), "A");
    EXPECT_TRUE(plain->artistStringWithoutSemiColon().size() > 0);
    EXPECT_TRUE(nobody->artistStringWithoutSemiColon().isNull());
}

TEST_F(CBAlbumTest, OriginalReleaseDatesAndRecordSpeeds)
{
    // The sort string is year, month and day joined by dashes, with 0 for a part that is unset or
    // not a number, and with no padding: 9 March 1977 gives "1977-3-9". A date exists just when
    // the three parts form a real day, so 30 February 2021 still has a sort string but no date.
    const struct
    {
        const char *year, *month, *day; // nullptr: unset
        const char* sort;
        QDate date; // invalid: no date
    } dates[] = {
        {"1977", nullptr, nullptr, "1977-0-0", {}},
        {"1977", "3", "9", "1977-3-9", QDate(1977, 3, 9)},
        {nullptr, nullptr, nullptr, "0-0-0", {}},
        {"2021", "2", "30", "2021-2-30", {}},
        {"x", "3", "9", "0-3-9", {}},
    };
    for (const auto& c : dates) {
        SCOPED_TRACE(c.sort);
        CBAlbum* a = album(QStringLiteral("x"));
        // An unset part is passed as a null string, the same state the field would have if it were
        // never filled in.
        a->setOrigReleaseYear(c.year ? u8(c.year) : QString());
        a->setOrigReleaseMonth(c.month ? u8(c.month) : QString());
        a->setOrigReleaseDay(c.day ? u8(c.day) : QString());
        EXPECT_EQ(s(text(a, "origReleaseDateSortString")), c.sort);
        // The date is read as a variant first, because nil and a date need different checks. A
        // valid one is expected at midnight local time.
        const QVariant date = a->valueForKey(QStringLiteral("origReleaseDate"));
        if (c.date.isValid())
            EXPECT_EQ(date.toDateTime(), QDateTime(c.date, QTime(0, 0)));
        else
            EXPECT_TRUE(CBIsNil(date));
    }

    // An unset speed and 0 both read "N/A", while a number outside the known ones, such as 7,
    // gives an empty text. The two cases must stay apart.
    const std::pair<std::optional<int>, const char*> speeds[] = {
        {0, "N/A"}, {1, "33 \u2153"}, {2, "45"}, {3, "78"}, {7, ""}, {std::nullopt, "N/A"},
    };
    for (const auto& [rpm, expected] : speeds) {
        CBAlbum* a = album(QStringLiteral("x"));
        // The setter is skipped for the last row, so the album keeps a speed that was not set at
        // all, as opposed to one set to 0.
        if (rpm)
            a->setRPM(*rpm);
        EXPECT_EQ(s(text(a, "rpmString")), expected);
    }
}

TEST_F(CBAlbumTest, UntitledMeansEmptyOrTheExactPlaceholder)
{
    // The placeholder is compared whole and with its case: "untitled album" and "Untitled" are
    // real titles. A null title counts as untitled just as an empty one does.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true}, {"", true}, {"Untitled Album", true}, {"untitled album", false}, {"Untitled", false},
    };
    for (const auto& [title, untitled] : cases) {
        CBAlbum* a = album(title ? u8(title) : QString());
        EXPECT_EQ(a->valueForKey(QStringLiteral("isUntitled")).toBool(), untitled) << (title ? title : "nil");
    }
}

// ---- Discs, lengths and counts ----

TEST_F(CBAlbumTest, LengthsAndCountsSumTheDiscs)
{
    // The discs last 40:50 and 30:20, which is 2450 and 1820 seconds. Together that is 4270
    // seconds, or 71 minutes and 10 seconds. The seconds have to carry over into the minutes, and
    // minutes do not roll over into hours. Length ends in a blank, which the expected text
    // includes.
    CBAlbum* a = album(QStringLiteral("x"));
    // Each disc's length is its tracks'; stored on the disc as well.
    for (const int seconds : {40 * 60 + 50, 30 * 60 + 20}) {
        // The rank is the number of discs so far plus one, so the two discs get ranks 1 and 2.
        CBDisc* d = disc(a, int(a->Discs().size()) + 1);
        track(d, QStringLiteral("t"))->setLengthFromSecs(seconds);
        d->setLengthFromSecs(seconds);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"Length", "71:10 "}, {"LengthMins", "71"}, {"LengthSecs", "10"}, {"getTotalLengthSecs", "4270"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(s(text(a, key)), expected) << key;

    // Tracks under headers count for tracksCount, not for allTracks.
    const SampleAlbum sample = sampleAlbum();
    // The sample album has 5 tracks on 2 discs, and 2 of them stand under headers. That leaves 3
    // for allTracks. The album's children are its discs, so childrenCount equals numberOfDiscs.
    const std::pair<const char*, const char*> counts[] = {
        {"tracksCount", "5"}, {"allTracks", "3"}, {"getNumberTracks", "5"}, {"numberOfDiscs", "2"}, {"childrenCount", "2"},
    };
    for (const auto& [key, expected] : counts)
        EXPECT_EQ(s(text(sample.album, key)), expected) << key;
}

TEST_F(CBAlbumTest, AnAlbumWithoutDiscs)
{
    CBAlbum* a = album(QStringLiteral("x"));
    // The album does have an online id, so isLinked can be false below for one reason: there is no
    // disc to carry the second id.
    a->setTAVID(QStringLiteral("123"));
    // Lengths still show as "00:00 " and "00" instead of an empty text, whereas slots, storage
    // devices and the playlist are empty. Code that looks up the first disc has to cope with nil
    // here.
    const std::pair<const char*, const char*> texts[] = {
        {"Length", "00:00 "}, {"LengthMins", "00"},          {"LengthSecs", "00"},
        {"tracksCount", "0"}, {"allStorageDevicesString", ""}, {"Slot", ""},
        {"SlotColumn", ""},   {"getPlaylist", ""},
    };
    for (const auto& [key, expected] : texts)
        EXPECT_EQ(s(text(a, key)), expected) << key;
    for (const char* key : {"discWithLowestRank", "StorageDevice"})
        EXPECT_TRUE(CBIsNil(a->valueForKey(QString::fromLatin1(key)))) << key;
    EXPECT_TRUE(a->isLeafNode());
    EXPECT_TRUE(a->children().isEmpty());
    EXPECT_FALSE(a->isLinked());
    EXPECT_FALSE(a->isPlayableFromTop());
    EXPECT_EQ(a->musicFiles(), QStringList());
}

TEST_F(CBAlbumTest, DiscsInRankOrderAndRenumbered)
{
    // The discs are added with ranks 3, 1 and 2, so neither the first nor the last one added is
    // the lowest, and the order of the children can come from Rank alone.
    CBAlbum* a = album(QStringLiteral("x"));
    CBDisc* third = disc(a, 3);
    CBDisc* first = disc(a, 1);
    CBDisc* second = disc(a, 2);
    EXPECT_EQ(a->discWithLowestRank(), first);
    EXPECT_EQ(a->children(), (QList<CBManagedObject*>{first, second, third}));
    EXPECT_EQ(a->valueForKey(QStringLiteral("children")).toList().size(), 3);

    // Gaps close up in the present order.
    first->setRank(5);
    // The ranks are now 5 for first, 9 for second and 7 for third. Sorted, that is first, third,
    // second, and renumbering gives them 1, 2 and 3 without changing who stands before whom.
    second->setRank(9);
    third->setRank(7);
    a->performSelector(QStringLiteral("reorderDiscs"));
    EXPECT_EQ(first->Rank(), 1);
    EXPECT_EQ(third->Rank(), 2);
    EXPECT_EQ(second->Rank(), 3);

    // Two discs of one rank: either is the first, and renumbering gives them 1 and 2.
    CBAlbum* tied = album(QStringLiteral("y"));
    CBDisc* one = disc(tied, 2);
    CBDisc* other = disc(tied, 2);
    const CBDisc* lowest = tied->discWithLowestRank();
    EXPECT_TRUE(lowest == one || lowest == other);
    tied->reorderDiscs();
    // Compared as a set, since the order of two equal ranks is left open. A disc left without a
    // rank would appear as 0 and fail the comparison, and two discs still sharing a rank would
    // shrink the set to one element.
    EXPECT_EQ((QSet<int>{one->Rank().value_or(0), other->Rank().value_or(0)}), (QSet<int>{1, 2}));
}

TEST_F(CBAlbumTest, LinkedMeansOnlineIdsOnTheAlbumAndItsFirstDisc)
{
    // Both the album and its lowest-ranked disc need an online id. Nil, an empty text, "0" and
    // "-999" do not count as one, on either side.
    const struct
    {
        const char* albumID;  // nullptr: nil
        const char* discID;   // nullptr: nil
        bool withDisc;
        bool linked;
    } cases[] = {
        {"123", "456", true, true},
        {"123", nullptr, true, false},
        {"123", "0", true, false},
        {"123", "", true, false},
        {"0", "456", true, false},
        {"", "456", true, false},
        {nullptr, "456", true, false},
        {"123", nullptr, false, false},
        // The never-link mark is no online id.
        {"-999", "-999", true, false},
        {"123", "-999", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.albumID ? c.albumID : "nil") << " / " << (c.discID ? c.discID : "nil"));
        CBAlbum* a = album(QStringLiteral("x"));
        a->setTAVID(c.albumID ? u8(c.albumID) : QString());
        if (c.withDisc) {
            // The second disc has a good id throughout and is added before the first. If any disc
            // would do, or if insertion order decided which disc is asked, the rows with a missing
            // id on the first disc would wrongly come out as linked.
            disc(a, 2)->setTAVDiscID(QStringLiteral("789"));
            disc(a, 1)->setTAVDiscID(c.discID ? u8(c.discID) : QString());
        }
        EXPECT_EQ(a->valueForKey(QStringLiteral("isLinked")).toBool(), c.linked);
    }
}

TEST_F(CBAlbumTest, NeverAskAboutLinkingMarksTheAlbumAndEveryDisc)
{
    // An album that is already linked must keep its ids: the call has no effect on it or on its
    // disc.
    CBAlbum* linked = album(QStringLiteral("linked"));
    linked->setTAVID(QStringLiteral("123"));
    CBDisc* linkedDisc = disc(linked, 1);
    linkedDisc->setTAVDiscID(QStringLiteral("456"));
    linked->performSelector(QStringLiteral("neverAskAboutLinking"));
    EXPECT_EQ(s(linked->TAVID()), "123");
    EXPECT_EQ(s(linkedDisc->TAVDiscID()), "456");

    // This album has an id and so does its second disc, yet it is not linked, because the first
    // disc has none. The mark "-999" therefore replaces the ids that were there, including "456"
    // on the second disc.
    CBAlbum* loose = album(QStringLiteral("loose"));
    loose->setTAVID(QStringLiteral("123"));
    CBDisc* d1 = disc(loose, 1);
    CBDisc* d2 = disc(loose, 2);
    d2->setTAVDiscID(QStringLiteral("456"));
    int heard = 0;
    // The observer listens on "tavID", spelled differently from the accessor TAVID. Its lambda
    // refers to a local counter, so it is removed by its token right after the call. At least one
    // notice is required; the exact number is left open.
    const int token = loose->addObserver(QStringLiteral("tavID"), [&heard](CBObject*, const QString&) { ++heard; });
    loose->neverAskAboutLinking();
    loose->removeObserver(token);
    EXPECT_EQ(s(loose->TAVID()), "-999");
    EXPECT_EQ(s(d1->TAVDiscID()), "-999");
    EXPECT_EQ(s(d2->TAVDiscID()), "-999");
    EXPECT_GE(heard, 1);
    // The mark is what later stops the question: once it is set, the album itself answers that it
    // should not ask.
    EXPECT_FALSE(loose->shouldAskAboutLinking());
}

TEST_F(CBAlbumTest, StorageAndSlotsReadTheDiscsInSetOrder)
{
    CBAlbum* a = album(QStringLiteral("x"));
    // The ranks are 3, 1 and 2, but the expected texts follow the order in which the discs were
    // added. Sorting by rank would put "B2" before "A1" and "Shelf" before "Drive".
    CBDisc* d1 = disc(a, 3);
    CBDisc* d2 = disc(a, 1);
    CBDisc* d3 = disc(a, 2);
    auto* drive = value<CBStorageDevice>("StorageDevice", QStringLiteral("Drive"));
    d1->setStorageDevice(drive);
    d1->setSlot(value("Slot", QStringLiteral("A1")));
    d2->setSlot(value("Slot", QStringLiteral("B2")));
    d3->setStorageDevice(value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf")));

    // The album's own storage device is that of the first disc in the set that has one, compared
    // here as the same object and not by name.
    EXPECT_EQ(CBObjectFromVariant(a->valueForKey(QStringLiteral("StorageDevice"))), drive);
    // The third disc has no slot and adds nothing, not even a separator. The slot texts have
    // semicolons just between the parts, while the list of storage devices also ends in one.
    EXPECT_EQ(s(text(a, "Slot")), "A1;B2");
    EXPECT_EQ(s(text(a, "SlotColumn")), "A1;B2");
    EXPECT_EQ(s(text(a, "allStorageDevicesString")), "Drive;Shelf;");
}

TEST_F(CBAlbumTest, FileAndWebLinksAreListedByRank)
{
    // The type decides which list a file belongs to: 1 is listed with the images, 2 with the
    // movies, 7 with the playlists and 0 with the other files. The image with rank 4 has no URL
    // and is left out of each list, so allFiles goes from rank 3 straight to rank 5.
    CBAlbum* a = album(QStringLiteral("x"));
    link(a, "LocalLink", 7, 3, QStringLiteral("/music/list.m3u"));
    link(a, "LocalLink", 1, 1, QStringLiteral("/img/front.jpg"));
    link(a, "LocalLink", 0, 2, QStringLiteral("/doc/notes.txt"));
    link(a, "LocalLink", 1, 4, QString());
    link(a, "LocalLink", 2, 5, QStringLiteral("/mov/clip.mp4"));
    link(a, "OnlineLink", 4, 2, QStringLiteral("http://b.example"));
    link(a, "OnlineLink", 4, 1, QStringLiteral("http://a.example"));

    const std::pair<const char*, const char*> cases[] = {
        {"allFiles", "/img/front.jpg; /doc/notes.txt; /music/list.m3u; /mov/clip.mp4"},
        {"imageFiles", "/img/front.jpg"},
        {"movieFiles", "/mov/clip.mp4"},
        {"playlistFiles", "/music/list.m3u"},
        {"otherFiles", "/doc/notes.txt"},
        {"allLinks", "http://a.example; http://b.example"},
        {"allOnlineLinks", "http://a.example; http://b.example"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(s(text(a, key)), expected) << key;
    EXPECT_EQ(s(a->performSelector(QStringLiteral("filesWithTypeID:"), {7}).toString()), "/music/list.m3u");
}

// ---- Barcode, loans, prices and defaults ----

TEST_F(CBAlbumTest, TheBarcodeIsTheUPCAndLoansShowIt)
{
    CBAlbum* a = album(QStringLiteral("Lent"));
    a->setBarcode(QStringLiteral("0724"));
    // Neither a null string nor a nil argument through the selector clears the barcode. After both
    // calls the UPC is still "0724", which matters to callers that pass on an empty lookup result.
    a->setBarcode(QString());
    a->performSelector(QStringLiteral("setBarcode:"), {QVariant()});
    EXPECT_EQ(s(a->UPC()), "0724");
    EXPECT_EQ(s(text(a, "Barcode")), "0724");
    EXPECT_EQ(s(a->performSelector(QStringLiteral("getBarcode")).toString()), "0724");

    // Created through the generic factory, which returns a base type, so the casts are checked
    // before use. One loan becomes the album's last loan, and the other is in the history alone
    // and is returned. Both must still find their way to the album's barcode.
    auto* current = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context.get()));
    auto* returned = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context.get()));
    ASSERT_TRUE(current && returned);
    a->setLastLoan(current);
    a->addLoanHistoryObject(current);
    a->addLoanHistoryObject(returned);
    returned->returnLoan();
    for (CBLoan* loan : {current, returned})
        EXPECT_EQ(s(text(loan, "collectibleBarcode")), "0724");
}

TEST_F(CBAlbumTest, PriceDefaultKeepsTheCentsAndPurchaseDateIsToday)
{
    // Prices may arrive as text or as a number. A comma works as the decimal sign, so "12,50" is
    // 12.5. Leading blanks and trailing words are ignored, so " 7 euro" is 7, and text without a
    // number gives 0.
    const std::pair<QVariant, double> prices[] = {
        {QStringLiteral("12.99"), 12.99}, {QStringLiteral("12,50"), 12.5}, {QStringLiteral("abc"), 0},
        {QStringLiteral(" 7 euro"), 7}, {5.5, 5.5}, {3, 3},
    };
    for (const auto& [price, stored] : prices) {
        CBAlbum* a = album(QStringLiteral("x"));
        a->performSelector(QStringLiteral("setPrice:"), {price});
        // An exact comparison of doubles is intended: a detour through whole numbers or single
        // precision would not give back 12.99.
        EXPECT_EQ(a->PurchasePrice(), stored) << s(price.toString());
    }

    CBAlbum* plain = album(QStringLiteral("x"));
    plain->setFieldDefaults();
    // The purchase date is filled in just when the preference asks for it. Without it the year
    // stays null, which is checked before the preference is set.
    EXPECT_TRUE(plain->PurchaseYear().isNull());
    setDefault("kFieldDefaultSetPurchaseDate", true);
    CBAlbum* dated = album(QStringLiteral("y"));
    // The date is read before and after the call, so the check also holds if midnight falls in
    // between.
    const QDate before = QDate::currentDate();
    dated->performSelector(QStringLiteral("setFieldDefaults"));
    const QDate after = QDate::currentDate();
    // The date is stored as three separate texts. A part that is missing or not a number becomes 0
    // and makes the date invalid, and an invalid date equals neither of the two days.
    const QDate stored(dated->PurchaseYear().toInt(), dated->PurchaseMonth().toInt(), dated->PurchaseDay().toInt());
    // Today, also when the day turns meanwhile.
    EXPECT_TRUE(stored == before || stored == after) << s(stored.toString(Qt::ISODate));
}

TEST_F(CBAlbumTest, ChangesCountOnTheAlbumItsDiscsAndTheirTracks)
{
    CBAlbum* a = album(QStringLiteral("x"));
    CBDisc* d = disc(a);
    CBTrack* t = track(d, QStringLiteral("t"));
    ASSERT_TRUE(save());
    EXPECT_FALSE(a->hasBeenChanged());

    // One edit for each level, kept as functions so that the loop can run them one at a time. The
    // album has to notice the change although two of the edits do not touch it directly.
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"album", [&] { a->setNotes(QStringLiteral("n")); }},
        {"disc", [&] { d->setTitle(QStringLiteral("d")); }},
        {"track on the disc", [&] { t->setTitle(QStringLiteral("u")); }},
    };
    for (const auto& [what, edit] : edits) {
        edit();
        EXPECT_TRUE(a->valueForKey(QStringLiteral("hasBeenChanged")).toBool()) << what;
        // Saving resets the changed state, and the next row depends on that. With ASSERT the test
        // stops if a save fails, as the following rows would otherwise pass because of an older
        // change.
        ASSERT_TRUE(save());
        EXPECT_FALSE(a->hasBeenChanged()) << what;
    }
}

// ---- Display names ----

TEST_F(CBAlbumTest, TransientsNameTheFourteenValues)
{
    CBAlbum* a = album(QStringLiteral("x"));
    // Two fields draw on the same "Condition" list, so they get different values here. Mixing up
    // the condition and the media condition would otherwise go unnoticed.
    a->setCondition(value<CBLookupItemBoxset>("Condition", QStringLiteral("Mint")));
    a->setMediaCondition(value<CBLookupItemBoxset>("Condition", QStringLiteral("Good")));
    a->setCountry(value("Country", QStringLiteral("Norway")));
    a->setFormat(value("Format", QStringLiteral("LP")));
    a->setLabel(value<CBLabel>("Label", QStringLiteral("Blue Note")));
    a->setBoxset(value<CBBoxset>("Boxset", QStringLiteral("The Box")));
    a->setOwner(value<CBOwner>("Owner", QStringLiteral("Mia")));
    a->setLocation(value("Location", QStringLiteral("Shelf")));
    a->setPackaging(value("Packaging", QStringLiteral("Jewel Case")));
    a->setSpars(value("Spars", QStringLiteral("DDD")));
    a->setVinylColor(value("VinylColor", QStringLiteral("Red")));
    a->setStore(value<CBLookupItemBoxset>("Store", QStringLiteral("Shop")));
    a->setAlbumLookup1(value("AlbumLookup1", QStringLiteral("One")));
    a->setAlbumLookup2(value("AlbumLookup2", QStringLiteral("Two")));
    a->performSelector(QStringLiteral("loadTransients"));

    const std::pair<const char*, const char*> names[] = {
        {"boxsetString", "The Box"},       {"conditionString", "Mint"},   {"mediaConditionString", "Good"},
        {"countryString", "Norway"},       {"formatString", "LP"},        {"labelString", "Blue Note"},
        {"locationString", "Shelf"},       {"packagingString", "Jewel Case"}, {"sparsString", "DDD"},
        {"vinylColorString", "Red"},       {"ownerString", "Mia"},        {"storeString", "Shop"},
        {"albumLookup1String", "One"},     {"albumLookup2String", "Two"},
    };
    // The keys are collected in the order of the table and then compared as a list, so the table's
    // order is part of the test. A new display name has to be added at the same position as in
    // keyPathsNeedsObserving.
    QStringList keys;
    for (const auto& [key, expected] : names) {
        keys.append(QString::fromLatin1(key));
        EXPECT_EQ(s(text(a, key)), expected) << key;
    }
    // The edit screen observes exactly these, in this order.
    EXPECT_EQ(a->keyPathsNeedsObserving(), keys);

    a->performSelector(QStringLiteral("unloadTransients"));
    for (const auto& [key, expected] : names)
        EXPECT_TRUE(text(a, key).isEmpty()) << key;

    // An unset value has no name.
    a->setStore(nullptr);
    // Loading again after an unload brings the names back from the values that are still set, such
    // as "Red". The store was cleared in between, and its name must be null, not the old "Shop".
    a->loadTransients();
    EXPECT_TRUE(a->storeString().isNull());
    EXPECT_EQ(s(a->vinylColorString()), "Red");
}

// A waking album reads none of its pick-list values: their names are read when first asked for,
// as they are then; a name set before that stays, and unloading forgets them all.
TEST_F(CBAlbumTest, AWakingAlbumReadsItsPickListNamesWhenAsked)
{
    CBAlbum* a = album(QStringLiteral("x"));
    a->setCondition(value<CBLookupItemBoxset>("Condition", QStringLiteral("Mint")));
    a->setOwner(value<CBOwner>("Owner", QStringLiteral("Mia")));
    a->setCountry(value("Country", QStringLiteral("Norway")));
    a->setVinylColor(value("VinylColor", QStringLiteral("Red")));
    CBDisc* d = disc(a);
    d->setFormat(value("Format", QStringLiteral("CD")));
    CBTrack* t = track(d, QStringLiteral("t"));
    t->setLabel(value<CBLabel>("Label", QStringLiteral("Blue Note")));
    ASSERT_TRUE(save());

    // The first context still holds the values it created, so the check needs a second one, where
    // the related objects start out unread.
    auto other = openCollection(QStringLiteral("Music_data"));
    CBFetchRequest request(QStringLiteral("Album"));
    const QList<CBManagedObject*> albums = other->executeFetchRequest(request);
    ASSERT_EQ(albums.size(), 1);
    auto* woken = dynamic_cast<CBAlbum*>(albums.first());
    ASSERT_TRUE(woken);
    for (const char* key : {"Condition", "Country", "VinylColor"}) {
        // The primitive value gives the related object without asking the album for its name, so
        // that the check does not itself cause the read it looks for. A fault is a placeholder
        // object whose data has not been fetched yet.
        const auto* value = CBCast<CBManagedObject>(woken->primitiveValueForKey(QString::fromLatin1(key)));
        ASSERT_TRUE(value) << key;
        EXPECT_TRUE(value->isFault()) << key;
    }

    // Renamed after waking, before anyone asked: the name as it is when asked.
    CBCast<CBManagedObject>(woken->primitiveValueForKey(QStringLiteral("Country")))
        ->setValueForKey(QStringLiteral("Sweden"), QStringLiteral("DisplayName"));
    // Set by hand before anyone asked, so the first read of this name must not replace it with
    // "Red" from the store.
    woken->setVinylColorString(QStringLiteral("Blue"));
    EXPECT_EQ(s(woken->conditionString()), "Mint");
    EXPECT_EQ(s(woken->countryString()), "Sweden");
    EXPECT_EQ(s(woken->vinylColorString()), "Blue");
    EXPECT_EQ(s(text(woken, "ownerString")), "Mia");

    // The disc and the track the same way, through key-value coding.
    auto* wokenDisc = dynamic_cast<CBDisc*>(CBCast<CBManagedObject>(woken->valueForKey(QStringLiteral("Discs")).toList().value(0)));
    // The cast gives null when the disc is missing or of another type, and value(0) does the same
    // for an empty list, so the test stops here instead of reading through a null pointer.
    ASSERT_TRUE(wokenDisc);
    EXPECT_EQ(s(text(wokenDisc, "formatString")), "CD");
    auto* wokenTrack = dynamic_cast<CBTrack*>(CBCast<CBManagedObject>(wokenDisc->valueForKey(QStringLiteral("Tracks")).toList().value(0)));
    ASSERT_TRUE(wokenTrack);
    EXPECT_EQ(s(text(wokenTrack, "labelString")), "Blue Note");

    // Unloaded before anything was asked: nothing is read afterwards.
    auto third = openCollection(QStringLiteral("Music_data"));
    auto* again = dynamic_cast<CBAlbum*>(third->executeFetchRequest(request).value(0));
    ASSERT_TRUE(again);
    // Unloading counts as an answer: asking for a name afterwards gives an empty text and leaves
    // the condition unread, as the fault check below shows. An explicit loadTransients then reads
    // it at once, before any name is asked for.
    again->unloadTransients();
    EXPECT_TRUE(again->conditionString().isEmpty());
    EXPECT_TRUE(again->ownerString().isEmpty());
    EXPECT_TRUE(CBCast<CBManagedObject>(again->primitiveValueForKey(QStringLiteral("Condition")))->isFault());
    again->loadTransients();
    EXPECT_FALSE(CBCast<CBManagedObject>(again->primitiveValueForKey(QStringLiteral("Condition")))->isFault())
        << "read at once when asked to load";
    EXPECT_EQ(s(again->conditionString()), "Mint");
}

// ---- User fields ----

TEST_F(CBAlbumTest, OldAlbumFieldsMoveIntoUserFieldsThenEveryDiscsDo)
{
    // Five old fields are filled with different texts, four on the album and one on its disc, so
    // that each can be followed to the user field it ends up in.
    CBAlbum* a = album(QStringLiteral("x"));
    a->setAlbumLookup1(value("AlbumLookup1", QStringLiteral("Shelf 3")));
    a->setAlbumLookup2(value("AlbumLookup2", QStringLiteral("Gift")));
    a->setUserText1(QStringLiteral("signed"));
    a->setUserText2(QStringLiteral("first press"));
    CBDisc* d = disc(a);
    d->setTrackText1(QStringLiteral("disc note"));

    // The map gives each old field's number the name its new user field should have. As the table
    // below shows, 133 and 134 name the two lookups, 135 and 136 the two album texts, and 150 the
    // first text of the disc.
    const QVariantMap labels = {{QStringLiteral("133"), QStringLiteral("Shelf")},
                                {QStringLiteral("134"), QStringLiteral("Source")},
                                {QStringLiteral("135"), QStringLiteral("Note")},
                                {QStringLiteral("136"), QStringLiteral("Pressing")},
                                {QStringLiteral("150"), QStringLiteral("Disc remark")}};
    a->performSelector(QStringLiteral("migrateOldUserFields:"), {labels});

    const struct
    {
        const char* field;
        int type;
        const char* levels;
        CBItem* item;
        const char* value;
    } moved[] = {
        {"Shelf", Field::TypePickList, "1", a, "Shelf 3"},
        {"Source", Field::TypePickList, "1", a, "Gift"},
        {"Note", Field::TypeText, "1", a, "signed"},
        {"Pressing", Field::TypeText, "1", a, "first press"},
        {"Disc remark", Field::TypeText, "8", d, "disc note"},
    };
    for (const auto& m : moved) {
        SCOPED_TRACE(m.field);
        // The fields do not exist beforehand; the migration has to create them. Lookups become
        // pick lists and texts become text fields, with level "1" for the album's and "8" for the
        // disc's.
        const Field* field = fields().findUserDefinedFieldByFieldName(u8(m.field));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->FieldType(), m.type);
        EXPECT_EQ(s(field->TableViewTypes()), m.levels);
        EXPECT_EQ(s(own(m.item, field)), m.value);
    }
    // The old fields are emptied once their values have moved, so a second run would find nothing
    // left to copy. The XML on both the album and the disc shows that the new values were also
    // written to their stored form.
    EXPECT_EQ(a->AlbumLookup1(), nullptr);
    EXPECT_EQ(a->AlbumLookup2(), nullptr);
    EXPECT_TRUE(a->UserText1().isNull());
    EXPECT_TRUE(a->UserText2().isNull());
    EXPECT_TRUE(d->TrackText1().isNull());
    EXPECT_FALSE(a->userDefinedValuesXML().isEmpty());
    EXPECT_FALSE(d->userDefinedValuesXML().isEmpty());
}

TEST_F(CBAlbumTest, OnlyTheFullBlobRebuildReachesTheDiscs)
{
    // The field applies to both levels, so album and disc can hold different values for it: "loud"
    // and "calm".
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("1;8"));
    CBAlbum* a = album(QStringLiteral("x"));
    CBDisc* d = disc(a);
    std::unique_ptr<CBUserDefinedValue> calm = newValue(mood);
    calm->setStrValue(QStringLiteral("calm"));
    // release() gives up the test's ownership, so from here on the value belongs to the disc and
    // must not be freed here.
    d->addUserDefinedValueToValues(calm.release());
    a->addUserDefinedValueFromString(QStringLiteral("loud"), mood);

    // With false the album writes its own XML and leaves the disc's empty. With true the discs are
    // written as well, which the second call checks on the same objects.
    a->setUDFXML(false);
    EXPECT_FALSE(a->userDefinedValuesXML().isEmpty());
    EXPECT_TRUE(d->userDefinedValuesXML().isEmpty());
    a->performSelector(QStringLiteral("setUDFXML:"), {true});
    ASSERT_FALSE(d->userDefinedValuesXML().isEmpty());
    // The disc's blob holds its own value.
    d->loadFromUDFXML();
    // Read back from the XML, the value must be "calm". The album's "loud" would mean that the
    // wrong level had been written to the disc.
    EXPECT_EQ(s(own(d, mood)), "calm");
}

// ---- Search text ----

TEST_F(CBAlbumTest, SearchTextHoldsEveryLevelsTextsOnce)
{
    // Two user fields for two levels: "Where" is used on the album and "Mood" on a track. Their
    // texts, "attic" and "calm", both have to reach the album's search text.
    const Field* where = addField(QStringLiteral("Where"), Field::TypeText, QStringLiteral("1"));
    const Field* mood = addField(QStringLiteral("Mood"), Field::TypeText, QStringLiteral("8"));

    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    a->setSubTitle(QStringLiteral("Live"));
    a->setTourName(QStringLiteral("Night Tour"));
    a->setUPC(QStringLiteral("0724"));
    a->setIndex(12);
    a->setNotes(QStringLiteral("signed copy"));
    a->setCatNr(QStringLiteral("CAT-1"));
    a->setLocation(value("Location", QStringLiteral("Shelf")));
    a->setFormat(value("Format", QStringLiteral("CD")));
    a->addGenresObject(value("Genre", QStringLiteral("Jazz")));
    a->setOwner(value<CBOwner>("Owner", QStringLiteral("Mia")));
    a->setUserText1(QStringLiteral("old text"));
    a->setLabel(value<CBLabel>("Label", QStringLiteral("Blue Note")));
    a->addStudiosObject(value("Studio", QStringLiteral("Abbey")));
    a->setAlbumLookup1(value("AlbumLookup1", QStringLiteral("Gift")));
    a->addTagsObject(value<CBTag>("Tag", QStringLiteral("Favourite")));
    a->addExtrasObject(value("Extra", QStringLiteral("Booklet")));
    a->setBoxset(value<CBBoxset>("Boxset", QStringLiteral("The Box")));
    a->addUserDefinedValueFromString(QStringLiteral("attic"), where);

    roleFor("Chorus", "ChorusPerson", "Choruses", a, QStringLiteral("Vox"), 1);
    roleFor("Conductor", "ConductorPerson", "Conductors", a, QStringLiteral("Karl Boehm"), 1);
    roleFor("Composer", "ComposerPerson", "Composers", a, QStringLiteral("Hanna Lind"), 1);
    roleFor("Orchestra", "OrchestraPerson", "Orchestras", a, QStringLiteral("Wiener"), 1);
    roleFor("Musician", "MusicianPerson", "Musicians", a, QStringLiteral("Sam Lee"), 1);
    artist(a, QStringLiteral("Ann Berg"));
    credit(a, QStringLiteral("Tom Reed"), 1, 1);
    auto* piece = insert<CBCompositionCollectible>("CompositionCollectible");
    piece->setComposition(value<CBComposition>("Composition", QStringLiteral("Suite No. 1")));
    a->addCompositionsObject(piece);
    link(a, "LocalLink", 1, 1, QStringLiteral("/scan.jpg"), QStringLiteral("Booklet scan"));
    link(a, "OnlineLink", 4, 1, QStringLiteral("http://x.example"), QStringLiteral("Home page"));
    // This link has no description, and its address is missing from the expected texts below,
    // while the described link contributes both its description and its address. A local file
    // contributes its description but not its path.
    link(a, "OnlineLink", 4, 2, QStringLiteral("http://hidden.example"));

    // Two discs of one title; the first with a header, the second with a known name again.
    CBDisc* d1 = disc(a, 1);
    d1->setTitle(QStringLiteral("Same"));
    artist(d1, QStringLiteral("Tom Reed"));
    // The header adds one more level, so "Part I" and its sub-track can be reached only through
    // the disc's header. The text is lost if the search stops at the tracks that stand directly on
    // the disc.
    CBHeader* h = header(d1);
    h->setTitle(QStringLiteral("Suite"));
    CBTrack* part = track(h, QStringLiteral("Part I"));
    part->setSubTitle(QStringLiteral("Allegro"));
    CBSubTrack* sub = subTrack(part);
    sub->setTitle(QStringLiteral("a"));
    sub->setSubTitle(QStringLiteral("fast"));
    track(d1, QStringLiteral("Intro"))->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
    CBDisc* d2 = disc(a, 2);
    d2->setTitle(QStringLiteral("Same"));
    track(d2, QStringLiteral("Coda"));

    ASSERT_TRUE(a->respondsToSelector(QStringLiteral("generateSearchField")));
    const QStringList own = a->generateSearchField().split(u'\n');
    // A set drops repeats, so equal sizes mean that no line occurs twice.
    EXPECT_EQ(own.size(), QSet<QString>(own.begin(), own.end()).size()) << s(own.join(u'|'));

    // Unlike the call above, this one stores its result, in a separate search object that the
    // album may lack beforehand. That object is checked before its text is read.
    a->performSelector(QStringLiteral("updateSearchField"));
    ASSERT_TRUE(a->SearchString());
    const QStringList stored = a->SearchString()->SearchString().split(u'\n');
    // "Same" is the title of both discs and "Tom Reed" is a credit as well as a disc's artist, yet
    // each is listed once. The index number 12 is searchable as text.
    const QStringList expected = {
        "Blue Hour", "Live", "Night Tour", "0724", "12", "signed copy", "CAT-1", "Shelf", "CD", "Jazz",
        "Mia", "old text", "Blue Note", "Abbey", "Gift", "Favourite", "Booklet", "The Box", "Vox",
        "Karl Boehm", "Hanna Lind", "Suite No. 1", "Wiener", "Same", "Suite", "Part I", "Allegro", "a",
        "fast", "Intro", "calm", "Coda", "Tom Reed", "Ann Berg", "Sam Lee", "Booklet scan", "Home page",
        "http://x.example", "attic",
    };
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()), QSet<QString>(expected.begin(), expected.end()))
        << s(stored.join(u'|'));
    // The comparison of sets above finds missing and surplus texts but hides repeats. The equal
    // line count closes that gap.
    EXPECT_EQ(stored.size(), expected.size());
}

// ---- Icon, images and folder node ----

TEST_F(CBAlbumTest, TheIconIsNamedForTheFormatsSortName)
{
    // The sort name is searched for known pieces of text without regard to case, and the first
    // matching row wins. "CD-R" also contains "cd", so the order of the rows decides its icon. No
    // format and an unknown format share one fallback.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "UnknownFormatAlbum.png"},
        {"12\" lp", "Vinyl12inchAlbum.png"},
        // Its row comes before the plain "cd" row.
        {"CD-R", "CDROM - album.png"},
        // "dat" lies inside "data".
        {"Data Tape", "DatAlbum.png"},
        {"CD", "CD-album.png"},
        {"Blu-ray", "bluray - album.png"},
        {"7\" Single", "Vinyl7inchAlbum.png"},
        {"Cassette", "MCAlbum.png"},
        {"DVD-Audio", "DVDAudioAlbum.png"},
        {"DVD", "DVD.png"},
        {"Something", "UnknownFormatAlbum.png"},
    };
    for (const auto& [sortName, image] : cases) {
        SCOPED_TRACE(sortName ? sortName : "no format");
        CBAlbum* a = album(QStringLiteral("x"));
        if (sortName) {
            // Each row gets a format with a display name of its own, so that value() does not find
            // and change the format of an earlier row.
            auto* format = value("Format", QStringLiteral("Format %1").arg(u8(sortName)));
            format->setSortName(u8(sortName));
            a->setFormat(format);
        }
        EXPECT_EQ(s(text(a, "defaultItemSmallIconName")), image);
        // The name and the icon are checked separately: the first is a bare file name, the second
        // the full path of that file in the bundle.
        EXPECT_EQ(a->valueForKey(QStringLiteral("defaultItemSmallIcon")).toString(),
                  CBImageStorage::bundleImagePath(u8(image)));
    }

    // A format with a picture of its own shows that.
    CBAlbum* a = album(QStringLiteral("x"));
    auto* format = value("Format", QStringLiteral("Own"));
    format->setImage(QStringLiteral("own.png"));
    a->setFormat(format);
    // No file own.png is created, so the path is given without a check that the picture exists.
    EXPECT_EQ(a->defaultItemSmallIcon().toString(), images + QStringLiteral("/own.png"));
}

TEST_F(CBAlbumTest, ImagesResolveInTheCollectionsFolder)
{
    // A bare name belongs to the collection's image folder, "~/" stands for the home folder, and
    // an absolute path is kept. An empty or missing name gives no location, rather than the path
    // of the folder itself.
    const std::pair<const char*, QString> backdrops[] = {
        {"back.jpg", images + QStringLiteral("/back.jpg")},
        {"~/Pictures/back.jpg", QDir::homePath() + QStringLiteral("/Pictures/back.jpg")},
        {"/abs/back.jpg", QStringLiteral("/abs/back.jpg")},
        {"", QString()},
        {nullptr, QString()},
    };
    for (const auto& [recorded, location] : backdrops) {
        CBAlbum* a = album(QStringLiteral("x"));
        a->setBackdrop(recorded ? u8(recorded) : QString());
        EXPECT_EQ(a->valueForKey(QStringLiteral("backdropImageLocation")).toString(), location)
            << (recorded ? recorded : "nil");
    }

    const QString placeholder = CBImageStorage::bundleImagePath(QStringLiteral("mainitem.png"));
    CBAlbum* a = album(QStringLiteral("x"));
    // The cover's representation depends on the file itself. It stays the placeholder while
    // front.jpg is recorded but absent, and switches to the file's path once it exists, on the
    // same album and without another call to setFrontCover.
    EXPECT_EQ(text(a, "imageRepresentation"), placeholder);
    a->setFrontCover(QStringLiteral("front.jpg"));
    EXPECT_EQ(text(a, "imageRepresentation"), placeholder); // no such file
    QFile cover(images + QStringLiteral("/front.jpg"));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write("jpeg");
    cover.close();
    EXPECT_EQ(text(a, "imageRepresentation"), images + QStringLiteral("/front.jpg"));
}

// The image views (thumbnails, cover flow) read these keys and cache each picture by imageUID.
TEST_F(CBAlbumTest, ImageViewsKeyEveryPictureByItsOwnIdentity)
{
    QFile cover(images + QStringLiteral("/front.jpg"));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write("jpeg");
    cover.close();
    CBAlbum* covered = album(QStringLiteral("Covered"));
    covered->setFrontCover(QStringLiteral("front.jpg"));
    CBAlbum* plain = album(QStringLiteral("Plain"));
    // Both tracks have the title "Intro" on purpose. A picture cached by title would show one
    // album's cover for the other's track.
    CBTrack* first = track(disc(covered), QStringLiteral("Intro"));
    CBTrack* second = track(disc(plain), QStringLiteral("Intro"));
    CBDisc* d = disc(covered, 2);
    d->setTitle(QStringLiteral("Bonus"));

    // An album without a cover shows the bundle's sleeve, not an empty place.
    EXPECT_TRUE(QFileInfo(CBImageStorage::bundleImagePath(QStringLiteral("mainitem.png"))).isFile());
    EXPECT_FALSE(text(covered, "imageUID").isEmpty());
    EXPECT_NE(text(covered, "imageUID"), text(plain, "imageUID"));
    EXPECT_EQ(text(covered, "imageRepresentationType"), QStringLiteral("IKImageBrowserNSImageRepresentationType"));

    struct Case
    {
        const CBObject* level;
        QString uid, representation, title;
    };
    // A track takes the identity and picture of its album, so tracks of one album share one cached
    // image. A disc is different: its title serves as the identity, and its picture is a fixed
    // disc image.
    const Case cases[] = {
        {first, text(covered, "imageUID"), images + QStringLiteral("/front.jpg"), QStringLiteral("Intro")},
        {second, text(plain, "imageUID"), CBImageStorage::bundleImagePath(QStringLiteral("mainitem.png")),
         QStringLiteral("Intro")},
        {d, QStringLiteral("Bonus"), QStringLiteral("disc-large.png"), QStringLiteral("Bonus")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(s(c.title));
        EXPECT_EQ(text(c.level, "imageUID"), c.uid);
        EXPECT_EQ(text(c.level, "imageRepresentation"), c.representation);
        EXPECT_EQ(text(c.level, "imageTitle"), c.title);
        EXPECT_EQ(text(c.level, "imageRepresentationType"), QStringLiteral("IKImageBrowserNSImageRepresentationType"));
    }
}

TEST_F(CBAlbumTest, TheFolderNodeShowsTheDiscsByRank)
{
    setDefault("kPreferencesDisplayFormatForAlbums", 0);
    // The line break in the title is removed and not replaced by a blank, which gives "BlueHour".
    // The blank at the end of the node's title is the one kept before a missing year.
    CBAlbum* a = album(QStringLiteral("Blue\nHour"));
    artist(a, QStringLiteral("Ann Berg"));
    CBDisc* second = disc(a, 2);
    track(second, QStringLiteral("t"));
    CBDisc* first = disc(a, 1);

    // The node stands at level 2, so its children must be made at level 3.
    RecordingFolder node(nullptr, 2);
    a->folderize(&node, {QStringLiteral("Genre")});
    EXPECT_EQ(s(node.title), "BlueHour - Ann Berg ");
    EXPECT_EQ(node.structure, QStringList{QStringLiteral("Genre")});
    EXPECT_EQ(node.folderID, a->UniqueID());
    EXPECT_EQ(node.collectible, a);
    EXPECT_EQ(node.collectibles, QList<CBManagedObject*>{a});
    EXPECT_TRUE(node.isCollectible && node.neverShowBadge && node.useOwnIcon && node.isLeaf && node.hasSubFolders);
    EXPECT_FALSE(node.parsedSubFolders);
    // The disc with rank 2 was added first, so this order shows that the discs were sorted by
    // rank. The child folders have to follow the same order.
    EXPECT_EQ(node.rootItems, (QList<CBManagedObject*>{first, second}));

    ASSERT_EQ(node.childFolders.size(), 2);
    const struct
    {
        CBDisc* disc;
        bool parsed; // a disc without tracks of its own has nothing more to show
    } children[] = {{first, true}, {second, false}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The cast is valid because the folder asks its node for children, and this node makes
        // them all as RecordingFolder.
        const auto* child = static_cast<const RecordingFolder*>(node.childFolders[i]);
        EXPECT_EQ(child->item, children[i].disc);
        EXPECT_EQ(child->level, 3);
        EXPECT_EQ(child->collectible, a);
        EXPECT_TRUE(child->isLeaf);
        EXPECT_EQ(child->parsedSubFolders, children[i].parsed);
        EXPECT_EQ(child->tableViewType, 8);
    }

    // Without discs: no children, still said to have some.
    RecordingFolder empty(nullptr, 0);
    // A level of 0 and an empty structure are also accepted. An album without discs still reports
    // subfolders but creates no child folder.
    album(QStringLiteral("x"))->folderize(&empty, {});
    EXPECT_TRUE(empty.childFolders.isEmpty());
    EXPECT_TRUE(empty.hasSubFolders);
}

TEST_F(CBAlbumTest, AnArtistFieldReadsTheArtistsOfManyAlbumsAhead)
{
    artist(album(QStringLiteral("One")), QStringLiteral("Anna Berg"));
    // One album has one artist, one has two and one has none, so the read-ahead has to cope with
    // several people on one album and with none at all.
    CBAlbum* two = album(QStringLiteral("Two"));
    artist(two, QStringLiteral("Carl Dahl"));
    artist(two, QStringLiteral("Eva Falk"), 2);
    album(QStringLiteral("None"));
    auto reopened = savedAndReopened();
    ASSERT_TRUE(reopened);
    const QList<CBManagedObject*> albums = reopened->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    ASSERT_EQ(albums.size(), 3);
    // The read-ahead works on plain objects, so the list is copied element by element to the base
    // type.
    const QList<CBObject*> items(albums.begin(), albums.end());
    // Lists the people whose data has really been read: a registered person that is still a fault
    // does not count. The names are sorted because registered objects come in no order the test
    // could rely on.
    auto persons = [&] {
        QStringList read;
        for (const CBManagedObject* o : reopened->registeredObjects())
            if (auto* p = dynamic_cast<const CBPerson*>(o); p && !p->isFault())
                read.append(p->DisplayName());
        read.sort();
        return read;
    };
    // A field that does not join the artists reads none of them.
    CBCollectible::readAheadForKeyPath(items, QStringLiteral("titleForSorting"));
    // This check has to come before the artist field is read ahead, since people once read stay in
    // the context and would be found here.
    EXPECT_EQ(persons(), QStringList());
    CBCollectible::readAheadForKeyPath(items, QStringLiteral("inheritedArtistSort"));
    EXPECT_EQ(persons(), (QStringList{"Anna Berg", "Carl Dahl", "Eva Falk"}));
}

TEST_F(CBAlbumTest, ADiscsTracksAreCountedNotReadForTheNodeOfAStoredAlbum)
{
    // Headers and tracks share the disc's column in the store: only the disc's own tracks count.
    CBAlbum* a = album(QStringLiteral("Stored"));
    // Three discs cover the cases: two tracks of its own, one track under a header, and nothing.
    // The middle one shows whether a header, or the track below it, is mistaken for a track of the
    // disc.
    CBDisc* withTracks = disc(a, 1);
    track(withTracks, QStringLiteral("a"));
    track(withTracks, QStringLiteral("b"));
    CBDisc* headersOnly = disc(a, 2);
    track(header(headersOnly), QStringLiteral("c"));
    disc(a, 3);
    auto reopened = savedAndReopened();
    ASSERT_TRUE(reopened);
    const QList<CBManagedObject*> albums = reopened->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    ASSERT_EQ(albums.size(), 1);
    // Discs are read first, then the counts for both of their relationships, then the count of
    // discs for the album. With these in place the folder has what it needs without loading a
    // track.
    const QList<CBManagedObject*> discs = reopened->prefetchKeyPath(albums, QStringLiteral("Discs"));
    reopened->prefetchRelationshipCounts(discs, QStringLiteral("Tracks"));
    reopened->prefetchRelationshipCounts(discs, QStringLiteral("Headers"));
    reopened->prefetchRelationshipCounts(albums, QStringLiteral("Discs"));
    for (const CBManagedObject* o : reopened->registeredObjects())
        EXPECT_EQ(dynamic_cast<const CBTrack*>(o), nullptr) << "before";
    QStringList counts;
    for (CBManagedObject* d : discs)
        counts.append(QStringLiteral("%1/%2").arg(d->countOfObjectsForKey(QStringLiteral("Tracks"))).arg(d->countOfObjectsForKey(QStringLiteral("Headers"))));
    // Tracks and headers of each disc, in the order the discs were created: two tracks, one
    // header, and neither.
    EXPECT_EQ(counts, (QStringList{"2/0", "0/1", "0/0"}));
    EXPECT_EQ(albums.first()->countOfObjectsForKey(QStringLiteral("Discs")), 3);
    RecordingFolder node(nullptr, 0);
    dynamic_cast<CBAlbum*>(albums.first())->folderize(&node, {});
    // The same check as before the folder was built. A single registered track, even one not yet
    // read, would mean that building the node had gone through the disc's tracks.
    for (const CBManagedObject* o : reopened->registeredObjects())
        EXPECT_EQ(dynamic_cast<const CBTrack*>(o), nullptr);
    ASSERT_EQ(node.childFolders.size(), 3);
    // Matches the counts above: the first disc has tracks still to be shown, while the other two
    // have none of their own and are marked as finished. The header on the second disc does not
    // change that.
    const bool parsed[] = {false, true, true};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<const RecordingFolder*>(node.childFolders[i])->parsedSubFolders, parsed[i]) << i;
}

// ---- Cover image search and the cloud ----

TEST_F(CBAlbumTest, CoverSearchAsksForArtistTitleBarcodeAndOnlineIds)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    artist(a, QStringLiteral("Ann Berg"));
    a->setUPC(QStringLiteral("0724"));
    a->setTAVID(QStringLiteral("555"));
    // The disc with rank 2 is added first, so "d1" among the parameters shows that the disc is
    // picked by rank.
    disc(a, 2)->setTAVDiscID(QStringLiteral("d2"));
    disc(a, 1)->setTAVDiscID(QStringLiteral("d1"));

    auto field = [](const QVariant& entry, const char* key) {
        return entry.toMap().value(QString::fromLatin1(key));
    };
    const QVariantList keywords = a->performSelector(QStringLiteral("getImageKeywords")).toList();
    // The barcode is offered as a keyword but not ticked at first, unlike artist and title. The
    // order of the entries is checked too.
    const std::tuple<const char*, const char*, bool> expectedKeywords[] = {
        {"artist", "Ann Berg", true}, {"title", "Blue Hour", true}, {"barcode", "0724", false}};
    ASSERT_EQ(keywords.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& [type, value, checked] = expectedKeywords[i];
        EXPECT_EQ(s(field(keywords[i], "keywordType").toString()), type);
        EXPECT_EQ(s(field(keywords[i], "keywordValue").toString()), value);
        EXPECT_EQ(field(keywords[i], "defaultChecked").toBool(), checked);
    }

    const QVariantList notified = a->performSelector(QStringLiteral("getNotificationParams")).toList();
    const std::pair<const char*, const char*> expectedParams[] = {
        {"tavalbumid", "555"}, {"tavdiscid", "d1"}, {"title", "Blue Hour"}, {"artist", "Ann Berg"}, {"barcode", "0724"}};
    ASSERT_EQ(notified.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s(field(notified[i], "paramName").toString()), expectedParams[i].first);
        EXPECT_EQ(s(field(notified[i], "paramValue").toString()), expectedParams[i].second);
    }
    // The image parameters are the first two entries of the notification's, the album id and the
    // disc id, in the same order and form.
    EXPECT_EQ(a->performSelector(QStringLiteral("getImageParams")).toList(), notified.mid(0, 2));
    EXPECT_TRUE(CBIsNil(a->performSelector(QStringLiteral("getAdditionalKeywords"))));

    // Without discs the disc id goes without a value.
    const QVariantList params = album(QStringLiteral("x"))->getImageParams().toList();
    // The entry for the disc id must stay in the list even when it has no value, so the number of
    // parameters does not depend on the discs.
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(s(field(params[1], "paramName").toString()), "tavdiscid");
    EXPECT_TRUE(field(params[1], "paramValue").toString().isEmpty());
}

TEST_F(CBAlbumTest, ASettledCloudConflictTakesOnlyTheOnlineId)
{
    // Builds a document with a title that differs from the album's, so the test can tell whether
    // anything besides the id is taken over.
    auto item = [](const QString& id) {
        return QStringLiteral("<musicinfo><musiclist><music><title>Other</title><bpalbumid>%1</bpalbumid>"
                              "</music></musiclist></musicinfo>")
            .arg(id);
    };
    // The album starts with id "1", so an expected "1" means that the document was ignored. That
    // holds for a negative or empty id, an id outside musicinfo/musiclist/music, a document that
    // is cut off and no document at all. "0" is accepted and replaces the old id.
    const std::pair<QString, const char*> cases[] = {
        {item(QStringLiteral("42")), "42"},
        {item(QStringLiteral("0")), "0"},
        {item(QStringLiteral("-5")), "1"},
        {item(QString()), "1"},
        // The last album element counts.
        {QStringLiteral("<musicinfo><musiclist><music><bpalbumid>7</bpalbumid></music>"
                        "<music><bpalbumid>8</bpalbumid></music></musiclist></musicinfo>"),
         "8"},
        // Not at the album's place in the document.
        {QStringLiteral("<music><bpalbumid>9</bpalbumid></music>"), "1"},
        {QStringLiteral("<musicinfo><musiclist><music><bpalbumid>9"), "1"},
        {QString(), "1"},
    };
    for (const auto& [xml, id] : cases) {
        SCOPED_TRACE(s(xml));
        CBAlbum* a = album(QStringLiteral("Keep"));
        a->setTAVID(QStringLiteral("1"));
        a->performSelector(QStringLiteral("updateConflictWithSyncItemWithXML:"), {xml});
        EXPECT_EQ(s(a->TAVID()), id);
        // The document says "Other", but the title stays, whether or not the id was taken.
        EXPECT_EQ(s(a->Title()), "Keep");
    }
}
