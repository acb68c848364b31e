// The user-fields tab: its grid at two widths, and the values it moves to and from albums (the
// album sheet opened as a person opens it) and track wrappers (the panel's tab, with a panel that
// only answers which rows it edits). The collection's four user fields get an integer, a decimal
// and a check box beside them, made here.

#include "CBEditFlowFixture.h"

#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBUserDefinedTabViewItem.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "mainwindow/CBClearableControls.h"
#include "model/CBTrack.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableView>

namespace {

// The sub-item panel as the tab sees it: the rows it edits.
class CBRowsPanel : public CBObject
{
    CB_OBJECT(CBRowsPanel)
public:
    QList<CBObject*> currentWrappers() const { return rows; }
    // Plain pointers the panel does not own. The tests put in addresses of local or sheet
    // wrappers, which have to outlive the tab's use of the panel.
    QList<CBObject*> rows;
};

CB_REGISTER_CLASS(CBRowsPanel, CBObject)
{
    // Registers the getter under its name, so the tab can ask for the rows by key without knowing
    // this class.
    cls.addKey(QStringLiteral("currentWrappers"), &CBRowsPanel::currentWrappers);
}

} // namespace

// Tests come in two shapes. Album tests open the real sheet with editSheet and read back with
// stored and names after the commit. Wrapper tests open the sheet too, but drive a separate tab
// made by panelTab, whose controls are looked up with in rather than control.
class CBUserDefinedTabTest : public CBEditFlowFixture
{
protected:
    void SetUp() override
    {
        CBEditFlowFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would index albums that may not have been made.
        if (HasFatalFailure())
            return;
        fields = albums[0].fields;
        CBDocumentState* state = CBDocumentState::of(context());
        // Adds one field with a fresh meta key. The index sets its place after the collection's
        // four fields, which is why the grid test finds Count and Weight in row 3 and Signed alone
        // in row 4.
        const auto add = [&](const char* name, int type, int index) {
            return state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context()), QLatin1String(name), type,
                                              QStringLiteral("1;8"), index, context());
        };
        count = add("Count", CBUserDefinedField::TypeInteger, 5);
        weight = add("Weight", CBUserDefinedField::TypeDecimal, 6);
        signedCopy = add("Signed", CBUserDefinedField::TypeCheckbox, 7);
        // Three decimals on purpose: the box shows 3.45, so a save that wrote the shown text back
        // over an untouched value would change 3.456 and be noticed.
        albums[0].album->addUserDefinedValueFromString(QStringLiteral("3.456"), weight);
        // Dates are stored day-month-year. This one differs from the first album's 5-3-2001 in
        // month and year, so a multiple edit that copied one album's month to the other would
        // show.
        albums[1].album->addUserDefinedValueFromString(QStringLiteral("5-6-1980"), fields.bought);
        albums[0].dawn->addUserDefinedValueFromString(QStringLiteral("3.456"), weight);
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        // Read last, so the time lies after the writes made by this setup.
        before = now();
    }

    CBEditItemWithOutlets* sheet() const { return dynamic_cast<CBEditItemWithOutlets*>(document->editController()); }

    // Hands the work the sheet as its concrete type, since editWith passes only the base class.
    // The callable is captured by value, so it does not depend on this function's argument staying
    // alive. The work has to close the sheet itself, with commitWindow or cancelWindow.
    void editSheet(const QList<CBCollectible*>& selected, std::function<void(CBEditItemWithOutlets*)> work)
    {
        editWith(QStringLiteral("CBEditItemWithOutlets"), selected,
                 [work](CBEditItemWithOutletsBase* screen) { work(dynamic_cast<CBEditItemWithOutlets*>(screen)); });
    }

    // Null when the sheet's tab is of another class, so a caller that needs it has to check.
    static CBUserDefinedTabViewItem* tabOf(CBEditItemWithOutlets* screen)
    {
        return dynamic_cast<CBUserDefinedTabViewItem*>(screen->udfTab());
    }

    // Searches the whole sheet window for a child that matches both the type and the object name.
    // Names are a field's meta key plus an optional suffix such as "Month", "Stepper" or
    // "ListButton". A missing control is reported by name, but the expectation does not stop the
    // test and null is returned.
    template<class T = QWidget>
    static T* control(CBEditItemWithOutlets* screen, const QString& name)
    {
        T* found = screen->window()->template findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    static QString stored(CBItem* item, CBUserDefinedField* field)
    {
        const CBUserDefinedValue* value = item->getUserDefinedValueForField(field);
        if (!value || value->strValue().isEmpty())
            return QStringLiteral("<none>");
        // A pick list by its value's name.
        return field->FieldType() == CBUserDefinedField::TypePickList ? value->stringValue() : value->strValue();
    }

    static QString names(CBItem* item, CBUserDefinedField* field)
    {
        const CBUserDefinedValue* value = item->getUserDefinedValueForField(field);
        return value ? value->getUserDefinedLookupItemsDisplayNames() : QStringLiteral("<none>");
    }

    // Takes the order out of a comparison: "Warm;Bright" and "Bright;Warm" both become
    // "Bright;Warm".
    static QString sortedNames(const QString& names)
    {
        QStringList list = names.split(QLatin1Char(';'));
        list.sort();
        return list.join(QLatin1Char(';'));
    }

    // The sheet's wrapper of a track lying on a disc.
    static CBTrackWrapper* rowOf(CBEditItemWithOutlets* screen, CBTrack* track)
    {
        // Matches by the track's address, so the track must be the same object the sheet was
        // opened on. The returned row still belongs to its disc.
        for (CBDiscWrapper* disc : screen->discsArray)
            for (CBTrackWrapper* row : disc->TrackWrappers())
                if (row->MusicCollectible() == track)
                    return row;
        return nullptr;
    }

    // One text per row, from the check state in column 0 and the name in column 1. Qt counts
    // unchecked as 0, partially checked as 1 and checked as 2, so a ticked Calm reads "2 Calm".
    static QStringList checkRows(QTableView* table)
    {
        QStringList rows;
        QAbstractItemModel* model = table->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(QStringLiteral("%1 %2")
                            .arg(model->index(row, 0).data(Qt::CheckStateRole).toInt())
                            .arg(model->index(row, 1).data().toString()));
        return rows;
    }

    // The tab of the sub-item panel over the rows, in a scroll area of its own.
    std::unique_ptr<CBMusicUserDefinedTabViewItem> panelTab(CBEditItemWithOutlets* screen, CBRowsPanel& panel,
                                                            QScrollArea& area)
    {
        area.resize(860, 500);
        // Made without a parent because setWidget hands it to the scroll area, which deletes it.
        auto* view = new QWidget;
        view->resize(840, 480);
        area.setWidget(view);
        // The tab is given the addresses of the panel and the area. Callers declare both before
        // the tab they receive, so the tab is destroyed first.
        auto tab = std::make_unique<CBMusicUserDefinedTabViewItem>();
        for (const char* selector : {"setEditScreen:", "setRootDocument:"})
            tab->performSelector(QLatin1String(selector),
                                 {CBVariant(QLatin1String(selector) == QLatin1String("setEditScreen:")
                                                ? static_cast<CBObject*>(screen)
                                                : document.get())});
        tab->performSelector(QStringLiteral("setSubEditScreen:"), {CBVariant(&panel)});
        tab->performSelector(QStringLiteral("setTableViewType:"), {8});
        tab->performSelector(QStringLiteral("setUdfScrollView:"), {QVariant::fromValue<QObject*>(&area)});
        // Comes after all the setters, as it fills the area from what they supplied; from here on
        // the field controls can be found with in.
        tab->performSelector(QStringLiteral("showUserDefinedFields"));
        return tab;
    }

    // Searches only the panel tab's own area. The open sheet has album controls named after the
    // same meta keys, so a search through its window could return those instead. Null when nothing
    // has that name.
    static QWidget* in(QScrollArea& area, const QString& name) { return area.widget()->findChild<QWidget*>(name); }

    // Taken from the first album but used for the second album and the tracks too, since the
    // fields belong to the collection and not to one album.
    CBFullAlbum::Fields fields;
    CBUserDefinedField* count = nullptr;
    CBUserDefinedField* weight = nullptr;
    CBUserDefinedField* signedCopy = nullptr;
};

