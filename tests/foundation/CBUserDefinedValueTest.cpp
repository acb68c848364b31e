// Values of user-defined fields: stored, display, typed and sort forms of every type, conversions
// between types, pick-list entries and the items attached to them, dates, and the XML element.

#include "CBUserFieldFixture.h"

#include "foundation/CBString.h"
#include "model/CBMusicUserDefinedLookupItem.h"

#include <algorithm>

namespace {

using Field = CBUserDefinedField;

// The stored text of a pick list is this id written in decimal, and the ids passed when adding to
// or removing from a check list are the same numbers. toLongLong gives 0 when the key path yields
// no number, so a result above 0 shows that a real id was found.
qint64 delegateIdOf(const CBUserDefinedLookupItem* entry)
{
    return entry->valueForKeyPath(QStringLiteral("ItemDelegate.UniqueID")).toLongLong();
}

QString delegateNameOf(const CBUserDefinedLookupItem* entry)
{
    return entry->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString();
}

// Keeps the order of the list passed in, so a test can check the order in which a value stores its
// entries. The display text and entriesOfAlbum are sorted by name and cannot show that.
QStringList delegateNamesOf(const QList<CBUserDefinedLookupItem*>& entries)
{
    QStringList names;
    for (const CBUserDefinedLookupItem* entry : entries)
        names.append(delegateNameOf(entry));
    return names;
}

} // namespace

// Adds to the fixture a look at attachments from the entry's side. A value's own text only shows
// which entries it refers to; whether those entries also list the item has to be read from the
// entries.
class CBUserDefinedValueTest : public CBUserFieldFixture
{
protected:
    // The entries that list the item among their albums.
    QStringList entriesOfAlbum(const Field* field, CBItem* album)
    {
        QStringList names;
        CBFetchRequest request(QStringLiteral("UserDefinedLookupItem"));
        // Limits the search to one field, because different fields may have entries of the same
        // name. An album can be gone from "Top" of one field and still be listed under "Top" of
        // another.
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldMetaKey = %@"), {field->MetaKey()}));
        for (CBManagedObject* o : context->executeFetchRequest(request)) {
            // The fetch hands back base class pointers. An object of another class gives null here
            // and is passed over.
            auto* entry = dynamic_cast<CBMusicUserDefinedLookupItem*>(o);
            if (entry && entry->objectsForKey(QStringLiteral("Albums")).contains(album))
                names.append(delegateNameOf(entry));
        }
        // The request sets no sort order, so the names are sorted to make the result comparable
        // with a fixed list.
        names.sort();
        return names;
    }
};

// Each row is written once as text and then read in five ways. Type 2 takes the leading number, so
// "42 minutes" gives 42, and it turns empty text into 0. Type 3 drops the thousands comma, so
// "1,234.50" is stored as 1234.5, but it stores nothing for empty or unreadable text. A date that
// cannot be read becomes 0-0-0000.
TEST_F(CBUserDefinedValueTest, EachTypeStoredDisplayedTypedAndSortedFromText)
{
    // An invalid QVariant, meaning that there is no value at all, as opposed to zero or an empty
    // string.
    const QVariant nil;
    struct Case
    {
        int type;
        const char* input;
        const char* stored;
        const char* display;
        QVariant value;
        // Dates sort by year, month and day without padding: 5-3-2001 gives 2001-3-5, and a
        // missing day stays as 0, as in 1999-3-0.
        QVariant sort;
    } const cases[] = {
        {0, "Blue Note", "Blue Note", "Blue Note", QStringLiteral("Blue Note"), QStringLiteral("Blue Note")},
        {2, "42 minutes", "42", "42", 42LL, 42LL},
        {2, " -7", "-7", "-7", -7LL, -7LL},
        {2, "", "0", "0", 0LL, 0LL},
        {3, "1,234.50", "1234.5", "1234.5", 1234.5, 1234.5},
        {3, "0", "0", "0", 0.0, 0.0},
        {3, "-2.25", "-2.25", "-2.25", -2.25, -2.25},
        {3, "", "", "", nil, nil},
        {3, "many", "", "", nil, nil},
        {4, "yes", "1", "1", true, true},
        {4, "007", "1", "1", true, true},
        {4, "no", "0", "0", false, false},
        {5, "5-3-2001", "5-3-2001", "March 5, 2001", QStringLiteral("March 5, 2001"), QStringLiteral("2001-3-5")},
        {5, "5 Mar 2001", "5-3-2001", "March 5, 2001", QStringLiteral("March 5, 2001"), QStringLiteral("2001-3-5")},
        {5, "0-3-1999", "0-3-1999", "March 1999", QStringLiteral("March 1999"), QStringLiteral("1999-3-0")},
        {5, "0-0-1999", "0-0-1999", "1999", QStringLiteral("1999"), QStringLiteral("1999-0-0")},
        {5, "0-0-0000", "0-0-0000", "00-00-0000", QStringLiteral("00-00-0000"), QStringLiteral("0-0-0")},
        {5, "1999", "0-0-0000", "00-00-0000", QStringLiteral("00-00-0000"), QStringLiteral("0-0-0")},
    };
    CBItem* album = newItem();
    for (const Case& c : cases) {
        // The field supplies the type when the value is read back, while setValueFromString is
        // told the type as an argument. Both get the type of the row so that writing and reading
        // agree.
        Field* field = addField(QStringLiteral("F"), c.type);
        auto value = newValue(field);
        value->setValueFromString(QString::fromUtf8(c.input), album, c.type);
        const std::string label = s(Field::internalTypeString(c.type)) + " from \"" + c.input + "\"";
        EXPECT_EQ(s(value->strValue()), c.stored) << label;
        EXPECT_EQ(s(value->stringValue()), c.display) << label;
        // QVariant compares numbers across numeric types, so this checks the amount and not the
        // exact C++ type held.
        EXPECT_EQ(value->getValue(), c.value) << label;
        // Keeps "no value" apart from zero: type 3 gives nil for empty text but 0.0 for "0".
        EXPECT_EQ(CBIsNil(value->getValue()), CBIsNil(c.value)) << label;
        EXPECT_EQ(value->getSortValue(), c.sort) << label;
        // Emptiness follows the display text. The unknown date 0-0-0000 is shown as 00-00-0000 and
        // therefore does not count as empty.
        EXPECT_EQ(value->isEmptyValue(), QString::fromUtf8(c.display).isEmpty()) << label;
    }
}

