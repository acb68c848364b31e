// The album sheet itself, opened through the document as the toolbar's Edit does: its fields in
// single and multiple edit, the notes, the default disc.

#include "CBEditFlowFixture.h"
#include "CBWidgetText.h"

#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBProxyItem.h"
#include "foundation/CBItem.h"
#include "mainwindow/CBClearableControls.h"
#include "model/CBDisc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kSheet = QStringLiteral("CBEditItemWithOutlets");

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// A stored value as text: "<nil>", numbers without trailing zeros, booleans as 1 and 0.
QString stored(const CBObject* item, const QString& keyPath)
{
    const QVariant value = item->valueForKeyPath(keyPath);
    if (CBIsNil(value))
        return QStringLiteral("<nil>");
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(value.toDouble());
    default: return value.toString();
    }
}

QButtonGroup* buttonGroup(CBEditItemWithOutlets* sheet, const QString& name)
{
    return sheet->window()->findChild<QButtonGroup*>(name);
}

// What a control shows, the way a person reads it (a radio group by its chosen value, a check box
// as on, off or mixed).
QString shown(CBEditItemWithOutlets* sheet, const QString& outlet)
{
    if (QButtonGroup* group = buttonGroup(sheet, outlet))
        return QString::number(group->checkedId());
    if (const std::optional<QString> text = CBShownText(sheet->outlet(outlet)))
        return *text;
    ADD_FAILURE() << "no control " << outlet.toStdString();
    return {};
}

// Puts a value into a control as typing or clicking would.
void enterInSheet(CBEditItemWithOutlets* sheet, const QString& outlet, const QString& text)
{
    if (QButtonGroup* group = buttonGroup(sheet, outlet)) {
        ASSERT_TRUE(group->button(text.toInt())) << outlet.toStdString();
        group->button(text.toInt())->click();
        return;
    }
    if (!CBEnterText(sheet->outlet(outlet), text))
        ADD_FAILURE() << "no control " << outlet.toStdString();
}