// ---- Geometry ----

TEST_F(CBUserDefinedTabTest, GridAtTwoWidths)
{
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        CBUserDefinedTabViewItem* tab = tabOf(screen);
        ASSERT_TRUE(tab);
        EXPECT_EQ(screen->tabView()->tabText(screen->tabView()->indexOf(control(screen, QStringLiteral("tabUserDefined")))),
                  QStringLiteral("User Defined"));
        // The collection's four fields and the three added in SetUp.
        ASSERT_EQ(tab->userDefinedFields().size(), 7);
        const QString note = fields.note->MetaKey(), shelf = fields.shelf->MetaKey(), mood = fields.mood->MetaKey(),
                      bought = fields.bought->MetaKey();
        const auto geometry = [&](const QString& name) { return control(screen, name)->geometry(); };

        const struct
        {
            int width;
            // For 900 this is 880 / 2 - 10 = 430, for 620 it is 600 / 2 - 10 = 290. The left
            // column starts at x 20 and the right one at 20 + column; in both, the control begins
            // 102 further on, after a label 100 wide.
            int column; // floor((width - 20) / 2 - 10)
        } widths[] = {{900, 430}, {620, 290}};
        for (const auto& at : widths) {
            SCOPED_TRACE(at.width);
            const int c = at.column;
            // Lays the grid out anew for this width, so it has to run before any geometry is read.
            tab->updatePosition(QRect(0, 0, at.width, 600));
            // Row 1 at 5: text and pick list, bottoms 30.
            EXPECT_EQ(geometry(note), QRect(122, 9, c - 150, 21));
            EXPECT_EQ(geometry(note + QStringLiteral("Label")), QRect(20, 9, 100, 16));
            // At width 900 the pick list starts at 20 + 430 + 102 = 552 and is 254 wide, which
            // puts its list button 3 further on, at 809.
            EXPECT_EQ(geometry(shelf), QRect(20 + c + 102, 5, c - 176, 25));
            EXPECT_EQ(geometry(shelf + QStringLiteral("ListButton")).topLeft(), QPoint(20 + c + 102 + c - 176 + 3, 7));
            // Row 2 at 40: the check list (bottom 195 with its new-value field) beside the date.
            EXPECT_EQ(geometry(mood), QRect(122, 40, c - 150, 130));
            // The list ends at 40 + 130 = 170 and this field follows 3 below it. It is 60 narrower
            // than the list to leave room for the two buttons, which touch each other: 3 + 23 =
            // 26.
            EXPECT_EQ(geometry(mood + QStringLiteral("NewValue")), QRect(122, 173, c - 210, 22));
            EXPECT_EQ(geometry(mood + QStringLiteral("AddButton")), QRect(122 + c - 210 + 3, 173, 23, 21));
            EXPECT_EQ(geometry(mood + QStringLiteral("ListButton")), QRect(122 + c - 210 + 26, 173, 23, 21));
            EXPECT_EQ(geometry(bought), QRect(20 + c + 102, 41, 62, 24));
            // Offsets run on from the year box: 62 wide plus a gap of 6 gives 68 for the month,
            // and 68 + 45 + 6 gives 119 for the day.
            EXPECT_EQ(geometry(bought + QStringLiteral("Month")), QRect(20 + c + 102 + 68, 41, 45, 24));
            EXPECT_EQ(geometry(bought + QStringLiteral("Day")), QRect(20 + c + 102 + 119, 41, 45, 24));
            // Row 3 starts 10 below the check list, not below the date.
            EXPECT_EQ(geometry(count->MetaKey()), QRect(122, 208, 50, 22));
            // The stepper stands 3 right of its field: 122 + 50 + 3 = 175. Row 3 itself starts at
            // 195 + 10 = 205, with its controls 3 lower.
            EXPECT_EQ(geometry(count->MetaKey() + QStringLiteral("Stepper")), QRect(175, 208, 19, 22));
            EXPECT_EQ(geometry(weight->MetaKey()), QRect(20 + c + 102, 208, 50, 22));
            // Row 4 at 240: the check box, alone.
            EXPECT_EQ(geometry(signedCopy->MetaKey()), QRect(122, 243, c - 150, 22));
            // Row 4 starts at 240 and takes 35. Only a lower bound is checked, as the view may be
            // taller than its rows.
            EXPECT_GE(tab->documentView()->height(), 275);
        }

        // Keyboard focus runs inside a group: field to stepper, year to month to day.
        const auto next = [&](const QString& name) {
            QWidget* from = control(screen, name);
            QWidget* to = from->nextInFocusChain();
            // An editable combo box has a line edit inside it that is also in Qt's focus chain.
            // Skipping descendants gives the next control of the group instead of a part of the
            // same one.
            while (to && from->isAncestorOf(to))
                to = to->nextInFocusChain();
            return to ? to->objectName() : QString();
        };
        EXPECT_EQ(next(count->MetaKey()), count->MetaKey() + QStringLiteral("Stepper"));
        EXPECT_EQ(next(bought), bought + QStringLiteral("Month"));
        EXPECT_EQ(next(bought + QStringLiteral("Month")), bought + QStringLiteral("Day"));

        // One column needs more height; going back to two keeps it.
        tab->setNumColumns(1);
        tab->updatePosition(QRect(0, 0, 620, 600));
        const int tall = tab->documentView()->height();
        // Seven rows under each other: the top margin of 5, then note 30, shelf 35, the check list
        // 165 (155 and the gap of 10), and 35 for each of the other four, 375 in all.
        EXPECT_GE(tall, 5 + 30 + 35 + 165 + 35 + 35 + 35 + 35);
        // The width stays at 620, so the column count is the only thing that changes between the
        // two heights.
        tab->setNumColumns(2);
        tab->updatePosition(QRect(0, 0, 620, 600));
        EXPECT_EQ(tab->documentView()->height(), tall);
        screen->cancelWindow();
    });
}