// Here no type is passed, so the field's type decides how the object is stored. A fraction is cut
// off and not rounded for type 2: 12.9 becomes 12. Nil clears the text for types 2 and 3, whereas
// empty text given to setValueFromString becomes 0 for type 2.
TEST_F(CBUserDefinedValueTest, EachTypeSetFromATypedObject)
{
    const QVariant nil;
    struct Case
    {
        int type;
        QVariant object;
        const char* stored;
    } const cases[] = {
        {0, QStringLiteral("as typed"), "as typed"},
        {2, 12.9, "12"},
        {2, QStringLiteral("31st"), "31"},
        {2, nil, ""},
        {3, 0.0, "0"},
        {3, -0.5, "-0.5"},
        {3, QStringLiteral("3,000.25"), "3000.25"},
        {3, nil, ""},
        {4, true, "1"},
        {4, 0, "0"},
        {5, QStringLiteral("5-3-2001"), "5-3-2001"},
    };
    CBItem* album = newItem();
    for (const Case& c : cases) {
        Field* field = addField(QStringLiteral("F"), c.type);
        auto value = newValue(field);
        // Earlier text makes the nil rows meaningful: they must end up empty because setValue
        // cleared the text, not because nothing had been stored yet.
        value->setStrValue(QStringLiteral("old"));
        value->setValue(c.object, album);
        EXPECT_EQ(s(value->strValue()), c.stored) << c.type << " " << s(c.object.toString());
    }
}

TEST_F(CBUserDefinedValueTest, SortValuesOrderDatesAndNumbersByValue)
{
    CBItem* album = newItem();
    Field* date = addField(QStringLiteral("Bought"), Field::TypeDate);
    Field* number = addField(QStringLiteral("Plays"), Field::TypeInteger);
    std::vector<std::unique_ptr<CBUserDefinedValue>> dates, numbers;
    // The order is mixed on purpose and includes partial dates. A missing part counts as 0, so
    // 0-3-1999 comes before 5-3-1999, and 0-0-2000 comes after every date in 1999.
    for (const char* text : {"1-10-1999", "0-0-2000", "5-3-1999", "0-3-1999", "15-1-1998"}) {
        dates.push_back(newValue(date));
        dates.back()->setValueFromString(QString::fromLatin1(text), album, Field::TypeDate);
    }
    for (const char* text : {"10", "9", "-1", "100"}) {
        numbers.push_back(newValue(number));
        numbers.back()->setValueFromString(QString::fromLatin1(text), album, Field::TypeInteger);
    }
    // Date columns sort with alphaNumericCompare:, number columns with compare:.
    std::sort(dates.begin(), dates.end(), [](const auto& a, const auto& b) {
        // The digits must be compared as numbers. 5-3-1999 and 1-10-1999 have the sort texts
        // 1999-3-5 and 1999-10-1, and a plain string comparison would put October before March.
        // Only a result below zero counts as "before", since std::sort needs equal values to
        // compare as false.
        return CBString::alphaNumericCompare(a->getSortValue().toString(), b->getSortValue().toString()) < 0;
    });
    std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) {
        // The sort values are numbers here, so 9 comes before 10; compared as text, "10" would
        // come first.
        return CBCompareValues(a->getSortValue(), b->getSortValue()) < 0;
    });
    QStringList dateOrder, numberOrder;
    for (const auto& v : dates)
        dateOrder << v->strValue();
    for (const auto& v : numbers)
        numberOrder << v->strValue();
    EXPECT_EQ(dateOrder, QStringList({"15-1-1998", "0-3-1999", "5-3-1999", "1-10-1999", "0-0-2000"}));
    EXPECT_EQ(numberOrder, QStringList({"-1", "9", "10", "100"}));
}

