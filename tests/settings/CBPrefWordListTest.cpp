/*
 * Checks the two editable word lists of the preferences, one for title sorting and one for
 * capitalisation exceptions, along with the other embedded views that share their owner object.
 * Both lists run through the same steps, each with its own defaults key: text from an input is
 * normalised, stored under the key and shown in a table. The tests drive them by direct calls,
 * signals and drag data, and then read back the defaults and the table's model. Changes also have
 * to travel the other way, from the defaults to the widgets.
 */
#include "CBPreferencesFixture.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBDragTable.h"
#include "settings/CBPrefEmbeddedViews.h"
#include "settings/CBPrefWordList.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <memory>

namespace {

// The embedded views of the preferences windows on an open collection, with fresh defaults.
class CBPrefWordListTest : public CBPreferencesFixture
{
public:
    void SetUp() override
    {
        CBPreferencesFixture::SetUp();
        views = std::make_unique<CBPrefEmbeddedViews>();
        // The views get a plain pointer to the fixture's document, whose file URL is later part of
        // the tables' drag types.
        views->setDocument(document.get());
    }

    void TearDown() override
    {
        // The views were handed a raw document pointer, so they are destroyed before the base
        // fixture's teardown.
        views.reset();
        CBPreferencesFixture::TearDown();
    }

    static QStringList stored(const QString& key)
    {
        QStringList words;
        for (const QVariant& value : defaults().arrayForKey(key))
            words.append(value.toString());
        return words;
    }

    static QStringList shown(const CBPrefWordList* list)
    {
        QStringList words;
        const QAbstractItemModel* model = list->table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            words.append(model->index(row, 0).data().toString());
        return words;
    }

