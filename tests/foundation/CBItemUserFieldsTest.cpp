// User-field values kept on an item: setting, removing, converting, merging, migrating, the XML
// forms and the key forms that lists, columns and predicates use.

#include "CBUserFieldFixture.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "store/CBPredicate.h"

using Field = CBUserDefinedField;

namespace {

// Reads the names by key, in list order and with duplicates kept, so a comparison checks the order
// of entries too. Null entries are not skipped; the caller must pass a list without them.
QStringList namesOf(const QList<CBUserDefinedLookupItem*>& entries)
{
    QStringList names;
    for (const CBUserDefinedLookupItem* entry : entries)
        names.append(entry->valueForKey(QStringLiteral("DisplayName")).toString());
    return names;
}

// The id is returned as text because mergeItemsForMetaKey takes both of its ids in that form.
QString idOf(const CBUserDefinedLookupItem* entry)
{
    return entry->valueForKey(QStringLiteral("UniqueID")).toString();
}

} // namespace

// Adds nothing to the fixture; it exists so that these tests run under a suite name of their own.
class CBItemUserFieldsTest : public CBUserFieldFixture
{
};

// Empty input behaves in two ways: with no value on the item it creates none and returns null,
// while an existing value is kept and emptied. Taking a value off the item is a separate call,
// made at the end by field list.
TEST_F(CBItemUserFieldsTest, SettingCreatesValuesOnlyForNonEmptyInput)
{
    CBItem* album = newItem();
    Field* text = addField(QStringLiteral("Note"), Field::TypeText);
    Field* number = addField(QStringLiteral("Count"), Field::TypeInteger);

    // Three kinds of nothing are tried: a null string, a variant holding a null string and an
    // invalid variant. The integer field comes later, since its 7 must be the second value on the
    // item.
    EXPECT_EQ(album->addUserDefinedValueFromString(QString(), text), nullptr);
    EXPECT_EQ(album->addUserDefinedValue(QVariant(QString()), text), nullptr);
    EXPECT_EQ(album->addUserDefinedValue(QVariant(), text), nullptr);
    EXPECT_TRUE(album->getUserDefinedValues().isEmpty());

    CBUserDefinedValue* value = album->addUserDefinedValueFromString(QStringLiteral("first"), text);
    ASSERT_TRUE(value);
    // An existing value takes the empty text; it is not removed.
    EXPECT_EQ(album->addUserDefinedValueFromString(QString(), text), value);
    EXPECT_EQ(album->getUserDefinedValues().size(), 1);
    EXPECT_EQ(s(value->strValue()), "");

    CBUserDefinedValue* count = album->addUserDefinedValue(QVariant(7), number);
    ASSERT_TRUE(count);
    // Compares pointers, so the lookup has to return the very object that the add call returned,
    // not an equal copy.
    EXPECT_EQ(album->getUserDefinedValueForMetaKey(number->MetaKey()), count);
    EXPECT_EQ(album->getUserDefinedValueForField(number)->getValue().toInt(), 7);

    // Removing by field must leave the values of other fields alone: the same count object is
    // still there afterwards.
    album->removeUserDefinedValuesFromFieldList({text});
    EXPECT_EQ(album->getUserDefinedValues(), QList<CBUserDefinedValue*>({count}));
}