TEST_F(CBUserDefinedValueTest, PickListValueRefersToItsEntryAndMovesTheItem)
{
    CBItem* album = newItem();
    Field* field = addField(QStringLiteral("Shelf"), Field::TypePickList);
    auto value = newValue(field);

    // The value is given a name, not an id. The matching entry is looked up or made, the album is
    // attached to it, and the entry's id becomes the stored text.
    value->setValue(QStringLiteral("Top"), album);
    CBUserDefinedLookupItem* top = value->getUserDefinedLookupItem();
    ASSERT_TRUE(top);
    EXPECT_GT(delegateIdOf(top), 0);
    // Since only the id is stored, the name shown is read through the entry each time, and the
    // stored text alone says nothing readable.
    EXPECT_EQ(value->strValue(), QString::number(delegateIdOf(top)));
    EXPECT_EQ(s(top->FieldMetaKey()), s(field->MetaKey()));
    EXPECT_EQ(s(value->stringValue()), "Top");
    EXPECT_EQ(entriesOfAlbum(field, album), QStringList({"Top"}));

    // Another name: the item leaves the first entry, which stays for other items.
    value->setValue(QStringLiteral("Bottom"), album);
    EXPECT_EQ(s(value->stringValue()), "Bottom");
    EXPECT_EQ(entriesOfAlbum(field, album), QStringList({"Bottom"}));
    // "Top" is still counted although no album is attached to it any more: moving an item does not
    // delete the entry it leaves.
    EXPECT_EQ(entryCount(field), 2);

    // A second item with an existing name shares the entry.
    CBItem* other = newItem();
    auto otherValue = newValue(field);
    otherValue->setValueFromString(QStringLiteral("Top"), other, Field::TypePickList);
    // Compares pointers, so it is the same entry object and not just another one with an equal
    // name.
    EXPECT_EQ(otherValue->getUserDefinedLookupItem(), top);
    EXPECT_EQ(entryCount(field), 2);

    // Entries of another field with the same name are not shared.
    Field* second = addField(QStringLiteral("Box"), Field::TypePickList);
    auto secondValue = newValue(second);
    secondValue->setValueFromString(QStringLiteral("Top"), album, Field::TypePickList);
    EXPECT_NE(secondValue->getUserDefinedLookupItem(), top);

    // The empty name clears the value and detaches the item.
    value->setValueFromString(QStringLiteral(""), album, Field::TypePickList);
    EXPECT_TRUE(value->strValue().isEmpty());
    EXPECT_EQ(s(value->stringValue()), "");
    // The album is still attached to "Top" of the field "Box" at this point. The list is empty
    // because the search covers only the entries of "Shelf".
    EXPECT_TRUE(entriesOfAlbum(field, album).isEmpty());
}

TEST_F(CBUserDefinedValueTest, CheckListWithADeletedEntrySkipsIt)
{
    CBItem* album = newItem();
    Field* field = addField(QStringLiteral("Mood"), Field::TypeCheckList);
    auto value = newValue(field);
    value->setValueFromString(QStringLiteral("Warm;Calm;Bright"), album, Field::TypeCheckList);
    // This list is taken before the deletion below and used after it. From then on only positions
    // 0 and 2 may be read, since position 1 refers to the deleted entry.
    const QList<CBUserDefinedLookupItem*> entries = value->getUserDefinedLookupItems();
    // The entries come back in the order they were typed, while the display text checked next is
    // sorted.
    ASSERT_EQ(delegateNamesOf(entries), QStringList({"Warm", "Calm", "Bright"}));
    EXPECT_EQ(s(value->stringValue()), "Bright;Calm;Warm"); // sorted by name
    EXPECT_EQ(entriesOfAlbum(field, album), QStringList({"Bright", "Calm", "Warm"}));

    const QString stored = value->strValue();
    context->deleteObject(entries.at(1));
    EXPECT_EQ(value->strValue(), stored); // kept until set again
    // The id of "Calm" is still in the stored text but no longer leads to an entry, so it is left
    // out and the others keep their order.
    EXPECT_EQ(delegateNamesOf(value->getUserDefinedLookupItems()), QStringList({"Warm", "Bright"}));
    EXPECT_EQ(s(value->stringValue()), "Bright;Warm");

    // Adding and removing by id.
    value->removeItemsFromCheckListByIDs(QString::number(delegateIdOf(entries.at(0))), album);
    EXPECT_EQ(s(value->stringValue()), "Bright");
    EXPECT_EQ(entriesOfAlbum(field, album), QStringList({"Bright"}));
    // The ids are joined with semicolons, like the names in the typed text. "Bright" is already
    // ticked, so this also checks that adding an id twice does not show or attach the entry twice.
    value->addItemsToCheckListByIDs(
        QStringLiteral("%1;%2").arg(delegateIdOf(entries.at(2))).arg(delegateIdOf(entries.at(0))), album);
    EXPECT_EQ(s(value->stringValue()), "Bright;Warm");
    EXPECT_EQ(entriesOfAlbum(field, album), QStringList({"Bright", "Warm"}));
}

