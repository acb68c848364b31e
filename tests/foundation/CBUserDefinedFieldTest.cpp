// User-defined field definitions: meta keys, numbers, type names, levels, the registry records a
// field answers with, its XML, and the delegate's list and look-ups.

#include "CBUserFieldFixture.h"

#include "foundation/CBUserDefinedLookupItem.h"

#include <QSet>

#include <thread>

namespace {

using Field = CBUserDefinedField;

// A random source that hands out the given numbers in turn.
Field::RandomSource sequence(QList<quint32> numbers)
{
    // The queue is shared so that copies of the returned function go on from the same position; a
    // queue held by value would start again in each copy.
    auto queue = std::make_shared<QList<quint32>>(std::move(numbers));
    // Once the numbers run out it answers 0, which is the letter "a". A test that supplies too few
    // numbers therefore gets keys ending in "a" and no error.
    return [queue]() -> quint32 { return queue->isEmpty() ? 0 : queue->takeFirst(); };
}

// The default of ten is the number of letters in a meta key, so repeated(1) supplies exactly one
// draw, "bbbbbbbbbb", and adding lists together queues several draws.
QList<quint32> repeated(quint32 number, int count = 10)
{
    // The parentheses matter: with braces this would be a list of the two numbers themselves.
    return QList<quint32>(count, number);
}

} // namespace

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class CBUserDefinedFieldTest : public CBUserFieldFixture
{
};

TEST_F(CBUserDefinedFieldTest, MetaKeyIsTheMarkerAndTenLettersFromAToY)
{
    // 25 maps to "a" again and the largest number to "u": letters come from the number modulo 25.
    Field::setRandomSource(sequence({0, 1, 2, 23, 24, 25, 49, 50, 4294967295u, 124}));
    // Worked through: 0, 1, 2 give "abc", 23 and 24 give "xy", 25 wraps to "a", 49 leaves 24 for
    // "y", 50 leaves 0 for "a", 4294967295 leaves 20 for "u" and 124 leaves 24 for "y".
    EXPECT_EQ(s(Field::generateMetaKey(context.get())), "UDFxUDFxabcxyayauy");

    // An empty source brings back the built-in random numbers, which the loop below needs.
    Field::setRandomSource({});
    QSet<QString> keys;
    for (int i = 0; i < 200; ++i) {
        const QString key = Field::generateMetaKey(context.get());
        // The marker has 8 characters and the random part 10.
        ASSERT_EQ(key.size(), 18) << s(key);
        EXPECT_TRUE(key.startsWith(QStringLiteral("UDFxUDFx")));
        for (QChar c : key.mid(8))
            EXPECT_TRUE(c >= u'a' && c <= u'y') << s(key);
        keys.insert(key);
    }
    // A few repeats are tolerated because the draws are random and none of these keys is stored,
    // so one draw cannot know of the others. With 25 letters in 10 places a repeat is very
    // unlikely anyway.
    EXPECT_GT(keys.size(), 190);
}

TEST_F(CBUserDefinedFieldTest, MetaKeyAlreadyUsedInTheCollectionIsDrawnAgain)
{
    // The source must be in place before the field is added, as the field draws its meta key when
    // it is made.
    Field::setRandomSource(sequence(repeated(0)));
    Field* taken = addField(QStringLiteral("Taken"), Field::TypeText);
    ASSERT_TRUE(taken);
    ASSERT_EQ(s(taken->MetaKey()), "UDFxUDFxaaaaaaaaaa");
    ASSERT_TRUE(context->save());

    // The first draw repeats the stored key; the second is free.
    Field::setRandomSource(sequence(repeated(0) + repeated(1)));
    EXPECT_EQ(s(Field::generateMetaKey(context.get())), "UDFxUDFxbbbbbbbbbb");
    // An unsaved definition counts as well.
    Field::setRandomSource(sequence(repeated(1)));
    // This field takes the "b" key and is deliberately not saved, so only a check that also sees
    // pending objects can find it.
    addField(QStringLiteral("Unsaved"), Field::TypeText);
    Field::setRandomSource(sequence(repeated(1) + repeated(0) + repeated(2)));
    // Three draws are needed: "b" belongs to the unsaved field, "a" to the stored one, and "c" is
    // free.
    EXPECT_EQ(s(Field::generateMetaKey(context.get())), "UDFxUDFxcccccccccc");
}

