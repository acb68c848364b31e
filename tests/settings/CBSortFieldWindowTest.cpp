// The sort-field window for the index sequence: the sets it writes, and the Index numbers it gives
// the albums the main window lists: none with orderIndexes off; with it on, in the list's order
// before (OK) or after (Apply) the list adopts the chosen set.

#include "CBFieldSettingsFixture.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBDragTable.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBTreeController.h"
#include "settings/CBSortFieldWindowController.h"

#include <QDialog>

namespace {

class CBSortFieldWindowTest : public CBFieldSettingsFixture
{
public:
    void SetUp() override
    {
        CBFieldSettingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Two stored sets: by title ascending (in use) and descending.
        ascending = storedSet(QStringLiteral("By title"), true);
        descending = storedSet(QStringLiteral("Backwards"), false);
        QVariantMap sets{{ascending.first, ascending.second}, {descending.first, descending.second}};
        CBMainWindowSupport::setApplicationPreference(sets, delegate.preferencesSortFieldSet(), document.get());
        CBMainWindowSupport::setApplicationPreference(ascending.first, delegate.preferencesCurrentSortFieldSet(),
                                                      document.get());
        // The main window lists three albums, sorted by the set in use.
        tree = document->currentItemsTreeController();
        ASSERT_TRUE(tree);
        listed = {album(QStringLiteral("Kind of Blue")), album(QStringLiteral("Abbey Road")), album(QStringLiteral("Homework"))};
        for (CBCollectible* item : listed)
            ASSERT_TRUE(item);
        tree->setContent(QList<CBObject*>(listed.cbegin(), listed.cend()));
        document->layoutController()->performSelector(QStringLiteral("sortFieldDidChange"));
        ASSERT_EQ(titles(), (QStringList{QStringLiteral("Abbey Road"), QStringLiteral("Homework"), QStringLiteral("Kind of Blue")}));
        // Numbers no renumbering would give, saved.
        int index = 40;
        for (CBCollectible* item : listed)
            item->setIndex(index++);
        ASSERT_TRUE(document->saveDocument());
    }

    void TearDown() override
    {
        made.reset();
        CBFieldSettingsFixture::TearDown();
    }

    // A sort set of one field, Title, as its archive; answers its UUID and bytes.
    static std::pair<QString, QVariant> storedSet(const QString& name, bool up)
    {
        auto set = CBTableColumnSet::newColumnSet(CBTableColumnSet::Kind::SortFieldSet);
        set->setColumnSetName(name);
        set->setColumnSetType(1);
        set->addColumn(CBTableColumn::tableColumnWithKey(QStringLiteral("Title"), true, up));
        return {set->UUID(), set->archivedData()};
    }

    // The listed albums' titles in the list's order.
    QStringList titles() const
    {
        QStringList shown;
        for (CBTreeNode* node : tree->arrangedObjects()->childNodes())
            shown.append(node->representedObject()->valueForKey(QStringLiteral("Title")).toString());
        return shown;
    }

    QMap<QString, int> indexes() const
    {
        QMap<QString, int> numbers;
        for (const CBCollectible* item : listed)
            numbers.insert(item->Title(), item->Index().value_or(-1));
        return numbers;
    }

    // The window as a creator makes it: document, list type, current-set key, orderIndexes.
    CBSortFieldWindowController* openWindow(bool orderIndexes)
    {
        made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBSortFieldWindowController"));
        auto* window = dynamic_cast<CBSortFieldWindowController*>(made.get());
        if (!window)
            return nullptr;
        window->setRootDocument(document.get());
        window->setTableViewType(1);
        window->setCurrentSetPreferencePrefix(delegate.preferencesCurrentSortFieldSet());
        window->setOrderIndexes(orderIndexes);
        window->loadWindow();
        return window;
    }

    int row(CBSortFieldWindowController* window, const QString& uuid) const
    {
        for (size_t i = 0; i < window->columnSets().size(); ++i)
            if (window->columnSets()[i]->UUID() == uuid)
                return int(i);
        return -1;
    }

    QVariant stored(const QString& key) const { return CBMainWindowSupport::applicationPreference(key, document.get()); }