    std::unique_ptr<CBPrefEmbeddedViews> views;
};

TEST_F(CBPrefWordListTest, AddingTrimsAndLowerCasesAndRefusesAListedWordKeepingItsText)
{
    // The stored values are QVariants because a key can hold either a list of words or one string,
    // and the check has to tell the two apart.
    struct Case
    {
        const char* name;
        QVariant before;   // the stored value
        QString input;
        bool added;
        QVariant after;    // the stored value afterwards
        QString inputAfter;
    };
    const QVariantList none;
    const QVariantList the{QStringLiteral("the")};
    // The input is cleared when a word is added or when nothing is left after trimming, and kept
    // when the word is already listed. For example, " The " is trimmed and lower-cased to "the",
    // stored, and the field emptied; "THE" against a stored "the" is refused and stays in the
    // field as typed.
    const Case cases[] = {
        {"spaces around", none, QStringLiteral(" The "), true, the, QString()},
        {"same word in capitals", the, QStringLiteral("THE"), false, the, QStringLiteral("THE")},
        {"white space only", the, QStringLiteral("  \n "), false, the, QString()},
        {"line end", the, QStringLiteral("Les\n"), true, QVariantList{QStringLiteral("the"), QStringLiteral("les")}, QString()},
        // The older stored text of words: a listed word is refused and the text is left as it was.
        {"older text form", QStringLiteral("The, A"), QStringLiteral("a"), false, QStringLiteral("The, A"), QStringLiteral("a")},
    };
    // Both lists behave alike, each on its own key.
    struct List
    {
        QString key;
        QLineEdit* input;
        std::function<bool()> add;
    };
    const List lists[] = {
        {kPreferencesTitleSort, views->sortTitleInput(), [this] { return views->addSortTitle(); }},
        {kPreferencesCapitalizationExceptions, views->capitalizationExceptionInput(),
         [this] { return views->addCapitalizationException(); }},
    };
    for (const List& list : lists) {
        for (const Case& c : cases) {
            SCOPED_TRACE(list.key.toStdString() + ": " + c.name);
            // Each case writes its own starting value, so none depends on what the case before it
            // left under the key.
            defaults().setObject(c.before, list.key);
            list.input->setText(c.input);
            EXPECT_EQ(list.add(), c.added);
            // Compares the raw stored value and not the words read from it, so a refused word must
            // also leave the string "The, A" a string.
            EXPECT_EQ(defaults().objectForKey(list.key), c.after);
            EXPECT_EQ(list.input->text(), c.inputAfter);
        }
    }
    // The other list was never touched by the first one's adds.
    defaults().setObject(QVariantList{}, kPreferencesCapitalizationExceptions);
    // The title key still holds the string "The, A" from the last case, so this add starts from
    // the older form and not from a list.
    views->sortTitleInput()->setText(QStringLiteral("Die"));
    EXPECT_TRUE(views->addSortTitle());
    EXPECT_EQ(stored(kPreferencesCapitalizationExceptions), QStringList());
    EXPECT_EQ(shown(views->sortTitleList()), stored(kPreferencesTitleSort));
}

TEST_F(CBPrefWordListTest, TheAddButtonAndReturnAddTheWord)
{
    defaults().setObject(QVariantList{}, kPreferencesTitleSort);
    views->sortTitleInput()->setText(QStringLiteral(" Der "));
    views->sortTitleList()->addButton()->click();
    EXPECT_EQ(stored(kPreferencesTitleSort), QStringList({QStringLiteral("der")}));
    views->sortTitleInput()->setText(QStringLiteral("Das"));
    // The signal is emitted by hand, so the field needs neither focus nor a visible window.
    Q_EMIT views->sortTitleInput()->returnPressed();
    EXPECT_EQ(stored(kPreferencesTitleSort), QStringList({QStringLiteral("der"), QStringLiteral("das")}));
}

// Of the dragged rows only the last one in the list moves, and the drop row counts positions
// before anything is taken out. Dragging rows 0 and 1 of a to e onto 5 moves "b" alone to the end:
// a, c, d, e, b. Dragging row 2 onto 4 puts "c" between "d" and "e". A row dropped on its own
// upper or lower edge, as with 3 onto 3 or 4, stays in place.
TEST_F(CBPrefWordListTest, ADragOfSeveralRowsMovesOnlyTheLast)
{
    const QStringList words{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e")};
    struct Case
    {
        QList<int> dragged;
        int dropRow;
        QStringList after;
    };
    const Case cases[] = {
        {{1, 3}, 0, {"d", "a", "b", "c", "e"}},
        {{0, 1}, 5, {"a", "c", "d", "e", "b"}},
        {{0, 4}, 2, {"a", "b", "e", "c", "d"}},
        {{2}, 4, {"a", "b", "d", "c", "e"}},
        {{3}, 3, {"a", "b", "c", "d", "e"}},
        {{3}, 4, {"a", "b", "c", "d", "e"}},
    };
    CBPrefWordList* list = views->sortTitleList();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.dragged) + " to " + std::to_string(c.dropRow));
        list->setWords(words);
        // The caller owns the returned mime data, and the drop only borrows it.
        std::unique_ptr<QMimeData> data(list->writeRowsWithIndexes(c.dragged));
        // The drop is reported as accepted even in the cases where the order stays the same.
        EXPECT_TRUE(list->acceptDrop(data.get(), c.dropRow));
        EXPECT_EQ(stored(kPreferencesTitleSort), c.after);
        EXPECT_EQ(shown(list), c.after);
    }
}

TEST_F(CBPrefWordListTest, TheTablesDragTypeNamesTheCollectionAndTheTableAndRefusesTheOtherTable)
{
    CBPrefWordList* articles = views->sortTitleList();
    CBPrefWordList* exceptions = views->capitalizationList();
    const QString file = document->fileURL().toString();
    // The type joins the collection's file URL with a number for each table, so data from the
    // other table does not match even within one collection.
    EXPECT_EQ(articles->pasteboardType(), file + QStringLiteral("-drag&move-1"));
    EXPECT_EQ(exceptions->pasteboardType(), file + QStringLiteral("-drag&move-2"));

    articles->setWords({QStringLiteral("the"), QStringLiteral("a")});
    exceptions->setWords({QStringLiteral("of"), QStringLiteral("and")});
    std::unique_ptr<QMimeData> fromExceptions(exceptions->writeRowsWithIndexes({1}));
    EXPECT_FALSE(articles->acceptDrop(fromExceptions.get(), 0));
    // The refused drop leaves the target's stored words in their old order. It also shows that
    // setWords() writes to the defaults, since nothing else stored these two words.
    EXPECT_EQ(stored(kPreferencesTitleSort), QStringList({QStringLiteral("the"), QStringLiteral("a")}));

    // A real drag reaches the list through the table's model: a drop onto row 0 lands above it.
    QAbstractItemModel* model = articles->table()->model();
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(1, 0)}));
    ASSERT_TRUE(data);
    // Row and column -1 with a valid parent index is how Qt reports a drop directly on an item,
    // here the item in row 0.
    EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, model->index(0, 0)));
    EXPECT_FALSE(model->canDropMimeData(fromExceptions.get(), Qt::MoveAction, -1, -1, model->index(0, 0)));
    EXPECT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, model->index(0, 0)));
    EXPECT_EQ(stored(kPreferencesTitleSort), QStringList({QStringLiteral("a"), QStringLiteral("the")}));
    // The view removes nothing itself after a move: the model refuses to remove rows.
    EXPECT_FALSE(model->removeRows(0, 1));
    EXPECT_EQ(model->rowCount(), 2);
}

