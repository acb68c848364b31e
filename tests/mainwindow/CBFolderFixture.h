/*
 * Gives a test a known, saved music collection and the folder trees grouped from it. SetUp hands
 * the delegate a window made of plain fields; the test then calls buildStore, which returns
 * pointers to the records it made, and one of the tree builders, which takes the grouping keys.
 * The album and track builders also write the window's tree type, which is shared for the whole
 * test. The static helpers read a finished tree by folder title and hand out raw pointers, so the
 * test must keep the returned root alive while it uses them.
 */
#pragma once

// One small collection built in code for the browsing suites, the music delegate with its tables,
// and a main window of the test's own.
//
//   album             status  genres             artists          credits                  other
//   Abbey Road        2       Rock               Beatles          Geoff 1, George 2        Mood Calm, Places Home;Studio,
//                                                                                          recorded "1969", released "Circa 1970"
//     disc 1: Come Together (recorded "1970", Places Studio), Something (Mood Wild),
//             header Medley: Golden Slumbers (sub-tracks a, b), The End
//     disc 2: Her Majesty (genre Jazz)
//   Goldberg          1       Classical          bach; Byrd       Geoff 2, Ann 3           released "Early"
//   Bloody Tourist    3       Rock, Disc 9       10cc, Beatles    Una 4
//   All Eyez          4       Disc 10            2Pac             Uwe 5
//   Dots              0       Disc 9             .Dot
//   Nothing           2       -                  -                -                        no discs
// Every album but Nothing has a disc with one track of its own title (Abbey Road: the tracks
// above). Artists' names are set whole: first, last and sort name are the display name.

#include "../model/CBMusicFixture.h"

#include "mainwindow/CBFolder.h"
#include "mainwindow/CBMusicFolder.h"
#include "shell/CBMainWindowAccess.h"
#include "store/CBSortDescriptor.h"

#include <algorithm>
#include <optional>
#include <ostream>

// GoogleTest finds this overload by argument type and uses it to show a QString as quoted text
// when an expectation fails. It is inline because several test sources include this header.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Answers the queries from public fields that a test sets beforehand, and records the calls that
// would change a real window, so a test can check them afterwards.
class CBTestMainWindow : public CBMainWindowAccess
{
public:
    // 0 while album trees are built, 1 for track trees; albumTree and trackTree set it.
    int tree = 0;
    int alphabet = 0;
    QList<CBSortDescriptor> sorts;
    // Unset and an empty list are different answers: the first means there are no folder sort
    // descriptors at all.
    std::optional<QList<CBSortDescriptor>> folderSorts;
    QStringList groupingsChosen;
    int menuRebuilds = 0;
    int alphabetBarUpdates = 0;
    QList<CBObject*> alphabetBarItems;

    int treeType() const override { return tree; }
    QList<CBObject*> selectedItems() const override { return {}; }
    CBObject* currentSelectedCollectible() const override { return nullptr; }
    CBObject* document() const override { return nullptr; }
    bool performCommand(const QString&) override { return false; }
    int currentAlphabetSelection() const override { return alphabet; }
    void setAlphabetBarCollectibles(const QList<CBObject*>& items) override
    {
        // Counted on each call, so an update with an empty list can be told from no update.
        ++alphabetBarUpdates;
        alphabetBarItems = items;
    }
    QList<CBSortDescriptor> getCurrentSortDescriptors() const override { return sorts; }
    std::optional<QList<CBSortDescriptor>> getCurrentSortDescriptorsFolders() const override { return folderSorts; }
    void changeFolderGrouping(const QString& uuid) override { groupingsChosen.append(uuid); }
    void updateCustomFoldersMenu() override { ++menuRebuilds; }
};