// Converts the value, then the field, in the order the definitions editor does.
static void convert(CBUserDefinedValue& value, Field* field, int to, CBItem* item)
{
    // Only the new type is passed in, so the old type has to be taken from the field while the
    // field still has it. With the two calls swapped, the stored text would be read as if it were
    // already of the new type.
    value.changeFieldType(to, item);
    field->changeFieldType(to);
}

// Conversion works from the stored text. 2.75 becomes 2 because the fraction is dropped, "apples"
// becomes 0 because it has no leading number, and a date turned into text keeps the form 5-3-2001
// instead of the words shown for a date field.
TEST_F(CBUserDefinedValueTest, ConversionsBetweenPlainTypes)
{
    struct Case
    {
        int from;
        const char* text;
        int to;
        const char* stored;
        const char* display;
    } const cases[] = {
        {0, "12 apples", 2, "12", "12"},
        {0, "apples", 2, "0", "0"},
        {2, "7", 3, "7", "7"},
        {3, "2.75", 2, "2", "2"},
        {3, "-0.5", 0, "-0.5", "-0.5"},
        {0, "yes", 4, "1", "1"},
        {2, "0", 4, "0", "0"},
        {4, "1", 0, "1", "1"},
        {0, "5 Mar 2001", 5, "5-3-2001", "March 5, 2001"},
        {0, "12-2001", 5, "12-2001-0000", "00-00-0000"},
        {5, "5-3-2001", 0, "5-3-2001", "5-3-2001"},
        {5, "0-3-1999", 2, "0", "0"},
    };
    CBItem* album = newItem();
    for (const Case& c : cases) {
        Field* field = addField(QStringLiteral("F"), c.from);
        auto value = newValue(field);
        value->setValueFromString(QString::fromLatin1(c.text), album, c.from);
        convert(*value, field, c.to, album);
        EXPECT_EQ(s(value->strValue()), c.stored) << c.from << " \"" << c.text << "\" to " << c.to;
        EXPECT_EQ(s(value->stringValue()), c.display) << c.from << " \"" << c.text << "\" to " << c.to;
    }

    // An empty value is left alone.
    Field* field = addField(QStringLiteral("Empty"), Field::TypeText);
    // Nothing was ever set here, which differs from text without a number: "apples" converts to 0,
    // but a missing value must not turn into a zero that nobody entered.
    auto empty = newValue(field);
    convert(*empty, field, Field::TypeInteger, album);
    EXPECT_TRUE(empty->strValue().isEmpty());
}

