// Switching the music window between its album view and its track view.

#include "CBFolderGroupSetMaking.h"
#include "CBMainWindowFixture.h"

#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBOutlineMainList.h"
#include "platform/CBTreeItemModel.h"
#include "store/CBFetchRequest.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QToolButton>

namespace {

// Runs the event loop until `done` holds, at most twenty seconds (a limit, not a pause).
bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer patience(20000);
    while (!done() && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class CBViewSwitchTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        // The track view groups by format; the album view keeps its seeded set (by genre).
        std::vector<std::unique_ptr<CBFolderGroupSet>> sets;
        sets.push_back(makeFolderGroupSet(QStringLiteral("Formats"), {QStringLiteral("Format")}));
        CBFolderGroupSet::storeSets(sets, CBFolderGroupSet::preferenceKeyForTreeType(1), nullptr);
        trackSetUUID = sets.front()->UUID();
        ASSERT_FALSE(trackSetUUID.isEmpty());
        defaults().setObject(trackSetUUID, QStringLiteral("kPreferencesCurrentFolderSet_1"));

        document = open(makeCollection());
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window);
        ASSERT_EQ(window->treeType(), 0);
        // Every rebuild of the folder tree notes whether the loading panel was up meanwhile.
        QObject::connect(window->folderTreeModel, &QAbstractItemModel::modelReset, window->folderTreeModel, [this] {
            panelDuringRebuilds.append(delegate.isLoadingPanelVisible() ? delegate.loadingText() : QString());
        });
    }

    int listRows() const { return window->listModel()->rowCount(); }

    QList<int> selectedListRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : window->listTableView->selectionModel()->selectedRows())
            rows.append(index.row());
        return rows;
    }

    QStringList topFolderTitles() const
    {
        QStringList titles;
        if (window->orderedFolder)
            for (CBFolder* folder : window->orderedFolder->childFolders().value_or(QList<CBFolder*>()))
                titles.append(folder->folderDisplayName());
        return titles;
    }

    QStringList checkedGroupings() const
    {
        QStringList checked;
        for (QAction* action : window->folderGroupingButton->menu()->actions())
            if (action->isCheckable() && action->isChecked())
                checked.append(action->text());
        return checked;
    }

    qsizetype storedCount(const QString& entity) const
    {
        return document->managedObjectContext()->executeFetchRequest(CBFetchRequest(entity)).size();
    }

    // Switches and waits for the switch's last step: the panel hidden again.
    void switchTo(int treeType)
    {
        panelDuringRebuilds.clear();
        if (treeType == 1)
            window->trackView();
        else
            window->albumView();
        EXPECT_TRUE(delegate.isLoadingPanelVisible());
        EXPECT_TRUE(waitUntil([this] { return !delegate.isLoadingPanelVisible(); }));
    }

    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
    QString trackSetUUID;
    QStringList panelDuringRebuilds;
};

// Before, the switch kept the letter chosen in the other view (hiding this view's other items),
// showed no loading panel, kept the other view's set in the folder menus and selected nothing.
TEST_F(CBViewSwitchTest, TheOtherViewShowsEveryLetterInItsOwnFoldersWithTheFirstRowChosen)
{
    const qsizetype albums = storedCount(QStringLiteral("Album"));
    const qsizetype tracks = storedCount(QStringLiteral("Track"));
    ASSERT_EQ(albums, 5);
    ASSERT_GT(tracks, albums);
    ASSERT_TRUE(waitUntil([this, albums] { return listRows() == albums; }));

    // The letter of one album's artist, which the others do not share.
    const CBObject* abbeyRoad = albumsByTitle(document).first();
    ASSERT_EQ(abbeyRoad->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Abbey Road"));
    const QString letter = abbeyRoad->valueForKey(QStringLiteral("dynamicFirstLetter")).toString().left(1).toUpper();
    ASSERT_FALSE(letter.isEmpty());
    window->letterClicked(letter.at(0).unicode());
    ASSERT_TRUE(waitUntil([this, albums] { return listRows() > 0 && listRows() < albums; }));

    const QString loading = QStringLiteral("Loading collection. This could take a few minutes. Please do not quit the program.");
    const struct
    {
        int treeType;
        qsizetype rows;
        QString setUUID;
        QStringList someTopFolders;
        QString checkedSet;
    } steps[] = {
        {1, tracks, trackSetUUID, {QStringLiteral("CD"), QStringLiteral("Vinyl")}, QStringLiteral("Formats")},
        {0, albums, defaults().stringForKey(QStringLiteral("kPreferencesCurrentFolderSet_0")),
         {QStringLiteral("Rock"), QStringLiteral("Jazz")}, QStringLiteral("Genre")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.treeType);
        switchTo(step.treeType);
        EXPECT_EQ(window->treeType(), step.treeType);
        EXPECT_EQ(defaults().objectForKey(QStringLiteral("kPreferencesTreeType")).toInt(), step.treeType);
        // The panel was up while the tree was rebuilt, with the text of a collection loading.
        EXPECT_FALSE(panelDuringRebuilds.isEmpty());
        EXPECT_EQ(panelDuringRebuilds, QStringList(panelDuringRebuilds.size(), loading));

        // No letter: every item of the view, whatever its letter.
        EXPECT_EQ(window->currentAlphabetSelection(), 0);
        EXPECT_EQ(listRows(), step.rows);

        // The view's own folder group set, in the tree and in the menu.
        const CBFolderGroupSet* set = window->getCurrentFolderGroup();
        ASSERT_TRUE(set);
        EXPECT_EQ(set->UUID(), step.setUUID);
        const QStringList top = topFolderTitles();
        for (const QString& folder : step.someTopFolders)
            EXPECT_TRUE(top.contains(folder)) << folder.toStdString() << " not in " << top.join(u',').toStdString();
        EXPECT_EQ(checkedGroupings(), QStringList{step.checkedSet});

        // The first row chosen.
        EXPECT_EQ(selectedListRows(), QList<int>{0});
    }
}

} // namespace