class CBFolderFixture : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.registerMetadata();
        delegate.initFieldNameMetadata();
        delegate.setMainWindowAccess(&window);
        setDefault("kPreferencesFoldersAsc", 1);
    }

    void TearDown() override
    {
        // The window is a member of this class and is destroyed before the base fixture's members,
        // so the delegate must let go of it first.
        delegate.setMainWindowAccess(nullptr);
        CBMusicFixture::TearDown();
    }

    // The pointers have no initialisers: declare a Store with {} to have them null until
    // buildStore fills them.
    struct Store
    {
        CBAlbum *abbey, *goldberg, *tourist, *eyez, *dots, *nothing;
        CBTrack *comeTogether, *something, *goldenSlumbers, *theEnd, *herMajesty;
        CBUserDefinedField *mood, *places;
        CBManagedObject *rock, *jazz;
    };

    CBManagedObject* genre(const char* name) { return person<CBManagedObject>("Genre", QString::fromLatin1(name)); }

    // The whole text goes into the last and sort name and the first name is emptied, so "bach;
    // Byrd" stays one artist and is not split at the semicolon.
    CBArtist* namedArtist(CBManagedObject* owner, const char* name, int rank = 1)
    {
        const QString text = QString::fromUtf8(name);
        auto* who = person<CBArtistPerson>("ArtistPerson", text);
        who->setFirstName(QString());
        who->setLastName(text);
        who->setSortName(text);
        return role<CBArtist>("Artist", "ArtistPerson", who, owner, "Artists", rank);
    }

    // Makes the album without discs and without saving; buildStore does both later. Empty lists
    // leave it with no genres or artists.
    CBAlbum* storeAlbum(const char* title, int status, std::initializer_list<const char*> genres,
                        std::initializer_list<const char*> artists)
    {
        CBAlbum* a = album(QString::fromUtf8(title));
        a->setCollectionStatus(status);
        for (const char* name : genres)
            a->addObject(QStringLiteral("Genres"), genre(name));
        int rank = 0;
        // Ranks follow the order of the list from 1: for Bloody Tourist, 10cc gets 1 and Beatles
        // 2.
        for (const char* name : artists)
            namedArtist(a, name, ++rank);
        return a;
    }

    // SetUp does not call this; a test does so itself. The user-defined fields come first because
    // the values added below need them.
    Store buildStore()
    {
        Store s{};
        s.mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList, QStringLiteral("1;8"));
        s.places = addField(QStringLiteral("Places"), CBUserDefinedField::TypeCheckList, QStringLiteral("1;8"));

        s.abbey = storeAlbum("Abbey Road", 2, {"Rock"}, {"Beatles"});
        credit(s.abbey, QStringLiteral("Geoff"), 1, 1);
        credit(s.abbey, QStringLiteral("George"), 2, 2);
        s.abbey->addUserDefinedValueFromString(QStringLiteral("Calm"), s.mood);
        // For a check list the semicolon separates names, so this gives the album two entries,
        // Home and Studio.
        s.abbey->addUserDefinedValueFromString(QStringLiteral("Home;Studio"), s.places);
        s.abbey->setValueForKey(QStringLiteral("1969"), QStringLiteral("RecordingYear"));
        s.abbey->setValueForKey(QStringLiteral("Circa 1970"), QStringLiteral("ReleaseYear"));
        CBDisc* first = disc(s.abbey, 1);
        s.comeTogether = track(first, QStringLiteral("Come Together"));
        s.comeTogether->setValueForKey(QStringLiteral("1970"), QStringLiteral("RecordingYear"));
        s.comeTogether->addUserDefinedValueFromString(QStringLiteral("Studio"), s.places);
        s.something = track(first, QStringLiteral("Something"));
        s.something->addUserDefinedValueFromString(QStringLiteral("Wild"), s.mood);
        CBHeader* medley = header(first, 1);
        medley->setTitle(QStringLiteral("Medley"));
        // The owner is the header, not the disc, so this track and The End lie one level deeper
        // than Come Together.
        s.goldenSlumbers = track(medley, QStringLiteral("Golden Slumbers"));
        subTrack(s.goldenSlumbers)->setTitle(QStringLiteral("a"));
        subTrack(s.goldenSlumbers)->setTitle(QStringLiteral("b"));
        s.theEnd = track(medley, QStringLiteral("The End"));
        s.herMajesty = track(disc(s.abbey, 2), QStringLiteral("Her Majesty"));
        s.jazz = genre("Jazz");
        // Only this track has Jazz; Abbey Road itself has just Rock.
        s.herMajesty->addObject(QStringLiteral("Genres"), s.jazz);
        // Asks again for a name Abbey Road already uses. Tests compare this pointer with the
        // object behind the Rock folder, so both calls must give the same record.
        s.rock = genre("Rock");

        s.goldberg = storeAlbum("Goldberg", 1, {"Classical"}, {"bach; Byrd"});
        credit(s.goldberg, QStringLiteral("Geoff"), 2, 1);
        credit(s.goldberg, QStringLiteral("Ann"), 3, 2);
        s.goldberg->setValueForKey(QStringLiteral("Early"), QStringLiteral("ReleaseYear"));
        // "Disc 9" here and "Disc 10" below sort differently by character, where "Disc 10" comes
        // first, than by number.
        s.tourist = storeAlbum("Bloody Tourist", 3, {"Rock", "Disc 9"}, {"10cc", "Beatles"});
        credit(s.tourist, QStringLiteral("Una"), 4, 1);
        s.eyez = storeAlbum("All Eyez", 4, {"Disc 10"}, {"2Pac"});
        credit(s.eyez, QStringLiteral("Uwe"), 5, 1);
        s.dots = storeAlbum("Dots", 0, {"Disc 9"}, {".Dot"});
        s.nothing = storeAlbum("Nothing", 2, {}, {});
        // Abbey Road has its discs already, and Nothing is left out so that it has none.
        for (CBAlbum* a : {s.goldberg, s.tourist, s.eyez, s.dots})
            track(disc(a, 1), a->Title());
        // Runs after genres, artists, credits and tracks are in place, and before the save so that
        // its result is stored too.
        for (CBAlbum* a : {s.abbey, s.goldberg, s.tourist, s.eyez, s.dots, s.nothing})
            a->updateSearchField();
        // A later rollback of the context returns to this state, unless the test saves again.
        save();
        return s;
    }

    // ---- Trees ----

    std::unique_ptr<CBFolder> albumTree(const QStringList& structure, bool showEmpty = true, bool alwaysBuild = false)
    {
        // Set before the build and on every call, as an earlier trackTree leaves it at 1.
        window.tree = 0;
        return CBMusicFolder::newOrderedFolderWithManagedObjectContext(context.get(), structure, showEmpty, alwaysBuild);
    }

    // Every level built at once, as for statistics, with "[None]" folders.
    std::unique_ptr<CBFolder> builtTree(const QStringList& structure) { return albumTree(structure, true, true); }

    // The track tree, every level built at once.
    std::unique_ptr<CBFolder> trackTree(const QStringList& structure)
    {
        window.tree = 1;
        return CBMusicFolder::newOrderedFolderWithManagedObjectContext(context.get(), structure, true, true);
    }

    static QList<CBFolder*> children(const CBFolder* folder)
    {
        // A null folder and one without a child list both give an empty list, so titles and child
        // accept null too.
        return folder && folder->childFolders() ? *folder->childFolders() : QList<CBFolder*>();
    }

    static QStringList titles(const CBFolder* folder)
    {
        QStringList list;
        for (const CBFolder* child : children(folder))
            list.append(child->folderDisplayName());
        return list;
    }

    // Looks at direct children only and returns the first match. A null folder gives nullptr, so
    // calls can be nested to go down several levels.
    static CBFolder* child(const CBFolder* folder, const QString& title)
    {
        for (CBFolder* c : children(folder))
            if (c->folderDisplayName() == title)
                return c;
        return nullptr;
    }

    // The titles of a folder's items, sorted.
    static QStringList itemTitles(const CBFolder* folder)
    {
        // A null folder gives an empty list, the same as a folder without items; check the folder
        // itself where that matters.
        QStringList list;
        if (folder)
            for (const CBManagedObject* item : folder->rootItems())
                list.append(item->valueForKey(QStringLiteral("Title")).toString());
        std::sort(list.begin(), list.end());
        return list;
    }

    // Keeps the order of rootItems, for tests of sorting. Unlike itemTitles, it needs a folder
    // that is not null.
    static QStringList itemTitlesInOrder(const CBFolder* folder)
    {
        QStringList list;
        for (const CBManagedObject* item : folder->rootItems())
            list.append(item->valueForKey(QStringLiteral("Title")).toString());
        return list;
    }

    // Takes a copy, so the caller's list keeps its order.
    static QStringList sorted(QStringList list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }

    CBTestMainWindow window;
};