// The overload that takes a field name looks the field up or creates it. Two items using the same
// name, type and last argument therefore end with one field and equal meta keys, but with a value
// each.
TEST_F(CBItemUserFieldsTest, SettingByNameCreatesTheFieldOnce)
{
    CBItem* album = newItem();
    CBItem* other = newItem();
    CBUserDefinedValue* a = album->addUserDefinedValue(QStringLiteral("Blue"), QStringLiteral("Colour"),
                                                       Field::TypePickList, QStringLiteral("1"));
    CBUserDefinedValue* b = other->addUserDefinedValue(QStringLiteral("Red"), QStringLiteral("Colour"),
                                                       Field::TypePickList, QStringLiteral("1"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(fields().userDefinedFields().size(), 1);
    EXPECT_EQ(a->fieldMetaKey(), b->fieldMetaKey());
    EXPECT_EQ(s(a->stringValue()), "Blue");
    // The album already holds Blue here, yet empty text by name returns null. This differs from
    // addUserDefinedValueFromString on a text field, which hands back the existing value, so
    // callers can't treat a null result as proof that the item has no value.
    EXPECT_EQ(album->addUserDefinedValue(QString(), QStringLiteral("Colour"), Field::TypePickList, QStringLiteral("1")),
              nullptr);
}

// A field has no attribute of its own on the item, so its meta key is wrapped in a marker that
// says which form is wanted: a suffix for the plain and sort forms, a prefix for pick-list and
// check-list entries. The same keys must work for reading, writing and filtering.
TEST_F(CBItemUserFieldsTest, KeyFormsReachValuesThroughKeyPathsAndPredicates)
{
    CBItem* album = newItem();
    // The sort form of a removed field is compared with this number further down, so the item
    // needs one first.
    album->autoSetUniqueID();
    Field* text = addField(QStringLiteral("Note"), Field::TypeText);
    Field* number = addField(QStringLiteral("Count"), Field::TypeInteger);
    Field* date = addField(QStringLiteral("Seen"), Field::TypeDate);
    Field* mood = addField(QStringLiteral("Mood"), Field::TypeCheckList);
    Field* colour = addField(QStringLiteral("Colour"), Field::TypePickList);

    // For the meta key UDFxUDFxzzzzzzzzzz and the form xUDFxstring this gives
    // UDFxUDFxzzzzzzzzzzxUDFxstring. The explicit return type makes a real QString even where Qt's
    // string builder turns + into an expression that refers to its operands.
    const auto key = [](const Field* f, const char* form) -> QString { return f->MetaKey() + QLatin1String(form); };
    const auto itemsKey = [](const Field* f, const char* prefix) -> QString { return QLatin1String(prefix) + f->MetaKey(); };

    // No value yet: the field's empty value.
    EXPECT_EQ(album->valueForKeyPath(key(text, "xUDFxstring")), QVariant(QString()));
    // The empty value depends on the type: an empty string for text, but nil for an integer, so
    // that a missing number is not mistaken for 0.
    EXPECT_TRUE(CBIsNil(album->valueForKeyPath(key(number, "xUDFxstring"))));

    // Neither field has a value on the album yet, so writing through the key path has to create
    // it, not just change it.
    album->setValueForKeyPath(QStringLiteral("hello"), key(text, "xUDFxstring"));
    album->setValueForKeyPath(12, key(number, "xUDFxstring"));
    // Day, month, year: the sort form read back below is 2001-3-5, with the year first and no zero
    // padding.
    album->addUserDefinedValueFromString(QStringLiteral("5-3-2001"), date);
    album->addUserDefinedValueFromString(QStringLiteral("Warm;Calm"), mood);
    album->addUserDefinedValueFromString(QStringLiteral("Green"), colour);

    EXPECT_EQ(s(album->valueForKeyPath(key(text, "xUDFxstring")).toString()), "hello");
    EXPECT_EQ(album->valueForKeyPath(key(number, "xUDFxstring")).toInt(), 12);
    EXPECT_EQ(s(album->valueForKeyPath(key(date, "xUDFxsortString")).toString()), "2001-3-5");
    // The plural prefix yields a list of variants, which the lambda unpacks into entries. They
    // come in the order they were entered, Warm before Calm, not by name.
    EXPECT_EQ(namesOf([&] {
                  QList<CBUserDefinedLookupItem*> out;
                  for (const QVariant& v : album->valueForKeyPath(itemsKey(mood, "UDFItemsxUDFx")).toList())
                      out.append(CBCast<CBUserDefinedLookupItem>(v));
                  return out;
              }()),
              QStringList({"Warm", "Calm"}));
    // The singular prefix yields one entry object, so the key path can go on into its attributes.
    EXPECT_EQ(s(album->valueForKeyPath(itemsKey(colour, "UDFItemxUDFx") + QStringLiteral(".DisplayName")).toString()),
              "Green");
    // This suffix gives the item itself, not its title.
    EXPECT_EQ(CBObjectFromVariant(album->valueForKeyPath(QStringLiteral("Title_columnKey"))), album);

    // A removed field: nil for the value, the item's number for the sort form, never an error.
    const QString gone = QStringLiteral("UDFxUDFxzzzzzzzzzz");
    EXPECT_TRUE(CBIsNil(album->valueForKeyPath(gone + QStringLiteral("xUDFxstring"))));
    EXPECT_EQ(album->valueForKeyPath(gone + QStringLiteral("xUDFxsortString")).toString(),
              QString::number(album->UniqueID()));
    EXPECT_TRUE(CBIsNil(album->valueForKeyPath(QStringLiteral("noSuchKey"))));
    // There is no expectation on purpose: the write to an unknown key must be ignored, and a
    // thrown exception would fail the test.
    album->setValueForKeyPath(QStringLiteral("x"), QStringLiteral("noSuchKey"));

    // Has a note but no count, so it serves as the nil case for the number predicates.
    CBItem* other = newItem();
    other->addUserDefinedValueFromString(QStringLiteral("bye"), text);
    const QVariantList items = {CBVariant(album), CBVariant(other)};
    const auto matches = [&](const QString& format, const QVariantList& args) {
        return CBPredicate::predicateWithFormat(format, args)->filteredList(items);
    };
    EXPECT_EQ(matches(QStringLiteral("%K = %@"), QVariantList{key(text, "xUDFxstring"), QStringLiteral("hello")}),
              QVariantList({CBVariant(album)}));
    // 12 is above 10 and matches; the other item's nil count must not match a comparison.
    EXPECT_EQ(matches(QStringLiteral("%K > 10"), QVariantList{key(number, "xUDFxstring")}), QVariantList({CBVariant(album)}));
    EXPECT_EQ(matches(QStringLiteral("%K = nil"), QVariantList{key(number, "xUDFxstring")}), QVariantList({CBVariant(other)}));
}

// An item converts its own value when a field changes type, and drops it when the field's new list
// of table view types no longer covers the item.
TEST_F(CBItemUserFieldsTest, FieldChangesConvertOrDropTheValue)
{
    CBItem* album = newItem();
    Field* count = addField(QStringLiteral("Count"), Field::TypeText);
    album->addUserDefinedValueFromString(QStringLiteral("12"), count);
    // The item is converted first, while the field still says text, and the field's own type is
    // changed after it. The text 12 then reads back as the number 12.
    album->changeFieldType(Field::TypeInteger, count->MetaKey());
    count->changeFieldType(Field::TypeInteger);
    EXPECT_EQ(album->getUserDefinedValueForField(count)->getValue(), QVariant(qlonglong(12)));

    // The value stays where the semicolon list contains 1, wherever it stands: 3;1 keeps it, 2;3
    // drops it.
    struct Case
    {
        const char* types;
        bool kept;
    } cases[] = {{"2;3", false}, {"3;1", true}, {"1", true}};
    for (const Case& c : cases) {
        CBItem* item = newItem();
        // The type list is part of the name, so each case works on a field of its own.
        Field* field = addField(QStringLiteral("Level %1").arg(QLatin1String(c.types)), Field::TypeText);
        item->addUserDefinedValueFromString(QStringLiteral("x"), field);
        item->changeTableViewType(QLatin1String(c.types), field->MetaKey());
        EXPECT_EQ(item->getUserDefinedValueForField(field) != nullptr, c.kept) << c.types;
    }
}

// Merging swaps one entry of the value for another that this item did not have before; the value
// object itself stays, which is why the old pointer is read again afterwards.
TEST_F(CBItemUserFieldsTest, MergingCheckListEntriesReplacesThemByTheTarget)
{
    CBItem* album = newItem();
    Field* mood = addField(QStringLiteral("Mood"), Field::TypeCheckList);
    CBUserDefinedValue* value = album->addUserDefinedValueFromString(QStringLiteral("Warm;Calm"), mood);
    CBItem* other = newItem();
    other->addUserDefinedValueFromString(QStringLiteral("Cosy"), mood);
    const QList<CBUserDefinedLookupItem*> entries = value->getUserDefinedLookupItems();
    // value(0) gives null on an empty list, where at(0) would be out of range, so the check below
    // can report the failure.
    const CBUserDefinedLookupItem* cosy = other->userLookupItemsForMetaKey(mood->MetaKey()).value(0);
    ASSERT_EQ(entries.size(), 2);
    ASSERT_TRUE(cosy);

    // The first id is the entry to replace, Warm, and the second is the target, Cosy. Calm is not
    // involved and must survive.
    album->mergeItemsForMetaKey(mood->MetaKey(), idOf(entries.at(0)), idOf(cosy));
    EXPECT_EQ(s(value->stringValue()), "Calm;Cosy");
    EXPECT_TRUE(album->userLookupItemsForMetaKey(QStringLiteral("UDFxUDFxzzzzzzzzzz")).isEmpty());
}

// Migration creates the user field, copies the text into it and empties the old attribute, so
// running it again finds nothing to move.
TEST_F(CBItemUserFieldsTest, OldTextFieldMovesIntoAUserField)
{
    // The user text attributes and their migration are reached through CBCollectible, hence the
    // cast from the plain item.
    auto* album = dynamic_cast<CBCollectible*>(newItem());
    ASSERT_TRUE(album);
    album->setUserText1(QStringLiteral("signed copy"));
    album->migrateUserText(QStringLiteral("UserText1"), QString(), QStringLiteral("1"));
    ASSERT_EQ(fields().userDefinedFields().size(), 1);
    const Field* field = fields().userDefinedFields().at(0);
    EXPECT_EQ(s(field->FieldName()), "UserText1"); // no name given: the key
    EXPECT_EQ(field->FieldType(), Field::TypeText);
    EXPECT_EQ(s(album->getUserDefinedValueForField(field)->strValue()), "signed copy");
    EXPECT_TRUE(album->UserText1().isEmpty());

    // An empty old text changes nothing.
    album->migrateUserText(QStringLiteral("UserText2"), QStringLiteral("Other"), QStringLiteral("1"));
    EXPECT_EQ(fields().userDefinedFields().size(), 1);
}

// Saves one value of each listed type, reads it into a second item and compares the two. Order
// matters in this test: the storage checks have to come before the export, because exporting
// reorders the album's own list.
TEST_F(CBItemUserFieldsTest, EveryTypeRoundTripsThroughTheXMLForms)
{
    CBItem* album = newItem();
    struct Case
    {
        const char* name;
        int type;
        const char* input;
    } cases[] = {
        {"Note", Field::TypeText, "Tom & Jerry <live>"},
        {"Colour", Field::TypePickList, "Blue"},
        {"Count", Field::TypeInteger, "-3"},
        {"Weight", Field::TypeDecimal, "2.5"},
        {"Signed", Field::TypeCheckbox, "1"},
        {"Seen", Field::TypeDate, "5-3-2001"},
        {"Mood", Field::TypeCheckList, "Warm;Calm;Bright"},
    };
    // Starts at 7 and is decremented before use, so Note gets index 6 and Mood, added last, gets
    // 0.
    int index = int(std::size(cases));
    for (const Case& c : cases) // indexes descend, so the export form reorders
        album->addUserDefinedValueFromString(QLatin1String(c.input), addField(QLatin1String(c.name), c.type,
                                                                              QStringLiteral("1"), --index));
    // A check-list entry deleted since: left out on the way through.
    const Field* mood = fields().userDefinedFields().last();
    // Deletes Calm, the second entry, while the value still refers to it. Saving must skip the
    // entry without losing the rest of the value.
    context->deleteObject(album->userLookupItemsForMetaKey(mood->MetaKey()).at(1));

    const QString stored = album->saveUserDefinedValuesToXML();
    CBItem* copy = newItem();
    copy->loadUserDefinedValuesFromXML(stored);
    // Must stop the test on a mismatch, since the loop indexes the album's values and the cases
    // with the copy's positions.
    ASSERT_EQ(copy->getUserDefinedValues().size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < copy->getUserDefinedValues().size(); ++i) {
        const CBUserDefinedValue* read = copy->getUserDefinedValues().at(i);
        const CBUserDefinedValue* original = album->getUserDefinedValues().at(i);
        EXPECT_EQ(read->fieldMetaKey(), original->fieldMetaKey()) << cases[i].name;
        EXPECT_EQ(s(read->stringValue()), s(original->stringValue())) << cases[i].name;
    }
    // The text is in name order, so Bright comes before Warm although Warm was entered first.
    EXPECT_EQ(s(copy->getUserDefinedValueForMetaKey(mood->MetaKey())->stringValue()), "Bright;Warm");
    EXPECT_EQ(copy->saveUserDefinedValuesToXML(), album->saveUserDefinedValuesToXML());

    // The export form orders by field index; the storage form kept the list order.
    QString exported;
    // Sorts the album's values in place as a side effect: Mood is first in the item's list
    // afterwards, as the next check shows. The stored string was taken earlier and still has Note
    // first.
    album->exportUDFXMLToString(exported);
    EXPECT_EQ(s(album->getUserDefinedValues().first()->fieldMetaKey()), s(mood->MetaKey()));
    EXPECT_LT(exported.indexOf(QStringLiteral("<label>Mood</label>")), exported.indexOf(QStringLiteral("<label>Note</label>")));
    EXPECT_LT(stored.indexOf(QStringLiteral("<label>Note</label>")), stored.indexOf(QStringLiteral("<label>Mood</label>")));
}

// Loading does not merge two elements of one field; both become values, and lookup by field
// returns the first. Input that can't be used leaves the existing values untouched.
TEST_F(CBItemUserFieldsTest, ReadingKeepsDuplicatesAndIgnoresBadXML)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    CBItem* source = newItem();
    source->addUserDefinedValueFromString(QStringLiteral("one"), note);
    QString element;
    source->getUserDefinedValueForField(note)->exportXMLToString(element, false);
    // Changes the text and leaves the label Note alone, so both elements belong to the same field.
    QString twice = element;
    twice.replace(QStringLiteral("one"), QStringLiteral("two"));

    CBItem* item = newItem();
    // Passing both strings to one arg call fills the places in a single pass, so a percent sign
    // followed by a digit inside the first element would not be replaced.
    item->loadUserDefinedValuesFromXML(QStringLiteral("<userdefinedvalues>%1%2</userdefinedvalues>").arg(element, twice));
    ASSERT_EQ(item->getUserDefinedValues().size(), 2);
    EXPECT_EQ(s(item->getUserDefinedValueForField(note)->strValue()), "one");

    // An unclosed element, plain text, empty input and well-formed XML with a different root. The
    // count is checked after each, so a load that cleared the list before parsing would show.
    for (const char* bad : {"<userdefinedvalues><userdefinedvalue>", "not xml", "", "<other/>"}) {
        item->loadUserDefinedValuesFromXML(QLatin1String(bad));
        EXPECT_EQ(item->getUserDefinedValues().size(), 2) << bad;
    }
}

// The entry's other attributes move along with its name, and the old relation is set to nil once
// the new value is in place.
TEST_F(CBItemUserFieldsTest, OldPickListValueMovesIntoAUserPickList)
{
    CBItem* album = newItem();
    auto* old = dynamic_cast<CBItem*>(
        CBItem::objectWithEntityName(QStringLiteral("AlbumLookup1"), QStringLiteral("DisplayName"),
                                     QStringLiteral("Gatefold"), context.get()));
    ASSERT_TRUE(old);
    old->setValueForKey(QStringLiteral("http://example.org/g"), QStringLiteral("URL"));
    // Differs from the display name on purpose, so a sort name derived from that name would not
    // pass for the copied one.
    old->setValueForKey(QStringLiteral("Gatefold, sorted"), QStringLiteral("SortName"));
    album->setValueForKey(CBVariant(old), QStringLiteral("AlbumLookup1"));

    album->migrateUserLookup(QStringLiteral("AlbumLookup1"), QStringLiteral("Sleeve"), QStringLiteral("1"));
    ASSERT_EQ(fields().userDefinedFields().size(), 1);
    const Field* field = fields().userDefinedFields().at(0);
    EXPECT_EQ(s(field->FieldName()), "Sleeve");
    EXPECT_EQ(field->FieldType(), Field::TypePickList);
    const CBUserDefinedValue* value = album->getUserDefinedValueForField(field);
    ASSERT_TRUE(value);
    const CBUserDefinedLookupItem* entry = value->getUserDefinedLookupItem();
    ASSERT_TRUE(entry);
    EXPECT_EQ(s(entry->valueForKey(QStringLiteral("DisplayName")).toString()), "Gatefold");
    EXPECT_EQ(s(entry->valueForKey(QStringLiteral("URL")).toString()), "http://example.org/g");
    EXPECT_EQ(s(entry->valueForKey(QStringLiteral("SortName")).toString()), "Gatefold, sorted");
    EXPECT_TRUE(CBIsNil(album->valueForKey(QStringLiteral("AlbumLookup1"))));

    // Nothing to move: nothing changes.
    album->migrateUserLookup(QStringLiteral("AlbumLookup2"), QStringLiteral("Other"), QStringLiteral("1"));
    EXPECT_EQ(fields().userDefinedFields().size(), 1);
}