// Delete pressed in an empty control: in multiple edit it marks the value to be cleared.
void pressDeleteIn(QWidget* widget)
{
    ASSERT_TRUE(widget);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Types `text` into the widget key by key, as the keyboard delivers it (what QTest's key clicks
// send), after the text it already holds.
void typeKeysInto(QWidget* widget, const QString& text)
{
    ASSERT_TRUE(widget);
    widget->setFocus();
    for (const QChar character : text) {
        const int key = character.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

QStringList sheetQuestionsAsked()
{
    QStringList asked;
    for (const CBModalWait& wait : CBModalRunner::shared().waits())
        if (wait.kind == CBModalWaitKind::Alert)
            asked.append(wait.title);
    return asked;
}

const QString kSheetCancelQuestion = QStringLiteral("Cancel edit and discard your changes?");

} // namespace

class CBAlbumSheetTest : public CBEditFlowFixture
{
protected:
    void editSheet(const QList<CBCollectible*>& selected, const std::function<void(CBEditItemWithOutlets*)>& work)
    {
        editWith(kSheet, selected, [work](CBEditItemWithOutletsBase* sheet) {
            auto* album = dynamic_cast<CBEditItemWithOutlets*>(sheet);
            ASSERT_TRUE(album);
            work(album);
        });
    }
};

// Every control of the field table writes its album key at OK and shows it at the next opening; a
// pick-list text becomes the album's pick-list value. An album without values shows empty controls.
TEST_F(CBAlbumSheetTest, SingleEditFieldTableBothWays)
{
    struct Row
    {
        const char* outlet;
        const char* keyPath;
        const char* typed;
        const char* stored;
    };
    const Row rows[] = {
        {"titleField", "Title", "Blue Hour Deluxe", "Blue Hour Deluxe"},
        {"titleSortField", "TitleSort", "Hour Deluxe", "Hour Deluxe"},
        {"subTitleField", "SubTitle", "Live at the Vanguard", "Live at the Vanguard"},
        {"labelBox", "Label.DisplayName", "Impulse!", "Impulse!"},
        {"catNumberField", "CatNr", "AS-77", "AS-77"},
        {"barcodeTextField", "UPC", "0602547", "0602547"},
        {"formatBox", "Format.DisplayName", "Vinyl", "Vinyl"},
        {"boxsetBox", "boxsetString", "The Complete Sessions", "The Complete Sessions"},
        {"packagingBox", "Packaging.DisplayName", "Gatefold", "Gatefold"},
        {"releaseYearBox", "ReleaseYear", "1959", "1959"},
        {"releaseMonthBox", "ReleaseMonth", "8", "8"},
        {"releaseDayBox", "ReleaseDay", "17", "17"},
        {"origReleaseYearBox", "OrigReleaseYear", "1958", "1958"},
        {"origReleaseMonthBox", "OrigReleaseMonth", "3", "3"},
        {"origReleaseDayBox", "OrigReleaseDay", "2", "2"},
        {"sparsBox", "Spars.DisplayName", "ADD", "ADD"},
        {"countryBox", "Country.DisplayName", "USA", "USA"},
        {"recordingYearBox", "RecordingYear", "1957", "1957"},
        {"recordingMonthBox", "RecordingMonth", "12", "12"},
        {"recordingDayBox", "RecordingDay", "24", "24"},
        {"tourNameField", "TourName", "Winter Tour", "Winter Tour"},
        {"vinylColorBox", "VinylColor.DisplayName", "Blue", "Blue"},
        {"ownerBox", "Owner.DisplayName", "Mia", "Mia"},
        {"locationBox", "Location.DisplayName", "Shelf 3", "Shelf 3"},
        {"purchaseYearBox", "PurchaseYear", "2001", "2001"},
        {"purchaseMonthBox", "PurchaseMonth", "5", "5"},
        {"purchaseDayBox", "PurchaseDay", "9", "9"},
        {"storeBox", "Store.DisplayName", "Corner Records", "Corner Records"},
        {"conditionBox", "Condition.DisplayName", "Mint", "Mint"},
        {"mediaConditionBox", "MediaCondition.DisplayName", "Near Mint", "Near Mint"},
        {"indexField", "Index", "42", "42"},
        {"quantityField", "Quantity", "3", "3"},
        {"vinylWeightField", "VinylWeight", "180", "180"},
        {"purchasePriceTextField", "PurchasePrice", "12.50", "12.5"},
        {"currentValueTextField", "CurrentValue", "30.00", "30"},
        {"ratingIndicator", "MyRating", "7", "7"},
        {"rareButton", "Rare", "on", "1"},
        {"liveButton", "Live", "on", "1"},
        {"collectionStatusGroup", "CollectionStatus", "3", "3"},
        {"rpmGroup", "RPM", "2", "2"},
        {"notesView", "Notes", "Signed & numbered <b>", "Signed & numbered <b>"},
    };
    CBCollectible* album = albums[0].album;
    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        EXPECT_EQ(sheet->window()->windowTitle(), QStringLiteral("Editing Album: Blue Hour"));
        EXPECT_EQ(shown(sheet, QStringLiteral("editScreenTitleLabel")), QStringLiteral("Editing Album: Blue Hour"));
        for (int line = 1; line <= 3; ++line)
            EXPECT_TRUE(sheet->outlet(QStringLiteral("multipleEditMessageLine%1").arg(line))->isHidden()) << line;
        for (const Row& row : rows)
            enterInSheet(sheet, utf8(row.outlet), utf8(row.typed));
        sheet->commitWindow();
    });
    for (const Row& row : rows)
        EXPECT_EQ(stored(album, utf8(row.keyPath)), utf8(row.stored)) << row.outlet;

    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        EXPECT_EQ(sheet->window()->windowTitle(), QStringLiteral("Editing Album: Blue Hour Deluxe"));
        for (const Row& row : rows)
            EXPECT_EQ(shown(sheet, utf8(row.outlet)), utf8(row.typed)) << row.outlet;
        sheet->cancelWindow();
    });
    // Nothing typed, nothing set: empty controls, no status, no speed.
    editSheet({albums[2].album}, [&](CBEditItemWithOutlets* sheet) {
        for (const char* outlet : {"labelBox", "catNumberField", "releaseYearBox", "indexField", "notesView"})
            EXPECT_EQ(shown(sheet, utf8(outlet)), QString()) << outlet;
        EXPECT_EQ(shown(sheet, QStringLiteral("rpmGroup")), QStringLiteral("-1"));
        EXPECT_EQ(shown(sheet, QStringLiteral("ratingIndicator")), QStringLiteral("0"));
        EXPECT_EQ(shown(sheet, QStringLiteral("rareButton")), QStringLiteral("off"));
        sheet->cancelWindow();
    });
}

