// The field defaults window: labels by field tag, each control's default stored at once in the
// kind new albums read, on disk as soon as the window closes, and carried by an album added by
// hand afterwards.

#include "CBFieldSettingsFixture.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "platform/CBPropertyList.h"
#include "settings/CBFieldDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Drives the field defaults window through its own widgets, found by preference key, and follows a
// choice to the places where it must arrive: the preferences in memory, the file on disk and a
// newly added album. chooseDefaults enters the values and chosen lists them again with the types
// expected in storage, so the two must be changed together. Where the window runs modally, the
// test first hands its steps to runner().answerWindow and then calls fieldDefaults(), which plays
// them. The test of the labels loads the window without running it.
class CBFieldDefaultsTest : public CBFieldSettingsFixture
{
public:
    // The preferences file as it stands on disk.
    QVariantMap onDisk() const
    {
        // Reads the file afresh on every call instead of asking defaults(), which lets a test tell
        // a value held in memory from a saved one. An unreadable file gives an empty map.
        const std::optional<QVariant> read = CBPropertyList::readFile(defaults().filePath());
        return read ? read->toMap() : QVariantMap();
    }

    template <typename T>
    static T* control(QWidget* window, const QString& key)
    {
        // The preference key doubles as the widget's object name. The check is an EXPECT because
        // gtest's ASSERT can return only from a void function.
        auto* found = window->findChild<T*>(key);
        EXPECT_TRUE(found) << key.toStdString();
        return found;
    }