TEST_F(CBUserDefinedValueTest, ConversionsToAndFromPickLists)
{
    CBItem* album = newItem();

    // Text to pick list: the entry is found or created and the item attached.
    Field* style = addField(QStringLiteral("Style"), Field::TypeText);
    auto styleValue = newValue(style);
    styleValue->setValueFromString(QStringLiteral("Jazz"), album, Field::TypeText);
    convert(*styleValue, style, Field::TypePickList, album);
    EXPECT_EQ(s(styleValue->stringValue()), "Jazz");
    EXPECT_EQ(entriesOfAlbum(style, album), QStringList({"Jazz"}));
    // Pick list to check list keeps the entry; back to text keeps the name and drops the entries.
    convert(*styleValue, style, Field::TypeCheckList, album);
    EXPECT_EQ(s(styleValue->stringValue()), "Jazz");
    // One entry means that the check list took over the entry of the pick list and did not make a
    // second "Jazz".
    EXPECT_EQ(entryCount(style), 1);
    convert(*styleValue, style, Field::TypeText, album);
    EXPECT_EQ(s(styleValue->strValue()), "Jazz");
    // The name has to be copied into the value before the entries go, because the stored text was
    // only an id until then.
    EXPECT_EQ(entryCount(style), 0);

    // A check list of three becoming a pick list keeps the first entry only.
    Field* mood = addField(QStringLiteral("Mood"), Field::TypeCheckList);
    auto moodValue = newValue(mood);
    moodValue->setValueFromString(QStringLiteral("Warm;Calm;Bright"), album, Field::TypeCheckList);
    convert(*moodValue, mood, Field::TypePickList, album);
    EXPECT_EQ(s(moodValue->stringValue()), "Warm");
    EXPECT_EQ(entriesOfAlbum(mood, album), QStringList({"Warm"}));
    // All three entries remain as choices of the field. The album is merely detached from "Calm"
    // and "Bright".
    EXPECT_EQ(entryCount(mood), 3);

    // A check list whose first entry is gone converts from the first one that is left.
    Field* tags = addField(QStringLiteral("Tags"), Field::TypeCheckList);
    auto tagsValue = newValue(tags);
    tagsValue->setValueFromString(QStringLiteral("Live;Remaster"), album, Field::TypeCheckList);
    context->deleteObject(tagsValue->getUserDefinedLookupItems().first());
    // Puts an id in front that belongs to no entry. The stored text now has 999, the id of the
    // deleted "Live" and the id of "Remaster", so the conversion has to pass over two ids before
    // it finds a name.
    tagsValue->setStrValue(QStringLiteral("999;") + tagsValue->strValue());
    convert(*tagsValue, tags, Field::TypeText, album);
    EXPECT_EQ(s(tagsValue->strValue()), "Remaster");
}

// A part that is "0" or empty counts as missing. Without a year there is no display text, but the
// XML form still writes day and month, as in "5 March". A day that does not exist, such as 30
// February 1999, gives neither.
TEST_F(CBUserDefinedValueTest, DatesInPartsAndTheirDisplay)
{
    struct Case
    {
        const char *year, *month, *day;
        const char* display; // nullptr: none
        const char* xml;
    } const cases[] = {
        {"1999", "0", "0", "1999", "<value>1999</value>"},
        {"1999", "3", "0", "March 1999", "<value>March 1999</value>"},
        {"1999", "3", "5", "March 5, 1999", "<value>March 5, 1999</value>"},
        {"0000", "0", "0", nullptr, ""},
        {"", "3", "5", nullptr, "<value>5 March</value>"},
        {"1999", "2", "30", nullptr, ""},
        // The week-based year of 1 January 2021 is 2020; the calendar year is meant.
        {"2021", "1", "0", "January 2021", "<value>January 2021</value>"},
        {"2021", "1", "1", "January 1, 2021", "<value>January 1, 2021</value>"},
    };
    for (const Case& c : cases) {
        const QString display = CBUserDefinedValue::getDateStringFromYear(QString::fromLatin1(c.year),
                                                                          QString::fromLatin1(c.month),
                                                                          QString::fromLatin1(c.day));
        // Checks for a null string, not just an empty one, because null is how the function
        // reports that there is nothing to display.
        EXPECT_EQ(display.isNull(), c.display == nullptr) << c.year << "-" << c.month << "-" << c.day;
        if (c.display)
            EXPECT_EQ(s(display), c.display);
        EXPECT_EQ(s(CBUserDefinedValue::exportYMDToXMLString(QString::fromLatin1(c.year), QString::fromLatin1(c.month),
                                                             QString::fromLatin1(c.day))),
                  c.xml)
            << c.year << "-" << c.month << "-" << c.day;
    }
    // With a format given, the date is written in that pattern in place of words.
    EXPECT_EQ(s(CBUserDefinedValue::exportYMDToXMLString(QStringLiteral("2021"), QStringLiteral("1"),
                                                         QStringLiteral("1"), QStringLiteral("yyyy-MM-dd"))),
              "<value>2021-01-01</value>");

    Field* field = addField(QStringLiteral("Bought"), Field::TypeDate);
    auto value = newValue(field);
    // An empty string and a null string are both stored as 0, so only the year remains.
    value->setDateFromYear(QStringLiteral("2001"), QStringLiteral(""), QString());
    EXPECT_EQ(s(value->strValue()), "0-0-2001");
    // The starting letters show that all three arguments are overwritten. The parts "0", "0" and
    // "2001" joined together give 002001.
    QString day = QStringLiteral("d"), month = QStringLiteral("m"), year = QStringLiteral("y");
    value->getDateStringParts(day, month, year);
    EXPECT_EQ(s(day + month + year), "002001");
    EXPECT_EQ(s(value->unformattedStringValue()), "0-0-2001");

    // Only date fields take a date.
    Field* text = addField(QStringLiteral("Note"), Field::TypeText);
    auto textValue = newValue(text);
    textValue->setDateFromYear(QStringLiteral("2001"), QStringLiteral("1"), QStringLiteral("1"));
    // Null, not merely empty: the call left the text value untouched.
    EXPECT_TRUE(textValue->strValue().isNull());
    EXPECT_TRUE(textValue->getDateParts().isEmpty());

    // Month names are matched without regard to case. An unknown month is dropped, leaving two
    // parts, and text that does not begin with a day gives no parts at all.
    EXPECT_EQ(CBUserDefinedValue::getDatePartsFromString(QStringLiteral("5 mar 2001")), QStringList({"5", "3", "2001"}));
    EXPECT_EQ(CBUserDefinedValue::getDatePartsFromString(QStringLiteral("5 Brumaire 2001")), QStringList({"5", "2001"}));
    EXPECT_TRUE(CBUserDefinedValue::getDatePartsFromString(QStringLiteral("March 2001")).isEmpty());
}