// A random source that only ever repeats a taken key: the draw gives up after 1,000 keys with no
// answer, and the roads that would make a field with it make none.
TEST_F(CBUserDefinedFieldTest, MetaKeyDrawGivesUpWhenEveryKeyIsTaken)
{
    Field::setRandomSource(sequence(repeated(0)));
    ASSERT_TRUE(addField(QStringLiteral("Taken"), Field::TypeText));
    const qsizetype fieldCount = fields().userDefinedFields().size();

    // The counter is shared with the source so that the test can read it even if the function
    // object is copied.
    auto draws = std::make_shared<int>(0);
    Field::setRandomSource([draws]() -> quint32 {
        ++*draws;
        return 0;
    });
    EXPECT_TRUE(Field::generateMetaKey(context.get()).isNull());
    // Each attempt uses ten numbers, and 1,000 attempts are made, so this fixes both the limit and
    // the cost of one attempt.
    EXPECT_EQ(*draws, 1000 * 10);

    // First of the two ways to make a field on the fly: adding a value under an unknown field
    // name. Without a meta key there is no field, and so no value either.
    CBItem* album = newItem();
    EXPECT_EQ(album->addUserDefinedValue(QStringLiteral("calm"), QStringLiteral("Mood"), Field::TypeText,
                                         QStringLiteral("1")),
              nullptr);
    ParsedXML xml(QStringLiteral("<userdefinedvalue><userdefinedfield><label>Shelf</label><type>string</type>"
                                 "</userdefinedfield><value>top</value></userdefinedvalue>"));
    // Second way: XML whose definition matches no known field. The value object must stay without
    // text and without a field, and neither the field list nor the album may gain anything.
    CBUserDefinedValue value;
    value.setContext(context.get());
    value.loadValueFromXMLNode(xml.root(), album);
    EXPECT_TRUE(value.strValue().isEmpty());
    EXPECT_TRUE(value.fieldMetaKey().isEmpty());
    EXPECT_EQ(fields().userDefinedFields().size(), fieldCount);
    EXPECT_TRUE(album->getUserDefinedValues().isEmpty());

    // Without a context nothing is taken: the first draw is the answer.
    EXPECT_EQ(s(Field::generateMetaKey(nullptr)), "UDFxUDFxaaaaaaaaaa");
}

TEST_F(CBUserDefinedFieldTest, UniqueIDIsOneAboveTheHighestAlsoAfterReopening)
{
    Field* first = Field::newUserDefinedField(context.get());
    Field* second = Field::newUserDefinedField(context.get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->UniqueID(), 1);
    EXPECT_EQ(second->UniqueID(), 2);
    // Leaves a gap on purpose: counting the fields would give 3 next, while the highest number
    // plus one gives 42.
    second->setUniqueID(41);
    ASSERT_TRUE(context->save());

    // The delegate lets go of the context before the next line replaces and so destroys it;
    // otherwise it would hold a dangling pointer in between.
    delegate.setMainDocumentContext(nullptr);
    context = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(context.get());
    EXPECT_EQ(Field::newUserDefinedField(context.get())->UniqueID(), 42);
}

TEST_F(CBUserDefinedFieldTest, TypeNamesAndTheirIndexes)
{
    // The number is the position of the name in the table. The eighth name, at 7, is empty, and
    // positions outside the table, such as 8 and -1, answer with empty text as well.
    struct Case
    {
        int type;
        const char* internal;
        const char* full;
    } const cases[] = {
        {0, "string", "Text"},          {1, "lookup", "Pick List"},   {2, "integer", "Number (whole)"},
        {3, "float", "Number (decimals)"}, {4, "bool", "Checkbox"}, {5, "date", "Date"},
        {6, "multilookup", "Checkbox List"}, {7, "", ""},            {8, "", ""},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s(Field::internalTypeString(c.type)), c.internal) << c.type;
        EXPECT_EQ(s(Field::fullTypeString(c.type)), c.full) << c.type;
    }
    EXPECT_EQ(Field::fieldTypeFromInternalString(QStringLiteral("multilookup")), 6);
    // An empty name is found as the eighth entry, but a null string two lines below is not and
    // gives 99, the answer for an unknown name. The two must not be treated as the same.
    EXPECT_EQ(Field::fieldTypeFromInternalString(QStringLiteral("")), 7);
    EXPECT_EQ(Field::fieldTypeFromInternalString(QStringLiteral("text")), 99);
    EXPECT_EQ(Field::fieldTypeFromInternalString(QString()), 99);
    EXPECT_EQ(Field::fieldTypeFromFullString(QStringLiteral("Number (decimals)")), 3);
    // The full names differ from the internal ones here: an empty full name gives 99 and not 7.
    EXPECT_EQ(Field::fieldTypeFromFullString(QStringLiteral("")), 99);
}