TEST_F(CBPrefWordListTest, TheTableFollowsAChangeMadeElsewhere)
{
    CBPrefWordList* list = views->capitalizationList();
    defaults().setObject(QVariantList{QStringLiteral("of"), QStringLiteral("the")}, kPreferencesCapitalizationExceptions);
    // Delivers posted events, so that a refresh queued by the change runs before the rows are
    // read. The test makes no call on the list itself.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown(list), QStringList({QStringLiteral("of"), QStringLiteral("the")}));
    defaults().removeObjectForKey(kPreferencesCapitalizationExceptions);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown(list), QStringList());
}

TEST_F(CBPrefWordListTest, TheCapitalisationViewWritesItsDefaultsAndThePhoneButtonOpensItsWindow)
{
    EXPECT_EQ(views->viewNamed(QStringLiteral("capitalizationView")), views->capitalizationView());
    EXPECT_EQ(views->viewNamed(QStringLiteral("sortTitleView")), views->sortTitleView());
    EXPECT_EQ(views->viewNamed(QStringLiteral("pelloView")), views->pelloView());
    EXPECT_EQ(views->viewNamed(QStringLiteral("updateView")), views->updateView());
    // A name that these views do not serve gives null.
    EXPECT_EQ(views->viewNamed(QStringLiteral("formatsView")), nullptr);
    for (const char* name : {"autoCapAutoLabel", "autoCapTypeLabel", "capitalizationExceptionInput", "capitalizationTable"})
        EXPECT_TRUE(views->capitalizationView()->findChild<QWidget*>(QLatin1String(name))) << name;
    for (const char* name : {"sortTitleInput", "sortTitleTable"})
        EXPECT_TRUE(views->sortTitleView()->findChild<QWidget*>(QLatin1String(name))) << name;

    // Both defaults start as false, so a click that turned on the wrong one, or both, would show.
    defaults().setObject(false, kPreferencesAutoCapAdding);
    defaults().setObject(false, kPreferencesAutoCapTyping);
    views->autoCapAutoLabel()->click();
    EXPECT_TRUE(defaults().boolForKey(kPreferencesAutoCapAdding));
    EXPECT_FALSE(defaults().boolForKey(kPreferencesAutoCapTyping));
    views->autoCapTypeLabel()->click();
    EXPECT_TRUE(defaults().boolForKey(kPreferencesAutoCapTyping));
    defaults().setObject(false, kPreferencesAutoCapAdding);
    // The check box follows the stored value at once: neither reload() nor event processing comes
    // between the write and this check.
    EXPECT_FALSE(views->autoCapAutoLabel()->isChecked());

    // The pop-up offers the methods 1 to 6 by tag.
    QComboBox* method = views->capitalizationMethodPopUp();
    ASSERT_EQ(method->count(), 6);
    // Setting the index in code does not make a combo box emit activated(), which Qt keeps for the
    // user's choice, so the signal is sent by hand. Index 5 carries tag 6, and the tag is what
    // gets stored.
    method->setCurrentIndex(5);
    Q_EMIT method->activated(5);
    EXPECT_EQ(defaults().integerForKey(kPreferencesCapitalizationMethod), 6);
    defaults().setObject(3, kPreferencesCapitalizationMethod);
    views->reload();
    // Compares the tag and not the index: the stored 3 selects the entry at index 2.
    EXPECT_EQ(method->currentData().toInt(), 3);

    // The phone-scanner button opens that window modally.
    EXPECT_TRUE(views->pelloSettingsButton()->isEnabled());
    QString shownTitle;
    // The answer has to be registered before the window is opened, because it is the modal run
    // that calls it. It notes the title and returns 0 as the result.
    runner().answerWindow([&shownTitle](QWidget* shown) {
        shownTitle = shown->windowTitle();
        return 0;
    });
    views->openTAVPelloSettings();
    EXPECT_EQ(shownTitle, QStringLiteral("TAV Pello"));
}

} // namespace