// An OK without a touch writes nothing but the edit's own marks; a blank or zero date part is nil.
TEST_F(CBAlbumSheetTest, SingleEditUntouchedAndDateParts)
{
    CBCollectible* album = albums[1].album;
    editSheet({album}, [](CBEditItemWithOutlets* sheet) { sheet->commitWindow(); });
    EXPECT_EQ(CBStoreDump::changedKeys(before, onDisk()),
              QSet<QString>({QStringLiteral("LastEditDate"), QStringLiteral("userDefinedValuesXML.dirty"),
                             QStringLiteral("SearchString")}))
        << CBStoreDump::difference(before, onDisk()).toStdString();

    const struct
    {
        const char* outlet;
        const char* key;
        const char* typed;
        const char* stored;
    } dates[] = {
        {"releaseYearBox", "ReleaseYear", "0", "<nil>"},        {"releaseMonthBox", "ReleaseMonth", "00", "<nil>"},
        {"releaseDayBox", "ReleaseDay", "ab", "<nil>"},         {"recordingYearBox", "RecordingYear", "", "<nil>"},
        {"recordingMonthBox", "RecordingMonth", "07", "07"},    {"purchaseYearBox", "PurchaseYear", "1999", "1999"},
    };
    for (const auto& date : dates)
        album->setValueForKey(QStringLiteral("12"), utf8(date.key));
    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        for (const auto& date : dates)
            enterInSheet(sheet, utf8(date.outlet), utf8(date.typed));
        sheet->commitWindow();
    });
    for (const auto& date : dates)
        EXPECT_EQ(stored(album, utf8(date.key)), utf8(date.stored)) << date.outlet << " " << date.typed;
}

// The backdrop well is the sheet's: a cleared backdrop is written at OK in single edit, and a
// multiple edit that leaves it alone keeps each album's own.
TEST_F(CBAlbumSheetTest, BackdropLoadedAndStored)
{
    CBCollectible* first = albums[0].album;
    CBCollectible* second = albums[1].album;
    first->setValueForKey(QStringLiteral("first.jpg"), QStringLiteral("Backdrop"));
    second->setValueForKey(QStringLiteral("second.jpg"), QStringLiteral("Backdrop"));
    editSheet({first, second}, [](CBEditItemWithOutlets* sheet) {
        EXPECT_EQ(sheet->backdropPath(), QString());
        sheet->commitWindow();
    });
    EXPECT_EQ(stored(first, QStringLiteral("Backdrop")), QStringLiteral("first.jpg"));
    EXPECT_EQ(stored(second, QStringLiteral("Backdrop")), QStringLiteral("second.jpg"));

    editSheet({first}, [](CBEditItemWithOutlets* sheet) {
        EXPECT_EQ(sheet->backdropPath(), QStringLiteral("first.jpg"));
        sheet->setBackdrop(QString());
        sheet->commitWindow();
    });
    EXPECT_EQ(stored(first, QStringLiteral("Backdrop")), QStringLiteral("<nil>"));
    EXPECT_EQ(stored(second, QStringLiteral("Backdrop")), QStringLiteral("second.jpg"));
}

// Notes show their escapes as characters but "]]>" as it is, and a note nobody touched is not
// written: two OKs leave it byte for byte. A changed note is written as typed.
TEST_F(CBAlbumSheetTest, UntouchedNotesSurviveOK)
{
    const QString note = QStringLiteral("Tom &amp; Jerry ]]> &lt;live&gt;\nside two");
    CBCollectible* album = albums[0].album;
    album->setValueForKey(note, QStringLiteral("Notes"));
    ASSERT_TRUE(document->saveDocument());
    for (int round = 0; round < 2; ++round) {
        editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
            EXPECT_EQ(shown(sheet, QStringLiteral("notesView")), QStringLiteral("Tom & Jerry ]]> <live>\nside two"));
            sheet->commitWindow();
        });
        EXPECT_EQ(album->valueForKey(QStringLiteral("Notes")).toString(), note) << "round " << round;
    }
    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        enterInSheet(sheet, QStringLiteral("notesView"), QStringLiteral("Tom & Jerry ]]> again"));
        sheet->commitWindow();
    });
    EXPECT_EQ(album->valueForKey(QStringLiteral("Notes")).toString(), QStringLiteral("Tom & Jerry ]]> again"));
}