TEST_F(CBUserDefinedValueTest, ValueOfARemovedFieldAnswersItsText)
{
    Field* field = addField(QStringLiteral("Gone"), Field::TypeCheckbox, QStringLiteral("1"), 4);
    auto value = newValue(field);
    // Sets the stored text directly, without conversion. While the field exists, a checkbox with
    // empty text shows "0"; once the field is gone, the same text is shown as it is.
    value->setStrValue(QStringLiteral(""));
    EXPECT_EQ(s(value->stringValue()), "0");
    EXPECT_EQ(value->getFieldIndex(), 4);

    fields().removeUserDefinedField(field);
    context->deleteObject(field);
    EXPECT_EQ(value->field(), nullptr);
    EXPECT_EQ(s(value->stringValue()), "");
    EXPECT_EQ(value->getFieldIndex(), -1);
    // Without a field there is no type to convert to, so the value keeps its empty text.
    value->setValue(QStringLiteral("1"), newItem());
    EXPECT_EQ(s(value->strValue()), "");
    // This call still works because the type comes as an argument. For a plain number no item is
    // needed either, hence the null pointer.
    value->setValueFromString(QStringLiteral("12 bars"), nullptr, Field::TypeInteger);
    EXPECT_EQ(s(value->strValue()), "12");
    QString xml;
    value->exportXMLToString(xml, false);
    // Neither a definition nor a value is written, although the value holds "12", because both
    // depend on the field.
    EXPECT_EQ(s(xml), "<userdefinedvalue></userdefinedvalue>");
}

// Zero and "no" are real values and get an element, while empty text gets none. A checkbox carries
// its state in the boolvalue attribute beside the word, and text is escaped.
TEST_F(CBUserDefinedValueTest, ValueElementOfEachType)
{
    CBItem* album = newItem();
    struct Case
    {
        int type;
        const char* input;
        const char* value; // the part after the definition
    } const cases[] = {
        {0, "Rhythm & Blues", "<value>Rhythm &amp; Blues</value>"},
        {2, "12", "<value>12</value>"},
        {3, "0", "<value>0</value>"},
        {4, "1", "<value boolvalue=\"1\">Yes</value>"},
        {4, "0", "<value boolvalue=\"0\">No</value>"},
        {5, "5-3-2001", "<value>5-3-2001</value>"},
        {0, "", ""},
        {3, "", ""},
    };
    for (const Case& c : cases) {
        Field* field = addField(QStringLiteral("F"), c.type);
        auto value = newValue(field);
        value->setValueFromString(QString::fromUtf8(c.input), album, c.type);
        QString definition, xml;
        field->exportXMLToString(definition);
        value->exportXMLToString(xml, false);
        // The definition is taken from the field's own export, so this test depends only on the
        // wrapper and the value part and not on how a definition is written.
        EXPECT_EQ(s(xml), s(QStringLiteral("<userdefinedvalue>") + definition + QString::fromUtf8(c.value) +
                            QStringLiteral("</userdefinedvalue>")))
            << c.type << " " << c.input;
    }

    // For a details template a date is written in words.
    Field* date = addField(QStringLiteral("Bought"), Field::TypeDate);
    auto dateValue = newValue(date);
    dateValue->setValueFromString(QStringLiteral("5-3-2001"), album, Field::TypeDate);
    QString templateXML;
    dateValue->exportXMLToString(templateXML, true);
    // Compares only the end, since the definition in front of it does not matter here. With false
    // as the second argument the same date is written as 5-3-2001.
    EXPECT_TRUE(templateXML.endsWith(QStringLiteral("</userdefinedfield><value>March 5, 2001</value></userdefinedvalue>")))
        << s(templateXML);
}