// ---- Albums ----

TEST_F(CBUserDefinedTabTest, AlbumValuesSingleEdit)
{
    CBAlbum* album = albums[0].album;
    editSheet({album}, [&](CBEditItemWithOutlets* screen) {
        EXPECT_EQ(control<QLineEdit>(screen, fields.note->MetaKey())->text(), QStringLiteral("first pressing"));
        EXPECT_EQ(control<QComboBox>(screen, fields.shelf->MetaKey())->currentText(), QStringLiteral("Left"));
        EXPECT_EQ(control<QComboBox>(screen, fields.bought->MetaKey())->currentText(), QStringLiteral("2001"));
        EXPECT_EQ(control<QComboBox>(screen, fields.bought->MetaKey() + QStringLiteral("Month"))->currentText(), QStringLiteral("3"));
        EXPECT_EQ(control<QComboBox>(screen, fields.bought->MetaKey() + QStringLiteral("Day"))->currentText(), QStringLiteral("5"));
        EXPECT_EQ(control<QLineEdit>(screen, weight->MetaKey())->text(), QStringLiteral("3.45"));
        // Compares the complete list, so an extra row or another order fails as well as a missing
        // tick.
        EXPECT_EQ(checkRows(control<QTableView>(screen, fields.mood->MetaKey() + QStringLiteral("Table"))),
                  QStringList({QStringLiteral("2 Calm"), QStringLiteral("2 Warm")}));
        screen->commitWindow();
    });
    // Untouched: the rounded-down decimal and the date stay as stored.
    EXPECT_EQ(stored(album, weight), QStringLiteral("3.456"));
    EXPECT_EQ(stored(album, fields.bought), QStringLiteral("5-3-2001"));
    EXPECT_EQ(names(album, fields.mood), QStringLiteral("Calm;Warm"));

    // All rows are typed into one sheet and checked after one commit. The three date rows
    // therefore share one result: the empty month and the day "0" both become 0, giving 0-0-2014.
    // The comma in "1,234.5" is a thousands separator and is dropped.
    const struct
    {
        CBUserDefinedField* field;
        const char* suffix;
        const char* typed;
        const char* stored; // "<none>": no value left
    } cases[] = {
        {fields.note, "", "", "<none>"},
        {fields.shelf, "", "Right", "Right"},
        {count, "", "42", "42"},
        {weight, "", "1,234.5", "1234.5"},
        {fields.bought, "", "2014", "0-0-2014"},
        {fields.bought, "Month", "", "0-0-2014"},
        {fields.bought, "Day", "0", "0-0-2014"},
    };
    editSheet({album}, [&](CBEditItemWithOutlets* screen) {
        // Setting text through the common control interface lets one loop serve text fields and
        // combo boxes alike. The check box is not in the table because it is set by state, below.
        for (const auto& typed : cases)
            if (auto* edit = dynamic_cast<CBEditControl*>(control(screen, typed.field->MetaKey() + QLatin1String(typed.suffix))))
                edit->setStringValue(QLatin1String(typed.typed));
        control<QCheckBox>(screen, signedCopy->MetaKey())->setCheckState(Qt::Checked);
        screen->commitWindow();
    });
    for (const auto& typed : cases) {
        SCOPED_TRACE(typed.field->FieldName().toStdString() + typed.suffix);
        EXPECT_EQ(stored(album, typed.field), QLatin1String(typed.stored));
    }
    EXPECT_EQ(stored(album, signedCopy), QStringLiteral("1"));
}