// A single edit of an album without discs gives it one at OK, named after the album.
TEST_F(CBAlbumSheetTest, DefaultDiscAtOK)
{
    for (const auto& [title, discTitle] : {std::pair{"Solo", "Solo - Disc 1"}, std::pair{"", "Disc 1"}}) {
        auto* album = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context()));
        ASSERT_TRUE(album);
        album->setValueForKey(utf8(title), QStringLiteral("Title"));
        ASSERT_TRUE(document->saveDocument());
        editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
            enterInSheet(sheet, QStringLiteral("titleField"), utf8(title));
            sheet->commitWindow();
        });
        const QList<CBManagedObject*> discs = album->objectsForKey(QStringLiteral("Discs"));
        ASSERT_EQ(discs.size(), 1) << title;
        EXPECT_EQ(discs[0]->valueForKey(QStringLiteral("Title")).toString(), utf8(discTitle));
        EXPECT_EQ(discs[0]->valueForKey(QStringLiteral("Rank")).toInt(), 1);
        EXPECT_EQ(discs[0]->valueForKey(QStringLiteral("Album")), CBVariant(album));
        // An album with its disc gets no second one.
        editSheet({album}, [](CBEditItemWithOutlets* sheet) { sheet->commitWindow(); });
        EXPECT_EQ(album->objectsForKey(QStringLiteral("Discs")).size(), 1);
    }
}

// Multiple edit starts neutral: no Tracks or Links tab, the hint lines, empty controls, a rating
// that leaves the albums alone, mixed check boxes. Nothing touched, OK changes only the edit's marks.
TEST_F(CBAlbumSheetTest, MultipleEditNothingTouched)
{
    albums[0].album->setValueForKey(true, QStringLiteral("Rare"));
    albums[0].album->setValueForKey(4, QStringLiteral("MyRating"));
    albums[1].album->setValueForKey(2, QStringLiteral("CollectionStatus"));
    albums[2].album->setValueForKey(3, QStringLiteral("RPM"));
    ASSERT_TRUE(document->saveDocument());
    before = onDisk();
    editSheet(allAlbums(), [&](CBEditItemWithOutlets* sheet) {
        EXPECT_EQ(sheet->window()->windowTitle(), QStringLiteral("Editing multiple items"));
        QStringList tabs;
        for (int i = 0; i < sheet->tabView()->count(); ++i)
            tabs.append(sheet->tabView()->widget(i)->objectName());
        EXPECT_FALSE(tabs.contains(QStringLiteral("tabTracks")));
        EXPECT_FALSE(tabs.contains(QStringLiteral("tabLinks")));
        EXPECT_TRUE(tabs.contains(QStringLiteral("tabMain")));
        const char* const lines[] = {"Enter a value to apply it to ALL items.",
                                     "Leave fields empty to keep current values.",
                                     "Use delete on an empty field to clear values."};
        for (int line = 0; line < 3; ++line) {
            const QString name = QStringLiteral("multipleEditMessageLine%1").arg(line + 1);
            ASSERT_TRUE(sheet->outlet(name)) << name.toStdString();
            EXPECT_FALSE(sheet->outlet(name)->isHidden()) << name.toStdString();
            EXPECT_EQ(shown(sheet, name), utf8(lines[line]));
        }
        EXPECT_EQ(shown(sheet, QStringLiteral("ratingIndicator")), QStringLiteral("-1"));
        EXPECT_EQ(shown(sheet, QStringLiteral("rareButton")), QStringLiteral("mixed"));
        EXPECT_EQ(shown(sheet, QStringLiteral("liveButton")), QStringLiteral("mixed"));
        EXPECT_EQ(shown(sheet, QStringLiteral("collectionStatusGroup")), QStringLiteral("-1"));
        EXPECT_EQ(shown(sheet, QStringLiteral("titleField")), QString());
        EXPECT_EQ(shown(sheet, QStringLiteral("tavidField")), QString());
        EXPECT_FALSE(sheet->outlet(QStringLiteral("clearIdButton"))->isEnabled());
        sheet->commitWindow();
    });
    EXPECT_EQ(CBStoreDump::changedKeys(before, onDisk()),
              QSet<QString>({QStringLiteral("LastEditDate"), QStringLiteral("userDefinedValuesXML.dirty"),
                             QStringLiteral("SearchString")}))
        << CBStoreDump::difference(before, onDisk()).toStdString();
}

