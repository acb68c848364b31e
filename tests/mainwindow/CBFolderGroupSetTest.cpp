// Folder group sets: their keyed archive and its readers, copies, and the editor window.

#include "CBFolderFixture.h"
#include "CBFolderGroupSetMaking.h"

#include "mainwindow/CBDragTable.h"
#include "mainwindow/CBFolderEditController.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBModalRunner.h"
#include "platform/CBPropertyList.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using Sets = std::vector<std::unique_ptr<CBFolderGroupSet>>;

// The tests write sets to the preferences, or let the editor do it, and then read them back either
// decoded through storedSets() or raw through storedArchive(). The window, delegate and context
// they use come from the base fixture, so a test that changes one of them changes what the later
// steps of that test see.
class CBFolderGroupSetTest : public CBFolderFixture
{
protected:

    static QStringList names(const Sets& sets)
    {
        QStringList list;
        for (const auto& set : sets)
            list.append(set->folderSetName());
        return list;
    }

    // Accepts exactly 32 lowercase hex digits. The usual text form with hyphens, braces or
    // capitals fails, so this also pins how the UUID is written.
    static bool isUUID(const QString& text)
    {
        static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
        return form.match(text).hasMatch();
    }

    // The stored preference as its property-list form.
    static QVariantList storedArchive(const QString& key)
    {
        // Reading the bytes without storedSets() shows the keys as they were written, before any
        // reader has filled gaps. The type check does not stop the test; bytes that cannot be
        // parsed end as an empty list, which is why the caller asserts the size before it looks
        // inside.
        const QVariant stored = CBUserDefaults::standardUserDefaults().objectForKey(key);
        EXPECT_EQ(stored.typeId(), QMetaType::QByteArray) << key.toStdString();
        return CBPropertyList::fromXml(stored.toByteArray()).value_or(QVariant()).toList();
    }

    std::unique_ptr<CBFolderEditController> editor()
    {
        // The controller is made by its class name and comes back as a base pointer. release()
        // gives up that ownership so that the cast pointer can be wrapped again as the derived
        // type; window() has already been called once when a test receives it.
        auto made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBFolderEditController"));
        auto* controller = dynamic_cast<CBFolderEditController*>(made.release());
        EXPECT_TRUE(controller);
        controller->window();
        return std::unique_ptr<CBFolderEditController>(controller);
    }

    // A null set gives an empty list, so with no set chosen a comparison fails with a readable
    // message instead of crashing.
    static QStringList levelNames(const CBFolderGroupSet* set)
    {
        return set ? set->folderKeys() : QStringList();
    }
};