    // Types into an editable combo box as a person does.
    static void type(QComboBox* box, const QString& text)
    {
        // With everything selected, the typed keys replace the text in the box; otherwise they
        // would be added to it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }

    static void pick(QComboBox* box, const QString& text)
    {
        // findText answers -1 for a text not in the list, and setCurrentIndex(-1) would quietly
        // leave nothing selected, so the check names the missing text.
        const int index = box->findText(text);
        EXPECT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
    }

    // What the defaults window is given in each test below.
    static void chooseDefaults(QWidget* window)
    {
        pick(control<QComboBox>(window, kFieldDefaultFormat), QStringLiteral("Vinyl"));
        // Not a value of the collection yet: created when an album takes it.
        type(control<QComboBox>(window, kFieldDefaultPackaging), QStringLiteral("Digipak"));
        pick(control<QComboBox>(window, kFieldDefaultGenre), QStringLiteral("Jazz"));
        type(control<QComboBox>(window, kFieldDefaultSound), QStringLiteral("Stereo"));
        type(control<QComboBox>(window, kFieldDefaultCountry), QStringLiteral("Norway"));
        type(control<QComboBox>(window, kFieldDefaultSpars), QStringLiteral("DDD"));
        type(control<QComboBox>(window, kFieldDefaultOwner), QStringLiteral("Ann"));
        type(control<QComboBox>(window, kFieldDefaultStore), QStringLiteral("Corner Shop"));
        auto* year = control<QSpinBox>(window, kFieldDefaultReleaseYear);
        // Ctrl+A selects the year shown, so the four digits replace it and do not extend it.
        QTest::keyClick(year, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(year, QStringLiteral("1999"));
        control<QDoubleSpinBox>(window, kFieldDefaultPrice)->setValue(12.5);
        control<QSpinBox>(window, kFieldDefaultRating)->setValue(8);
        // Chosen by its text but stored as a number: chosen() expects 1 here.
        pick(control<QComboBox>(window, kFieldDefaultCollectionStatus), QStringLiteral("Wanted"));
        // click() toggles, so the true values in chosen() hold only if both boxes start unchecked
        // and this function runs once per window.
        control<QCheckBox>(window, kFieldDefaultSetLive)->click();
        control<QCheckBox>(window, kFieldDefaultSetPurchaseDate)->click();
    }

    // The kind of a stored value as an album reads it.
    static const char* kind(const QVariant& value)
    {
        // Int and LongLong share one name, so a whole number may be stored in either width, while
        // 8 kept as text or as 8.0 gets another name.
        switch (value.typeId()) {
        case QMetaType::QString: return "text";
        case QMetaType::Int:
        case QMetaType::LongLong: return "whole number";
        case QMetaType::Double: return "decimal number";
        case QMetaType::Bool: return "switch";
        default: return "other";
        }
    }

    static QVariant typed(int metaType, QVariant value)
    {
        // The parameter is a copy, so converting it in place leaves the caller's value as it was.
        value.convert(QMetaType(metaType));
        return value;
    }

    // Each key with the value and the kind chooseDefaults leaves.
    static QList<std::pair<QString, QVariant>> chosen()
    {
        // The literals fix the expected types: 12.5 makes a double, 8 an int and true a bool, and
        // kind() tells these apart.
        return {
            {kFieldDefaultFormat, QStringLiteral("Vinyl")},
            {kFieldDefaultPackaging, QStringLiteral("Digipak")},
            {kFieldDefaultGenre, QStringLiteral("Jazz")},
            {kFieldDefaultSound, QStringLiteral("Stereo")},
            {kFieldDefaultCountry, QStringLiteral("Norway")},
            {kFieldDefaultSpars, QStringLiteral("DDD")},
            {kFieldDefaultOwner, QStringLiteral("Ann")},
            {kFieldDefaultStore, QStringLiteral("Corner Shop")},
            {kFieldDefaultReleaseYear, 1999},
            {kFieldDefaultPrice, 12.5},
            {kFieldDefaultRating, 8},
            {kFieldDefaultCollectionStatus, 1},
            {kFieldDefaultSetLive, true},
            {kFieldDefaultSetPurchaseDate, true},
        };
    }
};

TEST_F(CBFieldDefaultsTest, LabelsShowTheUsersFieldNamesByTag)
{
    // Both records are renamed before the window is loaded, so its labels have to show the new
    // names.
    delegate.setFieldNameMetadataForKey(QStringLiteral("107"), QStringLiteral("Medium"));
    delegate.setFieldNameMetadataForKey(QStringLiteral("911"), QStringLiteral("Year Issued"));
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBFieldDefaults"));
    // The pointer is borrowed from made, which must outlive it. A class name that yields another
    // controller gives null here.
    auto* window = dynamic_cast<CBFieldDefaults*>(made.get());
    ASSERT_TRUE(window);
    window->setRootDocument(document.get());
    window->loadWindow();

    // One label per default, each showing its tag's current label.
    QStringList keys;
    for (const CBFieldDefaults::Row& row : CBFieldDefaults::rows()) {
        keys.append(row.key);
        auto* shown = window->contentView()->findChild<QLabel*>(row.key + QStringLiteral("Label"));
        ASSERT_TRUE(shown) << row.key.toStdString();
        EXPECT_EQ(shown->property("tag").toInt(), row.tag);
        EXPECT_EQ(shown->text(), delegate.fieldNameMetadataForKey(QString::number(row.tag)).fieldName) << row.key.toStdString();
        EXPECT_TRUE(window->controlForKey(row.key)) << row.key.toStdString();
    }
    keys.sort();
    // The purchase date switch is not part of fieldDefaultMetadata(), so its key is added by hand.
    // Once both lists are sorted, equality means that no key is missing, extra or doubled.
    QStringList tableKeys = delegate.fieldDefaultMetadata();
    tableKeys.append(kFieldDefaultSetPurchaseDate);
    tableKeys.sort();
    EXPECT_EQ(keys, tableKeys);
    // The loop compares labels with records; these two checks pin the texts themselves, so a
    // renaming that never reached the records would fail.
    EXPECT_EQ(window->contentView()->findChild<QLabel*>(kFieldDefaultFormat + QStringLiteral("Label"))->text(),
              QStringLiteral("Medium"));
    EXPECT_EQ(window->contentView()->findChild<QLabel*>(kFieldDefaultReleaseYear + QStringLiteral("Label"))->text(),
              QStringLiteral("Year Issued"));
    // A label with tag 0 keeps its text.
    EXPECT_EQ(window->contentView()->findChild<QLabel*>(QStringLiteral("introLabel"))->text(),
              QStringLiteral("A new album gets these values in the fields that are still empty:"));
    // The pick lists offer the collection's values.
    auto* format = window->controlForKey(kFieldDefaultFormat);
    EXPECT_GE(static_cast<QComboBox*>(format)->findText(QStringLiteral("Cassette")), 0);
}

TEST_F(CBFieldDefaultsTest, EachChangeIsADefaultAtOnceAndOnDiskWhenTheWindowCloses)
{
    // Taken before the run, so that the check inside it can show that the changes have not reached
    // the disk yet.
    const QVariantMap before = onDisk();
    runner().answerWindow([&](QWidget* window) {
        chooseDefaults(window);
        // Written as they are made, in the kind an album reads, before any close.
        for (const auto& [key, value] : chosen()) {
            const QVariant stored = defaults().objectForKey(key);
            EXPECT_EQ(stored, value) << key.toStdString();
            // QVariant's == compares numbers across types, so 8 equals 8.0 and true equals 1. The
            // kind is therefore checked separately.
            EXPECT_STREQ(kind(stored), kind(value)) << key.toStdString();
        }
        EXPECT_EQ(onDisk(), before);
        // Emptied again: no default at all.
        pick(control<QComboBox>(window, kFieldDefaultSpars), QString());
        // An invalid QVariant means that the key is gone, which is not the same as a stored empty
        // text.
        EXPECT_FALSE(defaults().objectForKey(kFieldDefaultSpars).isValid());
        // Put back because the check of the file after the close expects all of chosen().
        type(control<QComboBox>(window, kFieldDefaultSpars), QStringLiteral("DDD"));
        // The window's own close button.
        window->close();
        return CBModalResponseCancelled;
    });
    CBApplication::sharedApplication()->fieldDefaults();
    // Shows that the window did run, once; the checks in the lambda count for nothing if it was
    // not called.
    ASSERT_EQ(runner().waits().size(), 1);

    const QVariantMap written = onDisk();
    // The file is compared by value, not by kind: each entry is first converted to the expected
    // type, so 1999 read back as text would still match.
    for (const auto& [key, value] : chosen())
        EXPECT_EQ(typed(value.typeId(), written.value(key)), value) << key.toStdString();
}

TEST_F(CBFieldDefaultsTest, EscapeClosesAndKeepsTheDefaults)
{
    // Escape is a way to close, not to undo: the text typed just before it has to stay in memory
    // and reach the disk.
    runner().answerWindow([&](QWidget* window) {
        type(control<QComboBox>(window, kFieldDefaultFormat), QStringLiteral("Reel"));
        QTest::keyClick(window, Qt::Key_Escape);
        return CBModalResponseCancelled;
    });
    CBApplication::sharedApplication()->fieldDefaults();
    EXPECT_EQ(defaults().objectForKey(kFieldDefaultFormat), QStringLiteral("Reel"));
    EXPECT_EQ(onDisk().value(kFieldDefaultFormat), QStringLiteral("Reel"));
}

TEST_F(CBFieldDefaultsTest, AnAlbumAddedByHandAfterwardsCarriesTheDefaults)
{
    runner().answerWindow([&](QWidget* window) {
        chooseDefaults(window);
        window->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        return CBModalResponseCancelled;
    });
    CBApplication::sharedApplication()->fieldDefaults();

    auto* album = dynamic_cast<CBAlbum*>(document->addCollectible());
    ASSERT_TRUE(album);
    // For fields that hold a single value, whose name is reached by a key path through the related
    // object.
    auto name = [album](const char* key) {
        return album->valueForKeyPath(QLatin1String(key) + QStringLiteral(".Delegate.DisplayName")).toString();
    };
    // For fields that hold several values. Comparing the whole list with one name also shows that
    // nothing else was added.
    auto names = [album](const char* key) {
        QStringList list;
        for (CBManagedObject* value : album->objectsForKey(QLatin1String(key)))
            list.append(value->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString());
        return list;
    };
    EXPECT_EQ(name("Format"), QStringLiteral("Vinyl"));
    EXPECT_EQ(name("Packaging"), QStringLiteral("Digipak"));
    EXPECT_EQ(name("Country"), QStringLiteral("Norway"));
    EXPECT_EQ(name("Spars"), QStringLiteral("DDD"));
    EXPECT_EQ(name("Owner"), QStringLiteral("Ann"));
    EXPECT_EQ(name("Store"), QStringLiteral("Corner Shop"));
    EXPECT_EQ(names("Genres"), QStringList{QStringLiteral("Jazz")});
    EXPECT_EQ(names("Sounds"), QStringList{QStringLiteral("Stereo")});
    EXPECT_EQ(album->valueForKey(QStringLiteral("ReleaseYear")).toString(), QStringLiteral("1999"));
    EXPECT_DOUBLE_EQ(album->valueForKey(QStringLiteral("PurchasePrice")).toDouble(), 12.5);
    EXPECT_EQ(album->valueForKey(QStringLiteral("MyRating")).toInt(), 8);
    EXPECT_EQ(album->valueForKey(QStringLiteral("CollectionStatus")).toInt(), 1);
    EXPECT_EQ(album->valueForKey(QStringLiteral("Live")).toInt(), 1);
    // The stored default is just a switch; the date comes from the day the album is added and is
    // spread over three fields.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(album->valueForKey(QStringLiteral("PurchaseYear")).toString(), QString::number(today.year()));
    EXPECT_EQ(album->valueForKey(QStringLiteral("PurchaseMonth")).toString(), QString::number(today.month()));
    EXPECT_EQ(album->valueForKey(QStringLiteral("PurchaseDay")).toString(), QString::number(today.day()));
    // The existing genre was taken, not copied.
    CBFetchRequest jazz(QStringLiteral("Genre"));
    jazz.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName == %@"), {QStringLiteral("Jazz")}));
    EXPECT_EQ(context()->executeFetchRequest(jazz).size(), 1);
}

} // namespace