// What multiple edit writes, as one table: every case is set in the same edit; at OK each album
// holds what the case says, at Cancel the store is as it was.
TEST_F(CBAlbumSheetTest, MultipleEditCasesAtOKAndCancel)
{
    const QList<int> indexes{5, 0, 9};
    for (int i = 0; i < 3; ++i) {
        CBCollectible* album = albums[i].album;
        album->setValueForKey(indexes[i], QStringLiteral("Index"));
        album->setValueForKey(i, QStringLiteral("CollectionStatus"));
        album->setValueForKey(i + 1, QStringLiteral("MyRating"));
        album->setValueForKey(i == 0, QStringLiteral("Rare"));
        album->setValueForKey(2, QStringLiteral("Quantity"));
        album->setValueForKey(QStringLiteral("Shelf %1").arg(i), QStringLiteral("CatNr"));
        album->setValueForKey(QStringLiteral("1965"), QStringLiteral("ReleaseYear"));
    }
    CBManagedObject* funk = CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"),
                                                         QStringLiteral("Funk"), context());
    ASSERT_TRUE(funk);
    ASSERT_TRUE(document->saveDocument());
    before = onDisk();

    struct Case
    {
        const char* name;
        std::function<void(CBEditItemWithOutlets*)> set;
        // The stored value of every album (as `stored` gives it) at OK; null: each keeps its own.
        const char* key;
        const char* value;
    };
    const auto type = [](const char* outlet, const char* text) {
        return [=](CBEditItemWithOutlets* sheet) { enterInSheet(sheet, utf8(outlet), utf8(text)); };
    };
    const auto clear = [](const char* outlet) {
        return [=](CBEditItemWithOutlets* sheet) { pressDeleteIn(sheet->outlet(utf8(outlet))); };
    };
    const auto none = [](CBEditItemWithOutlets*) {};
    const Case cases[] = {
        {"index 0 leaves it", type("indexField", "0"), "Index", nullptr},
        {"quantity typed", type("quantityField", "4"), "Quantity", "4"},
        {"vinyl weight cleared", clear("vinylWeightField"), "VinylWeight", "0"},
        {"status untouched", none, "CollectionStatus", nullptr},
        {"rating untouched is not 0", none, "MyRating", nullptr},
        {"rare mixed", none, "Rare", nullptr},
        {"live on", type("liveButton", "on"), "Live", "1"},
        {"speed chosen", type("rpmGroup", "3"), "RPM", "3"},
        {"text typed", type("tourNameField", "Autumn Tour"), "TourName", "Autumn Tour"},
        {"text cleared", clear("catNumberField"), "CatNr", ""},
        {"combo cleared", clear("releaseYearBox"), "ReleaseYear", "<nil>"},
        {"pick list typed", type("ownerBox", "Mia"), "Owner.DisplayName", "Mia"},
        {"date typed", type("purchaseYearBox", "2003"), "PurchaseYear", "2003"},
        {"notes typed", type("notesView", "boxed"), "Notes", "boxed"},
        {"price 0 leaves it", type("purchasePriceTextField", "0.00"), "PurchasePrice", nullptr},
        {"value typed", type("currentValueTextField", "25.5"), "CurrentValue", "25.5"},
    };
    QHash<QString, QStringList> own;
    for (const Case& c : cases)
        for (CBCollectible* album : allAlbums())
            own[utf8(c.name)].append(stored(album, utf8(c.key)));

    bool ticked = false;
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        editSheet(allAlbums(), [&](CBEditItemWithOutlets* sheet) {
            for (const Case& c : cases)
                c.set(sheet);
            // The marks are set: the cleared controls turn grey.
            EXPECT_TRUE(dynamic_cast<CBClearableTextField*>(sheet->outlet(QStringLiteral("catNumberField")))->clearAll());
            // A genre ticked for every album, the way the check list sets its row.
            for (const std::shared_ptr<CBObject>& object : sheet->genresProxy) {
                auto* row = dynamic_cast<CBProxyItem*>(object.get());
                if (row && row->DisplayName() == QLatin1String("Funk")) {
                    row->setValueForKey(1, QStringLiteral("isChecked"));
                    ticked = true;
                }
            }
            if (ok)
                sheet->commitWindow();
            else
                sheet->cancelWindow();
        });
        if (!ok) {
            EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
            EXPECT_EQ(CBStoreDump::difference(before, onDisk()), QString());
            continue;
        }
        for (const Case& c : cases) {
            QStringList values;
            for (CBCollectible* album : allAlbums())
                values.append(stored(album, utf8(c.key)));
            const QStringList expected = c.value ? QStringList(3, utf8(c.value)) : own.value(utf8(c.name));
            EXPECT_EQ(values, expected) << c.name;
        }
        // The check lists belong to another part of the sheet; once they are there the ticked
        // genre reaches every album.
        if (ticked)
            for (CBCollectible* album : allAlbums())
                EXPECT_TRUE(album->objectsForKey(QStringLiteral("Genres")).contains(funk));
        before = onDisk();
    }
}