TEST_F(CBFolderGroupSetTest, SetsArchiveUnderTheirClassNamesAndKeys)
{
    // One set with two levels and one with none, so that both the order of levels and an empty
    // level list go through the archive.
    Sets sets;
    sets.push_back(makeFolderGroupSet(QStringLiteral("By genre and artist"), {QStringLiteral("Genre"), QStringLiteral("Artist")}));
    sets.push_back(makeFolderGroupSet(QStringLiteral("Empty"), {}));
    CBFolderGroupSet::storeSets(sets, QStringLiteral("kPreferencesFolderGroupSets"));

    const QVariantList archive = storedArchive(QStringLiteral("kPreferencesFolderGroupSets"));
    ASSERT_EQ(archive.size(), 2);
    const QVariantMap first = archive.first().toMap();
    // The comparison covers the whole key list, so a key added to, dropped from or renamed in the
    // stored form fails here. Such a change also affects archives users already have.
    EXPECT_EQ(sorted(first.keys()), (QStringList{"$class", "UUID", "folderSetName", "selectedFolders"}));
    EXPECT_EQ(first.value(QStringLiteral("$class")).toString(), QStringLiteral("CBFolderGroupSet"));
    // value(0) on an empty list gives an invalid variant, so a missing level shows up as a failed
    // key comparison and not as an out-of-range access.
    const QVariantMap level = first.value(QStringLiteral("selectedFolders")).toList().value(0).toMap();
    EXPECT_EQ(sorted(level.keys()), (QStringList{"$class", "displayName", "folderKey", "groupName"}));
    EXPECT_EQ(level.value(QStringLiteral("$class")).toString(), QStringLiteral("CBFolderGroup"));

    const Sets read = CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets"));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(names(read), (QStringList{"By genre and artist", "Empty"}));
    EXPECT_EQ(read[0]->UUID(), sets[0]->UUID());
    EXPECT_TRUE(isUUID(read[0]->UUID()));
    EXPECT_EQ(read[0]->folderKeys(), (QStringList{"Genre", "Artist"}));
    EXPECT_EQ(read[0]->selectedFolders().at(1)->groupName(), QStringLiteral("Artist"));
    EXPECT_TRUE(read[1]->selectedFolders().isEmpty());

    // Nothing stored, or something other than an archive's bytes: no sets.
    EXPECT_TRUE(CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets_1")).empty());
    setDefault("kPreferencesFolderGroupSets_1", QStringLiteral("not an archive"));
    EXPECT_TRUE(CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets_1")).empty());
    // This value has the right type and only its content is malformed, a different failure from
    // the string stored above.
    setDefault("kPreferencesFolderGroupSets_1", QByteArray("<plist>broken"));
    EXPECT_TRUE(CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets_1")).empty());
}

// The archive is stored once and read three times while the fields around it change. Nothing is
// written in between, so each difference in the results comes from the reading.
TEST_F(CBFolderGroupSetTest, ReadingAnOlderOrChangedArchive)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList);
    // Written by hand because the archiver now adds a folderKey to each level. This one has only
    // its display name and group name to be recognised by.
    const QVariantMap oldLevel{{QStringLiteral("$class"), QStringLiteral("CBFolderGroup")},
                               {QStringLiteral("displayName"), QStringLiteral("Genre")},
                               {QStringLiteral("groupName"), QStringLiteral("Genre")}};
    // This level comes from the current archiver, so the set mixes a level that has a key with one
    // that has none.
    const QVariantMap moodLevel = CBKeyedArchiver::archivedObject(CBFolderGroup::folderGroupWithKey(QStringLiteral("Mood")).get());
    const QVariantMap oldSet{{QStringLiteral("$class"), QStringLiteral("CBFolderGroupSet")},
                             {QStringLiteral("folderSetName"), QStringLiteral("Old")},
                             {QStringLiteral("selectedFolders"), QVariantList{moodLevel, oldLevel}}};
    setDefault("kPreferencesFolderGroupSets", CBPropertyList::toXml(QVariantList{oldSet}));

    Sets read = CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets"));
    ASSERT_EQ(read.size(), 1u);
    // A level written before levels had a folder key keeps working through its display name.
    EXPECT_EQ(read[0]->folderKeys(), (QStringList{"Mood", "Genre"}));
    // A set stored without a UUID gets one.
    EXPECT_TRUE(isUUID(read[0]->UUID()));

    // The field deleted: its level goes, the other stays.
    fields().removeUserDefinedField(mood);
    // The field leaves the list of fields first, while the pointer passed to that call is still
    // good; mood must not be used after this line.
    context->deleteObject(mood);
    read = CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->folderKeys(), QStringList{"Genre"});

    // A field label the user changed is the level's name when next read.
    const _CBFieldNameMetadata label = delegate.fieldNameMetadataForMetaDataKey(QStringLiteral("dfGenre"));
    // The tag found here is the key under which the new label is set. Without one the renaming
    // below would not reach this field, so the test stops.
    ASSERT_FALSE(label.tag.isEmpty());
    delegate.setFieldNameMetadataForKey(label.tag, QStringLiteral("Style"));
    read = CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets"));
    EXPECT_EQ(read[0]->selectedFolders().first()->displayName(), QStringLiteral("Style"));
    // The stored bytes still say Genre as the display name, yet the level now reads Style. The key
    // stays Genre: it identifies the level, and the label is only what the user sees.
    EXPECT_EQ(read[0]->folderKeys(), QStringList{"Genre"});
}

TEST_F(CBFolderGroupSetTest, ACopySharesTheLevelsAndGetsItsUUIDWhenArchived)
{
    const auto source = makeFolderGroupSet(QStringLiteral("Favourites"), {QStringLiteral("Genre")});
    const auto copy = CBFolderGroupSet::initWithFolderGroupSet(*source);
    EXPECT_EQ(copy->folderSetName(), QStringLiteral("Favourites copy"));
    // Comparing the raw pointers shows that both sets hold the same level object, not two equal
    // ones. A change made to that level through one set would show in the other.
    EXPECT_EQ(copy->selectedFolders().first().get(), source->selectedFolders().first().get());
    EXPECT_TRUE(copy->UUID().isEmpty());
    // Called for its side effect, with the bytes dropped: archiving gives the set its missing
    // UUID, which is why the copy itself need not be const inside.
    CBKeyedArchiver::archivedData(CBVariant(copy.get()));
    EXPECT_TRUE(isUUID(copy->UUID()));
    EXPECT_NE(copy->UUID(), source->UUID());
}