TEST_F(CBUserDefinedValueTest, XMLRoundTripOfEveryTypeInTheSameAndInAnotherCollection)
{
    CBItem* album = newItem();
    struct Case
    {
        int type;
        const char* input;
        const char* levels;
    } const cases[] = {
        {0, "Rhythm & Blues <live>", "1"},
        {1, "Top Shelf", "1;8"},
        {2, "-12", "8"},
        {3, "0.125", "1"},
        {4, "1", "1"},
        {5, "0-3-1999", "1;8"},
        {6, "Warm;Calm", "1"},
    };
    QStringList exported, displays;
    for (const Case& c : cases) {
        // Name, levels and index differ between rows, so that the second half can tell from the
        // field it reads which definition the field was made from.
        Field* field = addField(QStringLiteral("Field %1").arg(c.type), c.type, QString::fromLatin1(c.levels), c.type);
        auto value = newValue(field);
        value->setValueFromString(QString::fromUtf8(c.input), album, c.type);
        QString xml;
        value->exportXMLToString(xml, false);
        exported << xml;
        displays << value->stringValue();

        // Read back in the same collection: the same field, the same stored text.
        ParsedXML parsed(xml);
        ASSERT_TRUE(parsed.root()) << s(xml);
        // Counted before reading: if the definition failed to match the existing field, a second
        // field would be added and the count would grow.
        const qsizetype fieldCount = fields().userDefinedFields().size();
        CBUserDefinedValue read;
        read.setContext(context.get());
        read.loadValueFromXMLNode(parsed.root(), album);
        EXPECT_EQ(fields().userDefinedFields().size(), fieldCount) << s(xml);
        EXPECT_EQ(s(read.fieldMetaKey()), s(field->MetaKey()));
        // For pick and check lists the stored text consists of ids, so equal text means that the
        // existing entries were found again by name.
        EXPECT_EQ(s(read.strValue()), s(value->strValue())) << s(xml);
    }
    ASSERT_TRUE(context->save());

    // Into an empty collection: each field is made once from its definition, entries by name.
    delegate.setMainDocumentContext(nullptr);
    context = openCollection(QStringLiteral("Other_data"));
    delegate.setMainDocumentContext(context.get());
    CBItem* other = newItem();
    // The first pass creates the seven fields. The second must find them again, so the count stays
    // at seven.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < exported.size(); ++i) {
            ParsedXML parsed(exported.at(i));
            CBUserDefinedValue read;
            read.setContext(context.get());
            read.loadValueFromXMLNode(parsed.root(), other);
            ASSERT_TRUE(read.field()) << s(exported.at(i));
            EXPECT_EQ(read.field()->FieldType(), cases[i].type);
            EXPECT_EQ(s(read.field()->FieldName()), s(QStringLiteral("Field %1").arg(cases[i].type)));
            EXPECT_EQ(s(read.field()->TableViewTypes()), cases[i].levels);
            EXPECT_EQ(read.field()->FieldIndex(), cases[i].type);
            // The display text is compared and not the stored text, because entries made in
            // another collection may have other ids.
            EXPECT_EQ(s(read.stringValue()), s(displays.at(i))) << s(exported.at(i));
        }
        EXPECT_EQ(fields().userDefinedFields().size(), qsizetype(std::size(cases))) << "pass " << pass;
    }
}

// The item exports write a date in words, in the user's locale; reading that back gives the date
// stored, whole or in part. A "d MMM yyyy" text still reads as before.
TEST_F(CBUserDefinedValueTest, DatesWrittenInWordsReadBackAsStored)
{
    CBItem* album = newItem();
    Field* field = addField(QStringLiteral("Bought"), Field::TypeDate);
    const struct
    {
        const char* locale;
        const char* stored;
    } cases[] = {
        {"en_US", "5-3-2001"}, {"en_US", "0-3-1999"}, {"en_US", "5-3-0000"}, {"en_US", "0-0-1987"},
        {"de_DE", "5-3-2001"}, {"de_DE", "0-12-1999"}, {"fr_FR", "31-1-2020"},
    };
    // A default-constructed QLocale is a copy of the current default. It is kept because
    // setDefault below acts on the whole process and would otherwise affect later tests.
    const QLocale saved;
    for (const auto& c : cases) {
        // Must come before both the export and the reading, so that month names are written and
        // recognised in the same language.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        auto value = newValue(field);
        value->setValueFromString(QString::fromLatin1(c.stored), album, Field::TypeDate);
        ASSERT_EQ(s(value->strValue()), c.stored);
        QString xml;
        // The second argument asks for the date in words. The row 5-3-0000 has a day and month but
        // no year, and it must come back with the year still unknown.
        value->exportXMLToString(xml, true);
        ParsedXML parsed(xml);
        ASSERT_TRUE(parsed.root()) << s(xml);
        CBUserDefinedValue read;
        read.setContext(context.get());
        read.loadValueFromXMLNode(parsed.root(), album);
        EXPECT_EQ(s(read.strValue()), c.stored) << c.locale << " " << s(xml);
    }
    QLocale::setDefault(saved);

    QString definition;
    field->exportXMLToString(definition);
    ParsedXML older(QStringLiteral("<userdefinedvalue>") + definition
                    + QStringLiteral("<value>5 Mar 2001</value></userdefinedvalue>"));
    CBUserDefinedValue read;
    read.setContext(context.get());
    read.loadValueFromXMLNode(older.root(), album);
    EXPECT_EQ(s(read.strValue()), "5-3-2001");
}