// The mark of a person table removes that relation from every album (the tables are found by
// name).
TEST_F(CBAlbumSheetTest, MultipleEditClearedPersonTable)
{
    bool present = false;
    editSheet(allAlbums(), [&](CBEditItemWithOutlets* sheet) {
        QWidget* table = sheet->outlet(QStringLiteral("editableArtistTable"));
        present = table != nullptr;
        if (table)
            pressDeleteIn(table);
        sheet->commitWindow();
    });
    ASSERT_TRUE(present) << "the sheet has no editableArtistTable";
    for (CBCollectible* album : allAlbums())
        EXPECT_TRUE(album->objectsForKey(QStringLiteral("Artists")).isEmpty());
}

// The sheet's small commands: the sort title without its article, the online id cleared at once,
// barcodes into the first tab, Next storing one album and showing the next, the sub-item menu
// item following the outline, changes reported only when confirming is asked for.
TEST_F(CBAlbumSheetTest, SmallCommandsAndNext)
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("The A An"), QStringLiteral("kPreferencesTitleSort"));
    albums[0].album->setValueForKey(QStringLiteral("4711"), QStringLiteral("TAVID"));
    for (CBDisc* disc : albums[0].discs)
        disc->setTAVDiscID(QStringLiteral("d-4711"));
    ASSERT_TRUE(document->saveDocument());
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* sheet) {
        // The disc copies as the outline makes them, when it has not.
        if (sheet->discsArray.isEmpty())
            for (CBDisc* disc : albums[0].discs) {
                auto* copy = new CBDiscWrapper;
                copy->setFromMusicCollectible(disc);
                sheet->discsArray.append(copy);
            }
        EXPECT_EQ(shown(sheet, QStringLiteral("tavidField")), QStringLiteral("4711"));
        EXPECT_TRUE(sheet->outlet(QStringLiteral("clearIdButton"))->isEnabled());
        dynamic_cast<QAbstractButton*>(sheet->outlet(QStringLiteral("clearIdButton")))->click();
        EXPECT_EQ(albums[0].album->valueForKey(QStringLiteral("TAVID")).toString(), QStringLiteral("0"));
        EXPECT_EQ(shown(sheet, QStringLiteral("tavidField")), QStringLiteral("0"));
        // The copies lose theirs too, or the push at OK would write the old ids back.
        for (CBDiscWrapper* copy : sheet->discsArray)
            EXPECT_TRUE(copy->TAVDiscID().isEmpty());

        enterInSheet(sheet, QStringLiteral("titleField"), QStringLiteral("The Wall"));
        sheet->makeSortTitle();
        EXPECT_EQ(shown(sheet, QStringLiteral("titleSortField")), QStringLiteral("Wall"));

        sheet->tabView()->setCurrentIndex(3);
        sheet->processBarcodes({});
        EXPECT_EQ(sheet->tabView()->currentIndex(), 3);
        sheet->processBarcodes({QStringLiteral("111"), QStringLiteral("222")});
        EXPECT_EQ(shown(sheet, QStringLiteral("barcodeTextField")), QStringLiteral("222"));
        EXPECT_EQ(sheet->tabView()->currentIndex(), 0);

        EXPECT_TRUE(sheet->validateMenuItem(QStringLiteral("renumberTracks:")));
        EXPECT_FALSE(sheet->areThereChanges()) << "confirming is off";
        defaults.setObject(1, QStringLiteral("kPreferencesConfirmOnCancel"));
        EXPECT_TRUE(sheet->areThereChanges()) << "the online id was cleared";
        defaults.removeObjectForKey(QStringLiteral("kPreferencesConfirmOnCancel"));

        sheet->editNextItem();
        EXPECT_EQ(shown(sheet, QStringLiteral("titleField")), QStringLiteral("Dawn Chorus"));
        EXPECT_EQ(shown(sheet, QStringLiteral("editScreenTitleLabel")), QStringLiteral("Editing Album: Dawn Chorus"));
        sheet->cancelWindow();
    });
    defaults.removeObjectForKey(QStringLiteral("kPreferencesTitleSort"));
    EXPECT_EQ(albums[0].album->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("The Wall"));
    EXPECT_EQ(albums[0].album->valueForKey(QStringLiteral("TitleSort")).toString(), QStringLiteral("Wall"));
    EXPECT_EQ(albums[0].album->valueForKey(QStringLiteral("UPC")).toString(), QStringLiteral("222"));
    EXPECT_EQ(albums[1].album->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Dawn Chorus"));
    for (CBDisc* disc : albums[0].discs)
        EXPECT_TRUE(disc->TAVDiscID().isEmpty());
}