TEST_F(CBFolderGroupSetTest, TheEditorCopiesEachChosenSetRightAfterIt)
{
    Sets sets;
    for (const char* name : {"A", "B", "C", "D"})
        sets.push_back(makeFolderGroupSet(QString::fromLatin1(name), {QStringLiteral("Genre")}));
    CBFolderGroupSet::storeSets(sets, QStringLiteral("kPreferencesFolderGroupSets"));
    auto edit = editor();
    ASSERT_EQ(names(edit->groupSets()), (QStringList{"A", "B", "C", "D"}));
    // The rows refer to the list before any copy is made. Each insertion shifts what follows: C
    // starts at row 2 and ends at 3, D starts at 3 and ends at 5. Using the old rows unadjusted
    // would put copies after the wrong sets.
    edit->chooseSets({0, 2, 3});
    edit->duplicateButtonClicked();
    EXPECT_EQ(names(edit->groupSets()), (QStringList{"A", "A copy", "B", "C", "C copy", "D", "D copy"}));
    EXPECT_EQ(edit->savedTable()->count(), 7);
    // Nothing is stored before OK.
    EXPECT_EQ(CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets")).size(), 4u);
}

TEST_F(CBFolderGroupSetTest, OKStoresTheSetsAndMakesTheChosenOneCurrent)
{
    // Here tree selects which preference key the editor uses, and chosen holds rows in the list as
    // it stands after duplicating, where 0 is the new set and 1 its copy.
    struct Case
    {
        const char* name;
        int tree;
        QList<int> chosen;
        const char* key;
    };
    const Case cases[] = {
        {"album tree, a set chosen", 0, {1}, "kPreferencesFolderGroupSets"},
        {"track tree, a set chosen", 1, {0}, "kPreferencesFolderGroupSets_1"},
        {"no set chosen", 0, {}, "kPreferencesFolderGroupSets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first and last cases share a key. Without this, the last one would open on the two
        // sets stored by the first instead of on a single new one.
        CBUserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(c.key));
        window.tree = c.tree;
        window.groupingsChosen.clear();
        window.menuRebuilds = 0;
        auto edit = editor();
        // With nothing stored, the editor offers one new set.
        ASSERT_EQ(names(edit->groupSets()), QStringList{"New Group"});
        edit->chooseSets({0});
        // The level goes to the chosen set, so choosing comes first. Duplicating afterwards
        // carries the level into the copy, which the check of stored[1] relies on.
        edit->addLevel(QStringLiteral("Genre"));
        edit->duplicateButtonClicked();
        edit->chooseSets(c.chosen);
        edit->okButtonClicked();

        const Sets stored = CBFolderGroupSet::storedSets(QLatin1String(c.key));
        ASSERT_EQ(names(stored), (QStringList{"New Group", "New Group copy"}));
        EXPECT_EQ(stored[1]->folderKeys(), QStringList{"Genre"});
        // The current grouping is named by UUID, not by row or name, and is compared with the UUID
        // read back from storage. With nothing chosen the sets are still stored, but no grouping
        // is picked.
        if (c.chosen.isEmpty())
            EXPECT_TRUE(window.groupingsChosen.isEmpty());
        else
            EXPECT_EQ(window.groupingsChosen, QStringList{stored[size_t(c.chosen.first())]->UUID()});
        EXPECT_EQ(window.menuRebuilds, 1);
    }
    // The other tree's key was never written by the album-tree cases.
    window.tree = 0;
}

TEST_F(CBFolderGroupSetTest, ClosingWithoutOKKeepsNothingButRebuildsTheMenu)
{
    // The runner is shared and takes its answers in advance: each answerWindow() call must come
    // before the showModal() it is meant for.
    CBModalRunner::shared().setScripted(true);
    auto edit = editor();
    edit->chooseSets({0});
    edit->addLevel(QStringLiteral("Genre"));
    CBModalRunner::shared().answerWindow([](QWidget* w) {
        for (QPushButton* button : w->findChildren<QPushButton*>())
            if (button->text() == u"Cancel")
                button->click();
        return CBModalResponseCancelled;
    });
    EXPECT_EQ(edit->showModal(), CBModalResponseCancelled);
    // Looks at the raw preference because storedSets() returns an empty list both for no value and
    // for an unreadable one.
    EXPECT_FALSE(CBUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("kPreferencesFolderGroupSets")).isValid());
    EXPECT_EQ(window.menuRebuilds, 1);

    // The OK button through a modal run.
    auto second = editor();
    second->chooseSets({0});
    CBModalRunner::shared().answerWindow([](QWidget* w) {
        for (QPushButton* button : w->findChildren<QPushButton*>())
            if (button->text() == u"OK")
                button->click();
        return CBModalResponseCommitted;
    });
    EXPECT_EQ(second->showModal(), CBModalResponseCommitted);
    EXPECT_EQ(CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets")).size(), 1u);
    EXPECT_EQ(window.groupingsChosen.size(), 1);
    EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString());
    // Scripted mode would otherwise carry over into later tests. The checks above are all EXPECT,
    // which do not leave the test early; an ASSERT among them could skip this line.
    CBModalRunner::shared().setScripted(false);
}