    std::pair<QString, QVariant> ascending;
    std::pair<QString, QVariant> descending;
    CBTreeController* tree = nullptr;
    QList<CBCollectible*> listed;
    std::unique_ptr<CBWindowController> made;
};

TEST_F(CBSortFieldWindowTest, TheWindowShowsTheSortSetsByName)
{
    CBSortFieldWindowController* window = openWindow(true);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Sort Field Selection for Index Sequence"));
    EXPECT_EQ(window->columnSetsPrefKey(), QStringLiteral("kPreferencesSortFieldSet_1"));
    ASSERT_EQ(window->columnSets().size(), 2u);
    EXPECT_EQ(window->columnSets()[0]->columnSetName(), QStringLiteral("Backwards"));
    EXPECT_EQ(window->columnSets()[1]->columnSetName(), QStringLiteral("By title"));
    // The set in use is the one chosen, wherever sorting put it.
    ASSERT_TRUE(window->selectedSet());
    EXPECT_EQ(window->selectedSet()->UUID(), ascending.first);
    EXPECT_EQ(window->fieldSetsTable()->currentRow(), 1);
    EXPECT_FALSE(openWindow(false)->window()->windowTitle().contains(QStringLiteral("Index")));
}

TEST_F(CBSortFieldWindowTest, WithoutOrderIndexesConfirmingWritesTheSetsAndNoAlbum)
{
    const QMap<QString, int> before = indexes();
    CBSortFieldWindowController* window = openWindow(false);
    ASSERT_TRUE(window);
    runner().answerWindow([&](QWidget*) {
        window->selectSet(row(window, descending.first));
        window->addColumnSet();
        window->commitWindow();
        return CBModalResponseClosed;
    });
    EXPECT_EQ(window->showModal(), CBModalResponseCommitted);
    const QVariantMap sets = stored(delegate.preferencesSortFieldSet()).toMap();
    EXPECT_EQ(sets.size(), 3);
    EXPECT_TRUE(sets.contains(ascending.first));
    EXPECT_TRUE(sets.contains(descending.first));
    EXPECT_EQ(stored(delegate.preferencesCurrentSortFieldSet()).toString(), descending.first);
    EXPECT_EQ(indexes(), before);
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(CBSortFieldWindowTest, CancelWritesNothing)
{
    const QVariant sets = stored(delegate.preferencesSortFieldSet());
    const QMap<QString, int> before = indexes();
    CBSortFieldWindowController* window = openWindow(true);
    ASSERT_TRUE(window);
    runner().answerWindow([&](QWidget*) {
        window->selectSet(row(window, descending.first));
        window->addColumnSet();
        window->cancelWindow();
        return CBModalResponseClosed;
    });
    EXPECT_EQ(window->showModal(), CBModalResponseCancelled);
    EXPECT_EQ(stored(delegate.preferencesSortFieldSet()), sets);
    EXPECT_EQ(stored(delegate.preferencesCurrentSortFieldSet()).toString(), ascending.first);
    EXPECT_EQ(indexes(), before);
}

// OK numbers in the order the list had; Apply has the list adopt the chosen set first and marks
// each album edited. With automatic numbering off the numbers still run 1, 2, 3: the albums' own
// counter would not advance and give every album 1.
TEST_F(CBSortFieldWindowTest, OrderIndexesNumbersTheListedAlbumsInListOrder)
{
    struct Case
    {
        const char* name;
        bool apply;
        bool automatic;
        QStringList order; // the titles numbered 1, 2, 3
    };
    const QStringList up{QStringLiteral("Abbey Road"), QStringLiteral("Homework"), QStringLiteral("Kind of Blue")};
    const QStringList down{QStringLiteral("Kind of Blue"), QStringLiteral("Homework"), QStringLiteral("Abbey Road")};
    const Case cases[] = {
        {"OK", false, true, up},
        {"Apply", true, true, down},
        {"OK, automatic numbering off", false, false, up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the set in use and numbers far from 1.
        CBMainWindowSupport::setApplicationPreference(ascending.first, delegate.preferencesCurrentSortFieldSet(),
                                                      document.get());
        document->layoutController()->performSelector(QStringLiteral("sortFieldDidChange"));
        int index = 40;
        for (CBCollectible* item : listed) {
            item->setIndex(index++);
            item->setLastEditDate(QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
        }
        ASSERT_TRUE(document->saveDocument());
        delegate.setAutoIncrementIndexNumber(c.automatic);
        delegate.setCurrentIndexNumber(17);

        CBSortFieldWindowController* window = openWindow(true);
        ASSERT_TRUE(window);
        runner().answerWindow([&](QWidget*) {
            window->selectSet(row(window, descending.first));
            if (c.apply)
                window->applySortFieldsSelection();
            else
                window->commitWindow();
            return CBModalResponseClosed;
        });
        const int code = window->showModal();
        if (!c.apply)
            EXPECT_EQ(code, CBModalResponseCommitted);

        QMap<QString, int> expected;
        for (int i = 0; i < c.order.size(); ++i)
            expected.insert(c.order.at(i), i + 1);
        EXPECT_EQ(indexes(), expected);
        EXPECT_EQ(delegate.currentIndexNumber(), 4);
        EXPECT_EQ(stored(delegate.preferencesCurrentSortFieldSet()).toString(), descending.first);
        // Saved as numbered.
        EXPECT_FALSE(context()->hasChanges());
        for (const CBCollectible* item : listed)
            EXPECT_EQ(item->LastEditDate().date() != QDate(2020, 1, 1), c.apply) << item->Title().toStdString();
        if (c.apply)
            EXPECT_EQ(titles(), down);
    }
}

} // namespace