// Only the report that fits the album shows: the error report for a linked album, the missing
// report otherwise; the pair follows Next (clicked) to an album of the other kind and a cleared id.
// A click on the shown one hands the album to the main window, whose report does nothing here.
TEST_F(CBAlbumSheetTest, ReportButtonsFollowTheLink)
{
    albums[0].album->setValueForKey(QStringLiteral("4711"), QStringLiteral("TAVID"));
    for (CBDisc* disc : albums[0].discs)
        disc->setTAVDiscID(QStringLiteral("d-4711"));
    ASSERT_TRUE(document->saveDocument());
    ASSERT_TRUE(albums[0].album->isLinked());
    ASSERT_FALSE(albums[1].album->isLinked());
    document->makeWindowControllers();
    editSheet({albums[0].album}, [&](CBEditItemWithOutlets* sheet) {
        const auto shownReports = [sheet] {
            QStringList names;
            for (const char* name : {"reportErrorsButton", "reportMissingButton"}) {
                QWidget* button = sheet->outlet(QString::fromLatin1(name));
                EXPECT_TRUE(button) << name;
                if (button && !button->isHidden())
                    names.append(QString::fromLatin1(name));
            }
            return names;
        };
        EXPECT_EQ(shownReports(), QStringList{QStringLiteral("reportErrorsButton")});
        EXPECT_TRUE(sheet->outlet(QStringLiteral("reportErrorsButton"))->isEnabled());
        QTest::mouseClick(sheet->outlet(QStringLiteral("reportErrorsButton")), Qt::LeftButton);
        QTest::mouseClick(sheet->outlet(QStringLiteral("nextButton")), Qt::LeftButton);
        EXPECT_EQ(shown(sheet, QStringLiteral("titleField")), QStringLiteral("Dawn Chorus"));
        EXPECT_EQ(shownReports(), QStringList{QStringLiteral("reportMissingButton")});
        QTest::mouseClick(sheet->outlet(QStringLiteral("reportMissingButton")), Qt::LeftButton);
        QTest::mouseClick(sheet->outlet(QStringLiteral("previousButton")), Qt::LeftButton);
        EXPECT_EQ(shownReports(), QStringList{QStringLiteral("reportErrorsButton")});
        QTest::mouseClick(sheet->outlet(QStringLiteral("clearIdButton")), Qt::LeftButton);
        EXPECT_EQ(shownReports(), QStringList{QStringLiteral("reportMissingButton")});
        sheet->cancelWindow();
    });
    EXPECT_EQ(albums[0].album->valueForKey(QStringLiteral("TAVID")).toString(), QStringLiteral("4711"));
    // A report is about one album: in multiple edit the fitting button is there but off.
    editSheet({albums[1].album, albums[0].album}, [&](CBEditItemWithOutlets* sheet) {
        ASSERT_TRUE(sheet->isEditingMultiple());
        ASSERT_EQ(sheet->lastEditedItem(), albums[1].album); // in the list's order
        EXPECT_TRUE(sheet->outlet(QStringLiteral("reportErrorsButton"))->isHidden());
        EXPECT_FALSE(sheet->outlet(QStringLiteral("reportMissingButton"))->isHidden());
        EXPECT_FALSE(sheet->outlet(QStringLiteral("reportMissingButton"))->isEnabled());
        sheet->cancelWindow();
    });
}