TEST_F(CBUserDefinedFieldTest, TypeIsCachedFromItsStoredNameAndSurvivesReopening)
{
    Field* field = addField(QStringLiteral("Bought"), Field::TypeDate);
    EXPECT_EQ(s(field->FieldTypeString()), "date");
    field->setFieldTypeString(QStringLiteral("bool")); // the cache keeps the number it has
    EXPECT_EQ(field->FieldType(), Field::TypeDate);
    // This setter updates the number and the stored name together. The name was "bool" just
    // before, so reading a check list after reopening shows that it was overwritten.
    field->setFieldType(Field::TypeCheckList);
    ASSERT_TRUE(context->save());

    delegate.setMainDocumentContext(nullptr);
    context = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(context.get());
    // A newly opened collection starts with an empty field list, so the definitions have to be
    // loaded before they can be inspected.
    fields().loadUserDefinedFields();
    ASSERT_EQ(fields().userDefinedFields().size(), 1);
    EXPECT_EQ(fields().userDefinedFields().first()->FieldType(), Field::TypeCheckList);
}

TEST_F(CBUserDefinedFieldTest, ChangingTypeWarnsFromTheTable)
{
    // The numbers are the field types. The direction matters: whole to decimal numbers (2 to 3)
    // passes quietly, while the way back warns. Changes to text from a checkbox or check list do
    // not warn, nor do those from the types 7 and 99.
    struct Case
    {
        int from, to;
        bool warns;
    } const cases[] = {
        {5, 1, true}, {1, 6, false}, {2, 3, false}, {3, 2, true}, {0, 4, true}, {4, 5, true},
        {4, 0, false}, {6, 1, true}, {6, 0, false}, {7, 2, false}, {99, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Field::shouldWarnForChangeFieldType(c.from, c.to), c.warns) << c.from << " to " << c.to;
}

TEST_F(CBUserDefinedFieldTest, LevelsAreReadAsNumbersInAnyOrder)
{
    // Levels are numbers separated by semicolons. Storing "8;1" and asking for "1;8" must match,
    // so comparing the strings would not do.
    Field* both = addField(QStringLiteral("Both"), Field::TypeText, QStringLiteral("8;1"));
    Field* albums = addField(QStringLiteral("Albums"), Field::TypeText, QStringLiteral("1"));
    EXPECT_TRUE(both->hasTableViewTypes(QStringLiteral("1;8")));
    EXPECT_TRUE(both->hasTableViewTypes(QStringLiteral("8")));
    // All requested levels have to be present; one of two is not enough. An empty request, as in
    // the next line, is met by any field.
    EXPECT_FALSE(albums->hasTableViewTypes(QStringLiteral("1;8")));
    EXPECT_TRUE(albums->hasTableViewTypes(QString()));
    EXPECT_FALSE(albums->hasTableViewType(8));
    // The array keeps the order in which the levels were stored and is not sorted.
    EXPECT_EQ(both->getTableViewTypesArray(), QStringList({"8", "1"}));

    // The two directions are not exact opposites. List type 2 is level 1 and list type 4 is level
    // 8, but list type 3 also reads as level 1 and level 4 also writes as list type 4, so a level
    // of 4 comes back from a round trip as 8.
    EXPECT_EQ(Field::listTypeToTableViewType(QStringLiteral("2")), 1);
    EXPECT_EQ(Field::listTypeToTableViewType(QStringLiteral("4")), 8); // the music product
    EXPECT_EQ(Field::listTypeToTableViewType(QStringLiteral("3")), 1);
    EXPECT_EQ(s(Field::tableViewTypeToListType(1)), "2");
    EXPECT_EQ(s(Field::tableViewTypeToListType(8)), "4");
    EXPECT_EQ(s(Field::tableViewTypeToListType(4)), "4");
}

TEST_F(CBUserDefinedFieldTest, ColumnRecordOfEachType)
{
    // What changes with the type: the editor, the sort selector, the transformer and the extra
    // entity names. Text, pick list and date sort naturally by alphaNumericCompare; the others use
    // the plain compare. Unknown types fall back to the simple editor.
    struct Case
    {
        int type;
        const char* editor;
        const char* sortSelector;
        const char* transformer; // nullptr: absent
        const char* extra;
    } const cases[] = {
        {0, "Simple", "alphaNumericCompare:", nullptr, nullptr},
        {1, "combo", "alphaNumericCompare:", nullptr, "UserDefinedLookupItem"},
        {2, "Increment", "compare:", nullptr, nullptr},
        {3, "Decimal", "compare:", "CBNumberDecimalTransformer", nullptr},
        {4, "Switch", "compare:", "CBNumberBoolTransformer", nullptr},
        {5, "Date", "alphaNumericCompare:", nullptr, nullptr},
        {6, "MultipleCombo", "compare:", nullptr, "UserDefinedLookupItem, UserDefinedLookupItems"},
        {7, "Simple", "compare:", nullptr, nullptr},
        {99, "Simple", "compare:", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Field* field = addField(QStringLiteral("Field %1").arg(c.type), c.type);
        const QString key = field->MetaKey();
        const _CBTableColumnMetadata r = field->getColumnMetaData();
        EXPECT_EQ(r.columnKey, key);
        EXPECT_EQ(s(r.columnHeader), s(QStringLiteral("Field %1").arg(c.type)));
        EXPECT_EQ(s(r.columnCellClassname), "NSTextFieldCell");
        // Both paths start with the meta key and add a fixed suffix, one for the text shown and
        // one for the text sorted by.
        EXPECT_EQ(r.columnBindingKeyPath, key + QStringLiteral("xUDFxstring"));
        EXPECT_EQ(r.columnSortKeyPath, key + QStringLiteral("xUDFxsortString"));
        EXPECT_EQ(s(r.columnSortSelector), c.sortSelector) << c.type;
        EXPECT_EQ(r.minWidth, 10);
        EXPECT_EQ(r.maxWidth, 0);
        // An absent entry has to be null and not merely empty, since callers can tell the two
        // apart.
        EXPECT_EQ(r.valueTransformer.isNull(), c.transformer == nullptr) << c.type;
        if (c.transformer)
            EXPECT_EQ(s(r.valueTransformer), c.transformer);
        EXPECT_TRUE(r.prefix.isNull());
        EXPECT_TRUE(r.textTransformer.isNull());
        EXPECT_EQ(s(r.editableInList), c.editor) << c.type;
        EXPECT_EQ(r.editableAdditionalInfo.isNull(), c.extra == nullptr) << c.type;
        if (c.extra)
            EXPECT_EQ(s(r.editableAdditionalInfo), c.extra);
    }
}

TEST_F(CBUserDefinedFieldTest, OnlyPickListsAndCheckListsHaveFolderAndPickListRecords)
{
    // These are the types without entries to choose from; their records must be recognisable as
    // null.
    for (int type : {0, 2, 3, 4, 5, 7}) {
        Field* field = addField(QStringLiteral("Plain %1").arg(type), type);
        EXPECT_TRUE(CBFolderMetadataIsNull(field->getFolderMetaData())) << type;
        EXPECT_TRUE(CBEditLookupMetadataIsNull(field->getEditLookupMetaData())) << type;
    }

    // The levels are given out of numeric order so that the key paths checked at the end can show
    // whether that order is kept.
    Field* list = addField(QStringLiteral("Mood"), Field::TypeCheckList, QStringLiteral("1;8;4"));
    const QString key = list->MetaKey();
    const _CBFolderMetadata folder = list->getFolderMetaData();
    EXPECT_EQ(s(folder.displayName), "Mood");
    EXPECT_EQ(s(folder.className), "CBUserDefinedLookupItem");
    EXPECT_EQ(s(folder.entityName), "UserDefinedLookupItem");
    EXPECT_EQ(s(folder.folderTitleKeyPath), "DisplayName");
    EXPECT_EQ(s(folder.sortKeyPath), "theSortName");
    // The entries of one field are reached through the item under a key made of a fixed prefix and
    // the meta key, so each field gets its own path.
    EXPECT_EQ(folder.lookupItemsKeyPath, QStringLiteral("UDFItemsxUDFx") + key);
    EXPECT_EQ(s(folder.collectiblesKeyPath), "Collectibles");
    EXPECT_EQ(folder.unfolderedPredicate,
              QStringLiteral("UDFItemsxUDFx%1 == nil or UDFItemsxUDFx%1.@count == 0").arg(key));
    EXPECT_EQ(s(folder.categoryName), "User Defined");
    EXPECT_EQ(folder.metadataKey, QStringLiteral("df") + key);
    EXPECT_TRUE(folder.customSelector.isNull());
    EXPECT_FALSE(folder.inherit);

    const _CBEditLookupMetadata edit = list->getEditLookupMetaData();
    // Unlike the folder record above, which shows the name of the field, this record carries the
    // meta key as its display name.
    EXPECT_EQ(edit.displayName, key);
    EXPECT_EQ(edit.editorType, 5);
    EXPECT_EQ(s(edit.entityName), "UserDefinedLookupItem");
    EXPECT_EQ(s(edit.className), "CBUserDefinedLookupItem");
    EXPECT_EQ(s(edit.categoryName), "User Defined");
    EXPECT_EQ(edit.metadataKey, QStringLiteral("df") + key);
    EXPECT_TRUE(edit.duplicateKeyPath.isNull());
    EXPECT_TRUE(edit.itemKeyPaths.isEmpty());
    EXPECT_TRUE(edit.mergeSortDescriptor.isNull());
    // In the order of the levels; only the album level merges through Collectibles.
    EXPECT_EQ(edit.getCollectibleKeyPath, QStringList({"Collectibles", "Tracks", "Discs"}));
    EXPECT_EQ(edit.setMergeSelectors, QStringList({"addCollectibles:", "addTracks:", "addDiscs:"}));
    EXPECT_EQ(edit.getMergeKeyPaths, QStringList({"Collectibles"}));
}

// The folder tree puts an item in "[None]" when the field's no-value predicate holds for it: when
// the item has no entry of the field, and only then.
TEST_F(CBUserDefinedFieldTest, FolderNoValuePredicateHoldsForItemsWithoutEntries)
{
    Field* mood = addField(QStringLiteral("Mood"), Field::TypeCheckList);
    Field* colour = addField(QStringLiteral("Colour"), Field::TypePickList);
    CBItem* none = newItem();
    CBItem* calm = newItem();
    // The semicolon separates entries, so this item gets two moods and one colour.
    calm->addUserDefinedValueFromString(QStringLiteral("Warm;Calm"), mood);
    calm->addUserDefinedValueFromString(QStringLiteral("Green"), colour);
    // A value set and emptied again is kept, with no entries.
    CBItem* emptied = newItem();
    emptied->addUserDefinedValueFromString(QStringLiteral("Warm"), mood);
    emptied->addUserDefinedValueFromString(QStringLiteral("Green"), colour);
    // A null text clears the entries but leaves the value object in place, which is a different
    // state from an item that never had a value.
    emptied->addUserDefinedValueFromString(QString(), mood);
    emptied->addUserDefinedValueFromString(QString(), colour);
    // Makes sure the value object really is still there. If it were deleted, this item would only
    // repeat the "no value" case and the count half of the predicate would go untested.
    ASSERT_TRUE(emptied->getUserDefinedValueForField(mood));

    struct Case
    {
        const char* item;
        CBItem* object;
        bool noValue;
    };
    const Case cases[] = {{"no value", none, true}, {"entries", calm, false}, {"emptied value", emptied, true}};
    for (Field* field : {mood, colour}) {
        QString error;
        // The format comes from the field's own folder record, so the test evaluates the very
        // predicate the record hands out and not a copy of its text.
        const CBPredicatePtr predicate
            = CBPredicate::predicateWithFormat(field->getFolderMetaData().unfolderedPredicate, {}, &error);
        ASSERT_TRUE(predicate) << s(error);
        for (const Case& c : cases)
            EXPECT_EQ(predicate->evaluateWithObject(CBVariant(c.object)), c.noValue) << s(field->FieldName()) << ", "
                                                                                      << c.item;
    }
}

TEST_F(CBUserDefinedFieldTest, DefinitionXML)
{
    // The number 3 is the letter "d", which makes the meta key in the expected XML predictable.
    Field::setRandomSource(sequence(repeated(3)));
    Field* field = addField(QStringLiteral("Rock & Roll"), Field::TypeCheckList, QStringLiteral("1;8"), 2);
    QString xml = QStringLiteral("before");
    // The export appends to the string, so the text already in it must survive.
    field->exportXMLToString(xml);
    EXPECT_EQ(s(xml), "before<userdefinedfield><label>Rock &amp; Roll</label><type>multilookup</type>"
                      "<metakey>UDFxUDFxdddddddddd</metakey><index>2</index>"
                      "<listtypes><listtype>2</listtype><listtype>4</listtype></listtypes></userdefinedfield>");

    // Empty name and type are left out; the index is always written.
    Field* bare = Field::newUserDefinedField(context.get());
    bare->setFieldType(7); // the eighth name is empty
    bare->setTableViewTypes(QStringLiteral("4"));
    QString bareXML;
    bare->exportXMLToString(bareXML);
    // This field was made directly and never got a meta key, so that element is missing too. Level
    // 4 is written as list type 4.
    EXPECT_EQ(s(bareXML), "<userdefinedfield><index>0</index><listtypes><listtype>4</listtype></listtypes>"
                          "</userdefinedfield>");
}

// Levels without a list type used to raise on every rebuild of an item's user-field blob, so one
// imported field made every later save of its items fail.
TEST_F(CBUserDefinedFieldTest, LevelsWithoutAListTypeAreLeftOutNotRaised)
{
    // Parts of the level list without a list type are skipped one by one: in "5;8" only 8 yields
    // an entry, and in "1;;x;0" only 1 does, past an empty part, a non-number and a zero.
    const struct
    {
        const char* levels;
        const char* listTypes;
    } cases[] = {
        {"", ""},
        {"0", ""},
        {"5;8", "<listtype>4</listtype>"},
        {"1;;x;0", "<listtype>2</listtype>"},
    };
    for (const auto& c : cases) {
        Field* field = addField(QStringLiteral("Imported"), Field::TypeText, QString::fromLatin1(c.levels));
        QString xml;
        EXPECT_NO_THROW(field->exportXMLToString(xml)) << c.levels;
        // The enclosing element is written even when no level is left, as the first two rows
        // expect.
        EXPECT_TRUE(xml.contains(QStringLiteral("<listtypes>%1</listtypes>").arg(QString::fromLatin1(c.listTypes))))
            << s(xml);

        // A value writes the definition of its field inside its own XML, so the same levels pass
        // through the export a second time on this road.
        auto value = newValue(field);
        value->setStrValue(QStringLiteral("kept"));
        QString valueXML;
        EXPECT_NO_THROW(value->exportXMLToString(valueXML, false));
        // The value text must follow directly on the closing tag of the definition, which shows
        // that the export ran to its end.
        EXPECT_TRUE(valueXML.endsWith(QStringLiteral("</userdefinedfield><value>kept</value></userdefinedvalue>")))
            << s(valueXML);
    }
    EXPECT_TRUE(Field::tableViewTypeToListType(0).isEmpty());
    EXPECT_TRUE(Field::tableViewTypeToListType(5).isEmpty());
}

TEST_F(CBUserDefinedFieldTest, ChangingBetweenPickListAndCheckListKeepsTheEntries)
{
    // Both list types keep their choices as entries, so switching between them loses nothing;
    // going to text deletes the entries of the field.
    CBItem* album = newItem();
    Field* field = addField(QStringLiteral("Shelf"), Field::TypePickList);
    auto value = newValue(field);
    value->setValueFromString(QStringLiteral("Top"), album, Field::TypePickList);
    ASSERT_EQ(entryCount(field), 1);

    field->changeFieldType(Field::TypeCheckList);
    EXPECT_EQ(entryCount(field), 1);
    field->changeFieldType(Field::TypePickList);
    EXPECT_EQ(entryCount(field), 1);
    field->changeFieldType(Field::TypeText);
    EXPECT_EQ(entryCount(field), 0);
    EXPECT_EQ(s(field->FieldTypeString()), "string");
    // The removal was saved: throwing the unsaved changes away does not bring the entry back.
    context->rollback();
    // A rollback discards only what is unsaved. If the deletion had been left pending, the count
    // would be 1 again.
    EXPECT_EQ(entryCount(field), 0);
}

TEST_F(CBUserDefinedFieldTest, EmptyValueOfEachType)
{
    // Numbers have no value when empty, so nil stays distinct from a real 0. A checkbox has no
    // such state and starts at 0, and the remaining types, even an unknown one, use an empty text.
    EXPECT_TRUE(CBIsNil(addField(QStringLiteral("n"), Field::TypeInteger)->emptyValue()));
    EXPECT_TRUE(CBIsNil(addField(QStringLiteral("d"), Field::TypeDecimal)->emptyValue()));
    EXPECT_EQ(addField(QStringLiteral("b"), Field::TypeCheckbox)->emptyValue(), QVariant(0));
    for (int type : {0, 1, 5, 6, 99})
        EXPECT_EQ(addField(QStringLiteral("t"), type)->emptyValue(), QVariant(QStringLiteral(""))) << type;
}

TEST_F(CBUserDefinedFieldTest, DelegateListLooksUpAndSortsByIndex)
{
    // The fields are added in the order C, A, B with the indexes 3, 1, 2, so insertion order and
    // index order give different lists.
    Field* c = addField(QStringLiteral("C"), Field::TypeText, QStringLiteral("1;8"), 3);
    Field* a = addField(QStringLiteral("A"), Field::TypeText, QStringLiteral("8"), 1);
    Field* b = addField(QStringLiteral("B"), Field::TypePickList, QStringLiteral("1"), 2);
    EXPECT_EQ(fields().getUDFFields(), QList<Field*>({a, b, c}));
    // A is left out because it is only on level 8; the others keep their index order.
    EXPECT_EQ(fields().getUDFFieldsForTableViewType(1), QList<Field*>({b, c}));
    EXPECT_EQ(fields().findUserDefinedFieldByMetaKey(b->MetaKey()), b);
    EXPECT_EQ(fields().findUserDefinedFieldByFieldName(QStringLiteral("A")), a);
    EXPECT_EQ(fields().findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(QStringLiteral("C"), 0,
                                                                               QStringLiteral("8;1")), c);
    // The name exists but with another type, so there is no match: name and type have to agree
    // together.
    EXPECT_EQ(fields().findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(QStringLiteral("C"), 1,
                                                                               QStringLiteral("1")), nullptr);
    // The meta keys are appended behind the given columns in the order the fields were added, not
    // by index.
    EXPECT_EQ(delegate.addUserDefinedFieldsToColumnsCollectibles({QStringLiteral("Title")}, 1),
              QStringList({"Title", c->MetaKey(), a->MetaKey(), b->MetaKey()}));

    // A field in the store but not in the list is still found; the list stays as it is.
    ASSERT_TRUE(context->save());
    delegate.setMainDocumentContext(nullptr);
    context = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(context.get());
    EXPECT_TRUE(fields().userDefinedFields().isEmpty());
    // The list is empty at this point, so the answer can only come from the store.
    Field* stored = fields().findUserDefinedFieldByFieldName(QStringLiteral("B"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->FieldType(), Field::TypePickList);
    EXPECT_TRUE(fields().userDefinedFields().isEmpty());
    fields().loadUserDefinedFields();
    EXPECT_EQ(fields().userDefinedFields().size(), 3);

    // Removing works with the pointer found before the list was loaded, because a context keeps
    // one object for each record and the list holds that same object.
    fields().removeUserDefinedField(stored);
    EXPECT_EQ(fields().userDefinedFields().size(), 2);
    EXPECT_FALSE(fields().userDefinedFields().contains(stored));
}

TEST_F(CBUserDefinedFieldTest, RegistryAnswersUserFieldKeysFromTheFields)
{
    // This pointer belongs to the context replaced below. From then on the field is addressed only
    // by its meta key, copied out beforehand, or by its name.
    Field* pickList = addField(QStringLiteral("Shelf"), Field::TypePickList, QStringLiteral("1;8"));
    Field* text = addField(QStringLiteral("Genre"), Field::TypeText); // shadows a product folder name
    const QString key = pickList->MetaKey();
    ASSERT_TRUE(context->save());
    delegate.setMainDocumentContext(nullptr);
    context = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(context.get());
    // The product tables are registered as well, so the look-ups below have both sources and the
    // test can see which one answers.
    delegate.registerMetadata();
    fields().loadUserDefinedFields();
    (void)text;

    // As list column and sort field.
    const _CBTableColumnMetadata column = delegate.tableColumnMetadataForKey(key);
    EXPECT_EQ(s(column.columnHeader), "Shelf");
    EXPECT_EQ(s(column.editableInList), "combo");
    // The sort look-up gets the whole sort key path and has to cut off the suffix to find the
    // field.
    EXPECT_EQ(s(delegate.tableColumnMetadataForSortKey(key + QStringLiteral("xUDFxsortString")).columnHeader),
              "Shelf");
    // As folder grouping, by meta key, by name and by field meta key.
    EXPECT_EQ(s(delegate.folderMetadataForKey(key).lookupItemsKeyPath), s(QStringLiteral("UDFItemsxUDFx") + key));
    EXPECT_EQ(s(delegate.folderMetadataForKey(QStringLiteral("Shelf")).displayName), "Shelf");
    EXPECT_EQ(s(delegate.folderMetadataForMetaKey(key).metadataKey), s(QStringLiteral("df") + key));
    // A text field has no folder record, and its name hides the table entry of the same name, so
    // the answer is null and not the folder of the product.
    EXPECT_TRUE(CBFolderMetadataIsNull(delegate.folderMetadataForKey(QStringLiteral("Genre"))));
    EXPECT_TRUE(delegate.availableFolders().contains(QStringLiteral("Shelf")));
    EXPECT_TRUE(delegate.availableFolderMetaKeys().contains(key));
    // As pick list.
    EXPECT_EQ(delegate.editLookupItemMetadataForKey(key).editorType, 5);
    EXPECT_EQ(delegate.editLookupItemMetadataForMetadataKey(QStringLiteral("df") + key).displayName, key);
    EXPECT_EQ(delegate.udfEditLookupItems(), QStringList({key}));
    EXPECT_EQ(s(delegate.lookupItemFieldNameFromUDF(QStringLiteral("df") + key)), "Shelf");
    // What follows "df" is no meta key here, so the name is returned unchanged, even though a
    // field called "Genre" exists.
    EXPECT_EQ(s(delegate.lookupItemFieldNameFromUDF(QStringLiteral("dfGenre"))), "dfGenre");

    // A marker key without a field falls through to the tables: nothing.
    const QString unknown = QStringLiteral("UDFxUDFxqqqqqqqqqq");
    EXPECT_TRUE(CBTableColumnMetadataIsNull(delegate.tableColumnMetadataForKey(unknown)));
    EXPECT_TRUE(CBEditLookupMetadataIsNull(delegate.editLookupItemMetadataForKey(unknown)));
    EXPECT_EQ(delegate.lookupItemFieldNameFromUDF(QStringLiteral("df") + unknown), QStringLiteral("df") + unknown);
}

// An import stores album after album in a context of its own on its own thread, resetting it after
// each: a field its first album made lives in that context until the reset, and the later albums
// find the stored field again instead of making another. The list the main thread reads is never
// changed from there (its objects would be freed under it).
TEST_F(CBUserDefinedFieldTest, FieldsMadeOnAnotherThreadStayWithTheirContext)
{
    Field* shelf = addField(QStringLiteral("Shelf"), Field::TypeText);
    ASSERT_TRUE(context->save());
    QStringList metaKeys;
    // The worker only collects its findings here; they are checked on the main thread after the
    // join, which also makes reading them free of races.
    QList<bool> listTouched;
    std::thread worker([&] {
        // Shares only the store with the main context. It is created and destroyed inside the
        // thread, so its objects never leave it.
        CBManagedObjectContext own(context->persistentStoreCoordinator());
        CBDocumentState* state = CBDocumentState::of(&own);
        for (int album = 0; album < 3; ++album) {
            auto* item = dynamic_cast<CBItem*>(own.insertNewObject(QStringLiteral("Album")));
            // Asks for a field that does not exist yet in the first round, and must find the
            // stored one in the later rounds. The next call uses a field that the main thread had
            // already saved.
            item->addUserDefinedValue(QStringLiteral("from the file"), QStringLiteral("Imported"), Field::TypeText,
                                      QStringLiteral("1"));
            item->addUserDefinedValue(QStringLiteral("left"), QStringLiteral("Shelf"), Field::TypeText, QStringLiteral("1"));
            const Field* made = state->findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(
                QStringLiteral("Imported"), Field::TypeText, QStringLiteral("1"), &own);
            // The key is copied out now because the reset below frees the field it is read from.
            // Checking the context as well rules out a field that belongs to the main thread.
            metaKeys.append(made && made->managedObjectContext() == &own ? made->MetaKey() : QStringLiteral("<none>"));
            // Compared inside the loop, before the reset, so a field added to the shared list only
            // for a while would be noticed too.
            listTouched.append(state->userDefinedFields() != QList<Field*>{shelf});
            // The save has to come before the reset, which drops whatever is unsaved; the next
            // round finds the field only through the store.
            own.save();
            own.reset();
        }
    });
    worker.join();

    EXPECT_EQ(fields().userDefinedFields(), QList<Field*>{shelf});
    EXPECT_EQ(listTouched, QList<bool>({false, false, false}));
    ASSERT_EQ(metaKeys.size(), 3);
    // Without this line three failed look-ups would pass the next check, as they too are equal to
    // one another.
    EXPECT_NE(metaKeys[0], QStringLiteral("<none>"));
    EXPECT_EQ(metaKeys, QStringList({metaKeys[0], metaKeys[0], metaKeys[0]}));
    // One definition of each name in the store: the first album's, found again by the others.
    for (const char* name : {"Imported", "Shelf"}) {
        // Counts in the store through the main context, so definitions made by the worker are
        // included and a second "Imported" or "Shelf" would show up as 2.
        CBFetchRequest request(QStringLiteral("UserDefinedField"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldName = %@"), {QString::fromLatin1(name)}));
        EXPECT_EQ(context->countForFetchRequest(request), 1) << name;
    }
}