TEST_F(CBUserDefinedTabTest, AlbumValuesMultipleEdit)
{
    CBAlbum* first = albums[0].album;
    CBAlbum* second = albums[1].album;
    editSheet({first, second}, [&](CBEditItemWithOutlets* screen) {
        auto* box = control<QCheckBox>(screen, signedCopy->MetaKey());
        EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
        // Empty here means "leave alone": both albums hold "first pressing" after the commit.
        EXPECT_EQ(control<QLineEdit>(screen, fields.note->MetaKey())->text(), QString());
        // Since an empty box leaves values as they are, removing a value from all the albums needs
        // this explicit mark.
        control<CBClearableTextValueField>(screen, weight->MetaKey())->setClearAll(true);
        control<QComboBox>(screen, fields.bought->MetaKey())->setEditText(QStringLiteral("2010"));
        control<QLineEdit>(screen, count->MetaKey())->setText(QStringLiteral("7"));
        // Warm added to both, Calm taken from both.
        QAbstractItemModel* rows = control<QTableView>(screen, fields.mood->MetaKey() + QStringLiteral("Table"))->model();
        // Each row is set to checked first, and all but Warm then go on to unchecked. Calm thus
        // passes from mixed through on to off, and both an added and a removed value are covered
        // by one commit.
        for (int row = 0; row < rows->rowCount(); ++row) {
            const bool warm = rows->index(row, 1).data().toString() == QLatin1String("Warm");
            EXPECT_EQ(rows->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
            rows->setData(rows->index(row, 0), Qt::Checked, Qt::CheckStateRole); // -1 → 1
            if (!warm)
                rows->setData(rows->index(row, 0), Qt::Unchecked, Qt::CheckStateRole); // 1 → 0
        }
        screen->commitWindow();
    });
    // For the date only the year was typed, so 5-3-2001 becomes 5-3-2010 and 5-6-1980 becomes
    // 5-6-2010.
    const struct
    {
        CBItem* album;
        CBUserDefinedField* field;
        const char* stored;
    } cases[] = {
        {first, fields.note, "first pressing"}, {second, fields.note, "first pressing"},
        {first, count, "7"},                    {second, count, "7"},
        {first, weight, "<none>"},              {second, weight, "<none>"},
        {first, signedCopy, "<none>"},          {second, signedCopy, "<none>"},
        // The year typed, each album's own day and month.
        {first, fields.bought, "5-3-2010"},     {second, fields.bought, "5-6-2010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field->FieldName().toStdString());
        EXPECT_EQ(stored(c.album, c.field), QLatin1String(c.stored));
    }
    // A check list is kept twice, as the value's names and as related lookup items, and the two
    // have to agree. The related items are filtered by meta key so that items of another field do
    // not count. Comparing whole lists catches a leftover Calm as well as a doubled Warm.
    for (CBAlbum* album : {first, second}) {
        EXPECT_EQ(names(album, fields.mood), QStringLiteral("Warm"));
        const QList<CBManagedObject*> related = album->objectsForKey(QStringLiteral("UserDefinedLookupItem"));
        QStringList relatedNames;
        for (CBManagedObject* item : related)
            if (item->valueForKey(QStringLiteral("FieldMetaKey")).toString() == fields.mood->MetaKey())
                relatedNames.append(item->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString());
        EXPECT_EQ(relatedNames, QStringList{QStringLiteral("Warm")});
    }
}

// ---- Wrappers ----

TEST_F(CBUserDefinedTabTest, WrapperValuesSingleAndMultiple)
{
    CBTrack* dawn = albums[0].dawn;
    CBTrack* intro = albums[0].intro;
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        // Made here instead of taken from the sheet, so what the tab saves stays in these two
        // objects and the cancelled sheet has no part in the result.
        CBTrackWrapper dawnRow, introRow;
        dawnRow.setFromMusicCollectible(dawn);
        introRow.setFromMusicCollectible(intro);
        CBRowsPanel panel;
        QScrollArea area;
        std::unique_ptr<CBMusicUserDefinedTabViewItem> tab = panelTab(screen, panel, area);
        const QString bought = fields.bought->MetaKey();

        // Single edit: shown, untouched, saved: nothing changes, 3.456 included.
        panel.rows = {&dawnRow};
        // A current wrapper makes this a single edit. The calls then follow the order of an edit:
        // begin, load, save, end.
        tab->performSelector(QStringLiteral("setCurrentWrapper:"), {CBVariant(&dawnRow)});
        tab->performSelector(QStringLiteral("prepareItemForBeginEdit"));
        tab->performSelector(QStringLiteral("loadUserDefinedFieldsFromWrapper"));
        EXPECT_EQ(dynamic_cast<QLineEdit*>(in(area, weight->MetaKey()))->text(), QStringLiteral("3.45"));
        EXPECT_EQ(dynamic_cast<QComboBox*>(in(area, bought))->currentText(), QStringLiteral("1999"));
        // Taken between load and save, so the comparison below shows exactly what saving an
        // untouched tab changes.
        const QMap<QString, QString> loaded = dawnRow.userDefinedValues();
        tab->performSelector(QStringLiteral("saveUserDefinedFieldsToWrapper"));
        tab->performSelector(QStringLiteral("prepareItemForEndEdit"));
        QMap<QString, QString> expected = loaded;
        // The untouched check box is written as "0".
        expected.insert(signedCopy->MetaKey(), QStringLiteral("0"));
        EXPECT_EQ(dawnRow.userDefinedValues(), expected);

        // Multiple edit, table of what the date boxes hold: untouched, cleared, year typed.
        panel.rows = {&dawnRow, &introRow};
        // The steps build on each other, as the wrappers are not reloaded. Typing 2020 keeps
        // Dawn's 1-1 from the step before, while Intro, which has no date, gets 0-0-2020. Clearing
        // has to come last because it removes both dates.
        const struct
        {
            const char* name;
            bool clear;
            const char* year;
            const char* dawnDate; // "<none>": no value
            const char* introDate;
        } dates[] = {
            {"untouched", false, "", "1-1-1999", "<none>"},
            {"year typed", false, "2020", "1-1-2020", "0-0-2020"},
            {"all cleared", true, "", "<none>", "<none>"},
        };
        for (const auto& step : dates) {
            SCOPED_TRACE(step.name);
            tab->performSelector(QStringLiteral("prepareItemForBeginEdit"));
            tab->performSelector(QStringLiteral("loadUserDefinedFieldsFromWrapper"));
            auto* year = dynamic_cast<CBClearableComboBox*>(in(area, bought));
            year->setEditText(QLatin1String(step.year));
            // The date is spread over three boxes, and each carries its own clear mark.
            if (step.clear)
                for (const char* suffix : {"", "Month", "Day"})
                    dynamic_cast<CBClearableComboBox*>(in(area, bought + QLatin1String(suffix)))->setClearAll(true);
            tab->performSelector(QStringLiteral("saveUserDefinedFieldsToWrapper"));
            tab->performSelector(QStringLiteral("prepareItemForEndEdit"));
            // Asks for the key first: the getter gives an empty text for a field without a value,
            // which could not be told from a stored empty one.
            const auto date = [&](const CBTrackWrapper& row) {
                return row.userDefinedValues().contains(bought) ? row.getUserDefinedValueForMetaKey(bought)
                                                                : QStringLiteral("<none>");
            };
            EXPECT_EQ(date(dawnRow), QLatin1String(step.dawnDate));
            EXPECT_EQ(date(introRow), QLatin1String(step.introDate));
            // The weight box is not touched in these steps, so Dawn's unrounded value has to
            // survive every multiple save.
            EXPECT_EQ(dawnRow.getUserDefinedValueForMetaKey(weight->MetaKey()), QStringLiteral("3.456"));
        }
        screen->cancelWindow();
    });
}