// Each element lacks something different: the definition, the id of a pick list entry, the
// boolvalue attribute of a checkbox, the text itself, or the whole value element. Reading must
// leave the value empty and not fall back on the text between the tags.
TEST_F(CBUserDefinedValueTest, IncompleteValueElementsLeaveNoText)
{
    CBItem* album = newItem();
    const char* const elements[] = {
        "<userdefinedvalue><value>orphan</value></userdefinedvalue>",
        "<userdefinedvalue><userdefinedfield><label>S</label><type>lookup</type><listtypes><listtype>2</listtype>"
        "</listtypes></userdefinedfield><value>no id</value></userdefinedvalue>",
        "<userdefinedvalue><userdefinedfield><label>B</label><type>bool</type><listtypes><listtype>2</listtype>"
        "</listtypes></userdefinedfield><value>Yes</value></userdefinedvalue>",
        "<userdefinedvalue><userdefinedfield><label>T</label><type>string</type><listtypes><listtype>2</listtype>"
        "</listtypes></userdefinedfield><value></value></userdefinedvalue>",
        "<userdefinedvalue><userdefinedfield><label>L</label><type>multilookup</type></userdefinedfield>"
        "</userdefinedvalue>",
    };
    for (const char* element : elements) {
        ParsedXML parsed(QString::fromLatin1(element));
        CBUserDefinedValue read;
        read.setContext(context.get());
        read.loadValueFromXMLNode(parsed.root(), album);
        EXPECT_TRUE(read.strValue().isEmpty()) << element;
    }
    // An unknown type name still makes a field, which behaves like text.
    ParsedXML parsed(QStringLiteral("<userdefinedvalue><userdefinedfield><label>Odd</label><type>colour</type>"
                                    "<listtypes><listtype>7</listtype></listtypes></userdefinedfield>"
                                    "<value>teal</value></userdefinedvalue>"));
    CBUserDefinedValue read;
    read.setContext(context.get());
    read.loadValueFromXMLNode(parsed.root(), album);
    ASSERT_TRUE(read.field());
    // 99 is the type given to a name that is not known. The list type 7 is not kept either, and
    // the field ends up with level 1.
    EXPECT_EQ(read.field()->FieldType(), 99);
    EXPECT_EQ(s(read.field()->TableViewTypes()), "1");
    EXPECT_EQ(s(read.stringValue()), "teal");
}

TEST_F(CBUserDefinedValueTest, MusicEntryCountsAndAttachesItemsByLevel)
{
    Field* field = addField(QStringLiteral("Shelf"), Field::TypePickList, QStringLiteral("1;8"));
    auto value = newValue(field);
    CBItem* album = newItem();
    // Setting the value already attaches the first album, which is why the counts below are one
    // higher than the items added by hand.
    value->setValueFromString(QStringLiteral("Top"), album, Field::TypePickList);
    auto* entry = dynamic_cast<CBMusicUserDefinedLookupItem*>(value->getUserDefinedLookupItem());
    ASSERT_TRUE(entry);

    entry->addItemsObject(newItem());
    QList<CBItem*> tracks{newItem(QStringLiteral("Track")), newItem(QStringLiteral("Track")),
                          newItem(QStringLiteral("Track"))};
    entry->addCollectibles(tracks);
    entry->addCollectibles({});
    entry->addItemsObject(newItem(QStringLiteral("Loan"))); // not a level: ignored
    // One album from the value, one added directly and three tracks make five. The empty list adds
    // nothing, and the "Loan" item is not counted.
    EXPECT_EQ(entry->used(), 5);
    EXPECT_EQ(entry->Albums().size(), 2);
    EXPECT_EQ(entry->Tracks().size(), 3);
    EXPECT_EQ(entry->Collectibles().size(), 5);
    EXPECT_EQ(entry->allTracks().size(), 3);

    entry->removeItemsObject(tracks.at(0));
    EXPECT_EQ(entry->used(), 4);
    // Reading by key must give the same up-to-date number as the method.
    EXPECT_EQ(entry->valueForKey(QStringLiteral("used")).toInt(), 4);
}