// Cancel asks before it discards what was typed: the title typed key by key into its field and the
// sheet's own Cancel button clicked. "No" keeps the sheet up with the edit running; "Yes" ends it
// and the album keeps its title. Without a change, or with confirming off, Cancel asks nothing.
TEST_F(CBAlbumSheetTest, CancelAsksAfterTheTitleIsTyped)
{
    const struct
    {
        const char* name;
        int confirm;
        const char* typed;
        QStringList asked;
    } cases[] = {
        {"typed, confirming", 1, " Live", {kSheetCancelQuestion, kSheetCancelQuestion}},
        {"nothing typed", 1, "", {}},
        {"typed, not confirming", 0, " Live", {}},
    };
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    CBCollectible* album = albums[0].album;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setObject(c.confirm, QStringLiteral("kPreferencesConfirmOnCancel"));
        runner().setScripted(false);
        runner().setScripted(true);
        editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
            auto* cancel = dynamic_cast<QAbstractButton*>(sheet->outlet(QStringLiteral("cancelButton")));
            ASSERT_TRUE(cancel);
            typeKeysInto(sheet->outlet(QStringLiteral("titleField")), utf8(c.typed));
            EXPECT_EQ(shown(sheet, QStringLiteral("titleField")), QStringLiteral("Blue Hour") + utf8(c.typed));
            if (!c.asked.isEmpty()) {
                runner().answerAlert(CBAlertFirstButtonReturn); // "No"
                cancel->click();
                EXPECT_EQ(document->editController(), sheet) << "No keeps the sheet";
                EXPECT_TRUE(sheet->itemPrepared());
                EXPECT_FALSE(sheet->window()->isHidden());
                EXPECT_EQ(shown(sheet, QStringLiteral("titleField")), QStringLiteral("Blue Hour Live"));
                runner().answerAlert(CBAlertSecondButtonReturn); // "Yes"
            }
            cancel->click();
        });
        EXPECT_EQ(sheetQuestionsAsked(), c.asked);
        EXPECT_EQ(ended.codes, QList<int>{CBModalResponseCancelled});
        EXPECT_EQ(album->Title(), QStringLiteral("Blue Hour"));
        EXPECT_EQ(CBStoreDump::difference(before, onDisk()), QString());
    }
    defaults.removeObjectForKey(QStringLiteral("kPreferencesConfirmOnCancel"));
}

// The title bar's close keeps what was typed, as OK does, and asks nothing: the sheet ends as
// closed and the album is saved with its new title.
TEST_F(CBAlbumSheetTest, TitleBarCloseKeepsTheTypedTitle)
{
    CBUserDefaults::standardUserDefaults().setObject(1, QStringLiteral("kPreferencesConfirmOnCancel"));
    CBCollectible* album = albums[0].album;
    editSheet({album}, [&](CBEditItemWithOutlets* sheet) {
        typeKeysInto(sheet->outlet(QStringLiteral("titleField")), QStringLiteral(" Live"));
        EXPECT_TRUE(sheet->window()->close());
    });
    CBUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("kPreferencesConfirmOnCancel"));
    EXPECT_EQ(sheetQuestionsAsked(), QStringList());
    EXPECT_EQ(ended.codes, QList<int>{CBModalResponseClosed});
    EXPECT_EQ(album->Title(), QStringLiteral("Blue Hour Live"));
    EXPECT_TRUE(onDisk().contains(QStringLiteral("Album#%1.Title = \"Blue Hour Live\"").arg(album->UniqueID())));
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
}