// Two tracks edited together: the ticks reach both rows (not the row of an earlier single edit),
// and after OK the rows' texts and the stored relations agree.
TEST_F(CBUserDefinedTabTest, TwoTracksCheckListAgreeAfterOK)
{
    CBTrack* dawn = albums[0].dawn;
    CBTrack* intro = albums[0].intro;
    CBTrack* dusk = albums[0].dusk;
    const QString mood = fields.mood->MetaKey();
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* screen) {
        // The sheet's own rows: its OK pushes them.
        CBTrackWrapper* dawnRow = rowOf(screen, dawn);
        CBTrackWrapper* introRow = rowOf(screen, intro);
        // A wrapper of its own, outside the sheet's rows, that only serves as the stale current
        // row.
        CBTrackWrapper duskRow;
        duskRow.setFromMusicCollectible(dusk);
        ASSERT_TRUE(dawnRow && introRow);
        CBRowsPanel panel;
        QScrollArea area;
        std::unique_ptr<CBMusicUserDefinedTabViewItem> tab = panelTab(screen, panel, area);
        // An earlier single edit of Dusk left it as the current row.
        tab->performSelector(QStringLiteral("setCurrentWrapper:"), {CBVariant(&duskRow)});

        panel.rows = {dawnRow, introRow};
        tab->performSelector(QStringLiteral("prepareItemForBeginEdit"));
        tab->performSelector(QStringLiteral("loadUserDefinedFieldsFromWrapper"));
        QAbstractItemModel* rows = dynamic_cast<QTableView*>(in(area, mood + QStringLiteral("Table")))->model();
        // Calm and Warm, the values that exist before Bright is added below.
        ASSERT_EQ(rows->rowCount(), 2);
        for (int row = 0; row < rows->rowCount(); ++row) {
            rows->setData(rows->index(row, 0), Qt::Checked, Qt::CheckStateRole);
            if (rows->index(row, 1).data().toString() == QLatin1String("Calm"))
                rows->setData(rows->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
        }
        // A value added in the field is ticked for both.
        dynamic_cast<QLineEdit*>(in(area, mood + QStringLiteral("NewValue")))->setText(QStringLiteral("Bright"));
        // The click takes the typed text as a new value of the list, ticks it and empties the
        // field, which the next line checks.
        dynamic_cast<QAbstractButton*>(in(area, mood + QStringLiteral("AddButton")))->click();
        EXPECT_EQ(dynamic_cast<QLineEdit*>(in(area, mood + QStringLiteral("NewValue")))->text(), QString());
        tab->performSelector(QStringLiteral("saveUserDefinedFieldsToWrapper"));
        tab->performSelector(QStringLiteral("prepareItemForEndEdit"));
        // Ending the edit lets go of the current row, so the next edit cannot pick up this one.
        EXPECT_EQ(tab->currentWrapper(), nullptr);
        // A save that went to the current wrapper and not to the panel's rows would have put the
        // ticks here.
        EXPECT_EQ(duskRow.getUserDefinedValueForMetaKey(mood), QString());
        for (CBTrackWrapper* row : {dawnRow, introRow})
            EXPECT_EQ(sortedNames(row->getUserDefinedValueForMetaKey(mood)), QStringLiteral("Bright;Warm"));
        screen->commitWindow();
    });
    for (CBTrack* track : {dawn, intro}) {
        SCOPED_TRACE(track->Title().toStdString());
        EXPECT_EQ(names(track, fields.mood), QStringLiteral("Bright;Warm"));
        QStringList related;
        for (CBManagedObject* item : track->objectsForKey(QStringLiteral("UserDefinedLookupItem")))
            if (item->valueForKey(QStringLiteral("FieldMetaKey")).toString() == mood)
                related.append(item->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString());
        // The related items are compared as a set; the order in which they come back is not part
        // of the check.
        related.sort();
        EXPECT_EQ(related, QStringList({QStringLiteral("Bright"), QStringLiteral("Warm")}));
    }
    EXPECT_EQ(names(dusk, fields.mood), QStringLiteral("<none>"));
}