TEST_F(CBFolderGroupSetTest, DroppingALevelMovesItWithinTheChosenSet)
{
    Sets sets;
    sets.push_back(makeFolderGroupSet(QStringLiteral("Three"), {QStringLiteral("Genre"), QStringLiteral("Artist"), QStringLiteral("Label")}));
    CBFolderGroupSet::storeSets(sets, QStringLiteral("kPreferencesFolderGroupSets"));
    auto edit = editor();
    edit->chooseSets({0});
    CBDragTable* levels = edit->selectedTable();
    // The drag type names the collection and the table: no drops across tables.
    EXPECT_EQ(edit->pasteboardTypeForTableView(levels), QStringLiteral("-drag&move-2"));
    EXPECT_NE(edit->pasteboardTypeForTableView(edit->availableTable()), edit->pasteboardTypeForTableView(levels));

    // The cases run in sequence, each starting from the order the previous one left. The drop row
    // is counted with the dragged level still in its place: in the third case, Genre at 0 dropped
    // at row 2 of Genre, Artist, Label goes before Label and ends at index 1, because taking it
    // out moves Label up. Dropping a level on its own row changes nothing.
    struct Case
    {
        int from;
        int row;
        QStringList order;
    };
    const Case cases[] = {
        {2, 0, {"Label", "Genre", "Artist"}},
        {0, 3, {"Genre", "Artist", "Label"}}, // past the end
        {0, 2, {"Artist", "Genre", "Label"}}, // from above: lands before the row's level
        {1, 1, {"Artist", "Genre", "Label"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // The caller owns the returned mime data, hence the unique_ptr; acceptDrop() only borrows
        // it.
        std::unique_ptr<QMimeData> data(edit->writeRowsWithIndexes(levels, {c.from}));
        EXPECT_TRUE(edit->acceptDrop(levels, data.get(), c.row));
        EXPECT_EQ(levelNames(edit->chosenSet()), c.order);
        EXPECT_EQ(levels->count(), 3);
        EXPECT_EQ(levels->item(0)->text(), edit->chosenSet()->selectedFolders().first()->displayName());
    }
    // A drop on the groupings offered changes no set.
    std::unique_ptr<QMimeData> offered(edit->writeRowsWithIndexes(edit->availableTable(), {0}));
    // A true result does not mean that a set has changed; the order has to be checked separately.
    EXPECT_TRUE(edit->acceptDrop(edit->availableTable(), offered.get(), 2));
    EXPECT_EQ(levelNames(edit->chosenSet()), (QStringList{"Artist", "Genre", "Label"}));

    // The same through the list: the drag comes in, then drops onto the first row, above it.
    levels->resize(200, 200);
    std::unique_ptr<QMimeData> dragged(edit->writeRowsWithIndexes(levels, {2}));
    const QPointF onFirstRow(levels->visualItemRect(levels->item(0)).center());
    QDragEnterEvent enter(onFirstRow.toPoint(), Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    // Item views receive drag events on their viewport, so both events go there and not to the
    // list itself. The enter event comes first, as in a real drag.
    QApplication::sendEvent(levels->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(onFirstRow, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(levels->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(levelNames(edit->chosenSet()), (QStringList{"Label", "Artist", "Genre"}));
}

} // namespace
