// The toolbar's enabling by the document: the base rules of edit, remove, edit multiple, lend and
// take back, the music document's refinements, the two trees and play, and the "editMultiple"
// side effect on the window's toolbar.

#include "CBThreeAlbumWindowFixture.h"

#include "foundation/CBLoan.h"
#include "mainwindow/CBFolder.h"

#include <QAction>

namespace {

const char* const kIdentifiers[] = {"editItem", "removeItem", "editMultiple", "loanItem", "returnItem"};

class CBToolbarValidationTest : public CBThreeAlbumWindowFixture
{
protected:
    void lend(CBAlbum* album)
    {
        auto* loan = insert<CBLoan>("Loan");
        loan->setLoanDate(QDateTime::currentDateTime());
        loan->setValueForKey(CBVariant(album), QStringLiteral("CollectibleLast"));
    }

    // "TFTFF": the base or music answers for kIdentifiers, in order.
    QString answers(bool base)
    {
        QString text;
        for (const char* identifier : kIdentifiers) {
            const QString id = QLatin1String(identifier);
            const bool on = base ? document->CBDocument::validateToolbarItem(id) : document->validateToolbarItem(id);
            text += on ? u'T' : u'F';
        }
        return text;
    }
};

} // namespace

TEST_F(CBToolbarValidationTest, EditRemoveLendAndTakeBackFollowTheSelection)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green"), QStringLiteral("Dawn")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document, QStringLiteral("Kind of Green"));
    CBAlbum* dawn = albumTitled(document, QStringLiteral("Dawn"));
    lend(green);
    CBDisc* disc = addDisc(blue, 1);
    CBTrack* track = addTrack(disc, QStringLiteral("Intro"));
    CBTreeController* items = window->itemsTreeController();
    // Selected objects come in list order: the disc listed last is the last selected.
    items->setContent({track, blue, green, dawn, disc});
    // The folder the window shows lists albums: it stands for no single item.
    CBFolder* folder = window->getCurrentSelectedFolder();
    ASSERT_TRUE(folder);
    ASSERT_FALSE(folder->isCollectible());

    struct Case
    {
        const char* name;
        QList<CBObject*> selected;
        const char* base;  // kIdentifiers in order
        const char* music;
    };
    const Case cases[] = {
        {"nothing", {}, "FFFFF", "FFFFF"},
        {"an album on loan", {green}, "TTFFT", "TTFFT"},
        {"an album at home", {dawn}, "TTFTF", "TTFTF"},
        {"three albums", {blue, green, dawn}, "FTTFF", "FTTFF"},
        // A track is an item and a collectible, but no album: the music rules keep it from being
        // lent or removed from a folder that lists albums.
        {"a track", {track}, "TTFTF", "TFFFF"},
        {"an album and a disc", {dawn, disc}, "FTTFF", "FFTFF"},
        {"a track and an album", {track, dawn}, "FTTFF", "FTTFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items->setSelectedObjects(c.selected);
        ASSERT_EQ(items->selectedObjects().size(), c.selected.size());
        EXPECT_EQ(answers(true), QLatin1String(c.base));
        EXPECT_EQ(answers(false), QLatin1String(c.music));
    }

    // In a folder that stands for an item, whatever is selected in it may be removed.
    folder->setIsCollectible(true);
    items->setSelectedObjects({track});
    EXPECT_TRUE(document->validateToolbarItem(QStringLiteral("removeItem")));
    folder->setIsCollectible(false);
    EXPECT_FALSE(document->validateToolbarItem(QStringLiteral("removeItem")));
}

TEST_F(CBToolbarValidationTest, TheViewItemsSwitchToTheOtherTreeAndPlayNeedsAFile)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document, QStringLiteral("Kind of Green"));
    CBDisc* disc = addDisc(blue, 1);
    CBTrack* playable = addTrack(disc, QStringLiteral("Dawn"), QStringLiteral("/music/dawn.mp3"));
    CBTrack* silent = addTrack(disc, QStringLiteral("Quiet"));
    CBTreeController* items = window->itemsTreeController();
    items->setContent({playable, silent, blue, green});

    struct TreeCase
    {
        int tree;
        bool albumView;
        bool trackView;
    };
    // Nothing selected: the base rules play no part.
    items->setSelectedObjects({});
    for (const TreeCase& c : {TreeCase{1, true, false}, TreeCase{0, false, true}}) {
        window->setTreeType(c.tree);
        EXPECT_EQ(dynamic_cast<CBMusicDocument*>(document)->getPostFix(), c.tree == 1 ? QStringLiteral("8") : QString()) << c.tree;
        EXPECT_EQ(document->validateToolbarItem(QStringLiteral("albumView")), c.albumView) << c.tree;
        EXPECT_EQ(document->validateToolbarItem(QStringLiteral("trackView")), c.trackView) << c.tree;
    }

    struct PlayCase
    {
        const char* name;
        QList<CBObject*> selected;
        bool play;
    };
    const PlayCase cases[] = {
        {"nothing", {}, false},
        {"a track with a file", {playable}, true},
        {"a track without", {silent}, false},
        {"one of several", {silent, playable}, true},
        {"the album of a playable track", {blue}, true},
        {"an album without tracks", {green}, false},
    };
    for (const PlayCase& c : cases) {
        items->setSelectedObjects(c.selected);
        EXPECT_EQ(document->validateToolbarItem(QStringLiteral("play")), c.play) << c.name;
    }
}

TEST_F(CBToolbarValidationTest, ValidatingAnyOtherItemSetsEveryEditMultipleItem)
{
    const QList<CBObject*> albums = openThreeAlbums();
    ASSERT_EQ(albums.size(), 3);
    CBTreeController* items = window->itemsTreeController();
    QAction* editMultiple = window->toolbarItem(QStringLiteral("editMultiple"));
    QAction* editItem = window->toolbarItem(QStringLiteral("editItem"));
    ASSERT_TRUE(editMultiple && editItem);
    ASSERT_TRUE(window->isToolbarItemAvailable(QStringLiteral("editMultiple")));

    items->setSelectedObjects(albums);
    editMultiple->setEnabled(false);
    EXPECT_TRUE(document->validateToolbarItem(QStringLiteral("toolbarPrintItem")));
    EXPECT_TRUE(editMultiple->isEnabled());
    items->setSelectedObjects({albums.first()});
    EXPECT_TRUE(document->validateToolbarItem(QStringLiteral("quickSearch")));
    EXPECT_FALSE(editMultiple->isEnabled());

    // The window's own pass over its toolbar asks the document.
    items->setSelectedObjects(albums);
    window->validateToolbarItems();
    EXPECT_TRUE(editMultiple->isEnabled());
    EXPECT_FALSE(editItem->isEnabled());
    items->setSelectedObjects({albums.last()});
    window->validateToolbarItems();
    EXPECT_FALSE(editMultiple->isEnabled());
    EXPECT_TRUE(editItem->isEnabled());
}