// ---- Decimals ----

TEST(CBUserDefinedTabDecimals, RoundedDownWithAPointWhateverTheLocale)
{
    // A default-made QLocale is a copy of the current default. It is put back at the end, since
    // the setting holds for the whole process and would reach later tests. The checks between are
    // all EXPECT, so a failure does not skip that step.
    const QLocale previous;
    // German writes a decimal comma, so formatting or parsing that followed the locale would give
    // "3,45" or misread "1,234.5".
    QLocale::setDefault(QLocale(QLocale::German));
    // Rounding goes down, not towards zero, so -1.255 becomes -1.26. In binary 0.29 * 100 is
    // slightly below 29, and a bare floor would show 0.28. Trailing zeros are dropped (2.0 is "2")
    // and thousands are not grouped.
    const struct
    {
        double number;
        const char* shown;
    } cases[] = {{3.456, "3.45"}, {0.29, "0.29"}, {2.0, "2"}, {2.5, "2.5"}, {-1.255, "-1.26"}, {1234.5, "1234.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(CBUserDefinedTabViewItem::formatDecimal(c.number), QLatin1String(c.shown)) << c.number;
    EXPECT_EQ(CBUserDefinedTabViewItem::parseDecimal(QStringLiteral("1,234.5")).toDouble(), 1234.5);
    // Text that is not a number gives an invalid variant, which keeps it apart from a typed 0.
    EXPECT_FALSE(CBUserDefinedTabViewItem::parseDecimal(QStringLiteral("abc")).isValid());
    QLocale::setDefault(previous);
}
