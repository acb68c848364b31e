// The collectible's zipped user-field blob: its exact text, lazy reading after a fetch, what
// survives a rebuild, and the notification of the first local change.

#include "CBUserFieldFixture.h"

#include "CBTestEventLoop.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/EscapedStrings.h"
#include "platform/CBNotificationCenter.h"

#include <QThread>
#include <atomic>
#include <thread>

using Field = CBUserDefinedField;

class CBCollectibleBlobTest : public CBUserFieldFixture
{
protected:
    void SetUp() override
    {
        CBUserFieldFixture::SetUp();
        token = CBNotificationCenter::defaultCenter().addObserver(
            QStringLiteral("CBDeterminedSyncStatus"), nullptr, [this](const CBNotification& n) {
                ++posts;
                onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
                object = n.userInfo.value(QStringLiteral("object"));
            });
    }

    void TearDown() override
    {
        CBNotificationCenter::defaultCenter().removeObserver(token);
        CBUserFieldFixture::TearDown();
    }

    CBCollectible* newAlbum() { return dynamic_cast<CBCollectible*>(newItem()); }

    static QString textOf(const CBCollectible* item)
    {
        const QString blob = item->userDefinedValuesXML();
        return blob.isEmpty() ? QString() : CBString::unzippedString(blob).value_or(QStringLiteral("<not zipped>"));
    }

    // Saves and answers the album as a new context fetches it, nobody having read its blob.
    CBCollectible* refetched(CBCollectible* album, std::unique_ptr<CBManagedObjectContext>& into)
    {
        QString error;
        EXPECT_TRUE(context->save(&error)) << s(error);
        into = std::make_unique<CBManagedObjectContext>(context->persistentStoreCoordinator());
        for (CBManagedObject* o : into->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            if (auto* c = dynamic_cast<CBCollectible*>(o); c && c->UniqueID() == album->UniqueID())
                return c;
        ADD_FAILURE() << "album not found";
        return nullptr;
    }

    int token = 0;
    std::atomic<int> posts{0};
    std::atomic<bool> onMainThread{true};
    QVariant object;
};

TEST_F(CBCollectibleBlobTest, BlobTextForEachCombinationOfParts)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    struct Case
    {
        bool dirty;
        int size;
        bool value;
    };
    for (const Case c : {Case{false, 0, false}, Case{true, 0, false}, Case{false, 4096, false}, Case{false, 0, true},
                         Case{true, 4096, true}, Case{true, 0, true}, Case{false, 1, true}}) {
        CBCollectible* album = newAlbum();
        album->setDirty(c.dirty);
        album->setScaledImageSize(c.size);
        if (c.value)
            album->addUserDefinedValueFromString(QStringLiteral("v"), note);

        QString expected = c.dirty ? QStringLiteral("<dirty>1</dirty>") : QString();
        if (c.size >= 1)
            expected += QStringLiteral("<scaledimagesize>%1</scaledimagesize>").arg(c.size);
        if (c.value) {
            QString element;
            album->getUserDefinedValueForField(note)->exportXMLToString(element, false);
            expected += QStringLiteral("<userdefinedvalues>") + element + QStringLiteral("</userdefinedvalues>");
        }
        const std::string label = std::to_string(c.dirty) + "/" + std::to_string(c.size) + "/" + std::to_string(c.value);
        EXPECT_EQ(s(textOf(album)), s(expected)) << label;
        if (expected.isEmpty())
            EXPECT_EQ(s(album->userDefinedValuesXML()), "") << label; // not the zipped empty text
    }
}

TEST_F(CBCollectibleBlobTest, EveryTypeRoundTripsThroughTheStoredBlob)
{
    struct Case
    {
        const char* name;
        int type;
        const char* input;
    } cases[] = {
        {"Note", Field::TypeText, "Tom & Jerry <live> \xc3\xa9t\xc3\xa9"},
        {"Colour", Field::TypePickList, "Blue"},
        {"Count", Field::TypeInteger, "-3"},
        {"Weight", Field::TypeDecimal, "2.5"},
        {"Signed", Field::TypeCheckbox, "1"},
        {"Seen", Field::TypeDate, "5-3-2001"},
        {"Mood", Field::TypeCheckList, "Warm;Calm;Bright"},
    };
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    QStringList expected;
    for (const Case& c : cases) {
        Field* field = addField(QLatin1String(c.name), c.type);
        expected.append(album->addUserDefinedValueFromString(QLatin1String(c.input), field)->stringValue());
    }
    // A check-list entry deleted since is left out.
    const QString moodKey = fields().userDefinedFields().last()->MetaKey();
    context->deleteObject(album->userLookupItemsForMetaKey(moodKey).at(1));
    expected.last() = QStringLiteral("Bright;Warm");
    album->setScaledImageSize(777);

    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* fetched = refetched(album, other);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->itemIsDirty(), -1);
    QStringList read;
    for (const CBUserDefinedValue* value : fetched->getUserDefinedValues())
        read.append(value->stringValue());
    EXPECT_EQ(read, expected);
    EXPECT_EQ(fetched->getScaledImageSize(), 777);
    EXPECT_FALSE(fetched->getDirty());
}

// Characters XML cannot carry leave the stored blob, and only they. Before, one of them made the
// whole blob unreadable, and every user-field value of the item was lost on the next read.
TEST_F(CBCollectibleBlobTest, ValuesLoseOnlyTheCharactersXMLCannotCarry)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    Field* plain = addField(QStringLiteral("Plain"), Field::TypeText);
    const QString kept = QString::fromUtf8("tab\tline\nnext \xf0\x9f\x98\x80 \xc3\xa9 & <x> \"q\" end");
    QString written = kept;
    for (const char16_t c : {0xFFFE, 0xFFFF, 0x0001, 0x001F, 0xD800})
        written.insert(written.indexOf(u'&'), QChar(c));
    written.insert(written.indexOf(u'<'), QChar(0xDC00));
    written.append(QChar(0xD83D));
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    album->addUserDefinedValueFromString(written, note);
    album->addUserDefinedValueFromString(QStringLiteral("unchanged"), plain);

    // The details document parses too.
    QString details = QStringLiteral("<r>");
    album->exportUDFXMLToString(details);
    details += QStringLiteral("</r>");
    ParsedXML parsed(details);
    EXPECT_TRUE(parsed.root()) << s(details);

    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* fetched = refetched(album, other);
    ASSERT_TRUE(fetched);
    const CBUserDefinedValue* readNote = fetched->getUserDefinedValueForField(note);
    const CBUserDefinedValue* readPlain = fetched->getUserDefinedValueForField(plain);
    ASSERT_TRUE(readNote);
    ASSERT_TRUE(readPlain);
    EXPECT_EQ(readNote->strValue(), kept);
    EXPECT_EQ(readPlain->strValue(), QStringLiteral("unchanged"));
}

// Line ends come back as they were written. XML reads a carriage return as a line feed, so a CR
// (or a CR LF) in a value used to return from the stored blob as LF.
TEST_F(CBCollectibleBlobTest, LineEndsInAValueSurviveTheStoredBlob)
{
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"CR", QStringLiteral("one\rtwo")},
        {"CR LF", QStringLiteral("one\r\ntwo")},
        {"LF", QStringLiteral("one\ntwo")},
        {"all three and a blank line", QStringLiteral("a\rb\r\nc\nd\r\r\n\ne")},
        {"CR first and last", QStringLiteral("\rmiddle\r")},
        {"only CR LF", QStringLiteral("\r\n")},
        {"the reference typed as text", QStringLiteral("&#13; stays text\r")},
    };
    QList<Field*> fieldsUsed;
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    for (const auto& c : cases) {
        Field* field = addField(QLatin1String(c.name), Field::TypeText);
        fieldsUsed.append(field);
        album->addUserDefinedValueFromString(c.text, field);
    }

    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* fetched = refetched(album, other);
    ASSERT_TRUE(fetched);
    for (qsizetype i = 0; i < fieldsUsed.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const CBUserDefinedValue* value = fetched->getUserDefinedValueForField(fieldsUsed[i]);
        ASSERT_TRUE(value);
        EXPECT_EQ(s(value->strValue()), s(cases[i].text));
    }
    // Read and written again, the blob is the same text.
    const QString before = fetched->userDefinedValuesXML();
    fetched->setUDFXML(false);
    EXPECT_EQ(s(fetched->userDefinedValuesXML()), s(before));
}

// A text value reads back as typed once the collection is opened again. The blob's writer
// decoded entity forms before escaping and the reader decodes once more, so a text typed as
// "R&amp;B &lt;b&gt;" came back as "R&B <b>".
TEST_F(CBCollectibleBlobTest, TextValuesReadBackAsTypedAfterReopening)
{
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"ampersand", "R&B"},
        {"escaped ampersand", "R&amp;B"},
        {"escaped tag", "R&amp;B &lt;b&gt;"},
        {"tag", "<b>bold</b>"},
        {"CDATA end", "x]]>y <![CDATA[z]]> ]]&gt;"},
        {"double quotes", "say \"hi\" &quot;hi&quot;"},
        {"apostrophes", "it's &apos;so&apos;"},
        {"other entity forms", "&#151; &#63; ? &#65; &#x42; &nbsp; &amp;amp; & ;"},
    };
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    const QString noteKey = note->MetaKey();
    QList<qint64> ids;
    for (const auto& c : cases) {
        CBCollectible* album = newAlbum();
        album->autoSetUniqueID();
        album->addUserDefinedValueFromString(QString::fromUtf8(c.text), note);
        ids.append(album->UniqueID());
    }
    // A text without entity forms is stored as it always was, so stored blobs read as before.
    const QString plain = QStringLiteral("R&B <b> \"why?\" it's");
    CBCollectible* plainAlbum = newAlbum();
    plainAlbum->addUserDefinedValueFromString(plain, note);
    EXPECT_TRUE(textOf(plainAlbum).contains(QStringLiteral("<value>%1</value>").arg(EscapedStrings::escapedXMLString(plain))))
        << s(textOf(plainAlbum));
    QString error;
    ASSERT_TRUE(context->save(&error)) << s(error);

    delegate.setMainDocumentContext(nullptr);
    context = openCollection(QStringLiteral("Music_data"));
    ASSERT_TRUE(context);
    delegate.setMainDocumentContext(context.get());
    fields().loadUserDefinedFields();
    QHash<qint64, CBCollectible*> albums;
    for (CBManagedObject* o : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
        if (auto* c = dynamic_cast<CBCollectible*>(o))
            albums.insert(c->UniqueID(), c);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        CBCollectible* album = albums.value(ids[i]);
        ASSERT_TRUE(album);
        const CBUserDefinedValue* value = album->getUserDefinedValueForMetaKey(noteKey);
        ASSERT_TRUE(value);
        EXPECT_EQ(s(value->strValue()), cases[i].text);
        // Read and written again, the blob is the same text.
        const QString before = album->userDefinedValuesXML();
        album->setUDFXML(false);
        EXPECT_EQ(s(album->userDefinedValuesXML()), s(before));
    }
    EXPECT_EQ(fields().userDefinedFields().size(), 1);
}

// A label that names, through an entity, a character XML cannot carry: the name read must be the
// name written, or every read of the rebuilt blob (asking for the dirty mark reads it again) made
// a new field and moved the value to it.
TEST_F(CBCollectibleBlobTest, LabelWithACharacterXMLCannotCarryKeepsItsField)
{
    const QString xml = QStringLiteral(
        "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>&amp;#xFFFF;Mood&amp;#1;</label>"
        "<type>string</type><listtypes><listtype>2</listtype></listtypes></userdefinedfield>"
        "<value>calm</value></userdefinedvalue></userdefinedvalues>");
    CBCollectible* album = newAlbum();
    album->setUserDefinedValuesXML(*CBString::zippedString(xml));
    ASSERT_EQ(album->getUserDefinedValues().size(), 1);
    ASSERT_EQ(fields().userDefinedFields().size(), 1);
    const Field* field = fields().userDefinedFields().first();
    EXPECT_EQ(field->FieldName(), QStringLiteral("\uFFFDMood\uFFFD"));

    EXPECT_FALSE(album->getDirty());
    CBCollectible* copy = newAlbum();
    copy->setUserDefinedValuesXML(album->userDefinedValuesXML());
    for (CBCollectible* item : {album, copy}) {
        ASSERT_EQ(item->getUserDefinedValues().size(), 1);
        EXPECT_EQ(item->getUserDefinedValues().first()->fieldMetaKey(), field->MetaKey());
        EXPECT_EQ(item->getUserDefinedValues().first()->strValue(), QStringLiteral("calm"));
    }
    EXPECT_EQ(fields().userDefinedFields().size(), 1);
}

// A field name the escaped form writes shorter (a soft hyphen, the joiner of an emoji sequence, DEL,
// an escaped form in the name itself): reading the blob back still finds the field. Before, every
// read of the blob (asking for the dirty mark reads it again) made a new field and moved the
// item's value to it.
TEST_F(CBCollectibleBlobTest, FieldWhoseNameIsWrittenShorterKeepsItsValues)
{
    const QString name = QString::fromUtf8("Fam\xc2\xadily \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 R&amp;B")
                         + QChar(0x7F);
    Field* field = addField(name, Field::TypeText);
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    album->addUserDefinedValueFromString(QStringLiteral("two"), field);

    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* fetched = refetched(album, other);
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->getUserDefinedValues().size(), 1);
    EXPECT_FALSE(fetched->getDirty());
    ASSERT_EQ(fetched->getUserDefinedValues().size(), 1);
    EXPECT_EQ(fetched->getUserDefinedValues().first()->fieldMetaKey(), field->MetaKey());
    EXPECT_EQ(s(fetched->getUserDefinedValues().first()->strValue()), "two");
    EXPECT_EQ(fields().userDefinedFields().size(), 1);
}

TEST_F(CBCollectibleBlobTest, ShortValueWhoseZippedFormIsLongerThanItsTextSurvives)
{
    Field* flag = addField(QStringLiteral("F"), Field::TypeText, QStringLiteral("1"));
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    album->setDirty(true);
    ASSERT_GT(album->userDefinedValuesXML().size(), QStringLiteral("<dirty>1</dirty>").size());
    album->addUserDefinedValueFromString(QStringLiteral("x"), flag);

    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* fetched = refetched(album, other);
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(fetched->getDirty());
    ASSERT_EQ(fetched->getUserDefinedValues().size(), 1);
    EXPECT_EQ(s(fetched->getUserDefinedValues().first()->strValue()), "x");
}

TEST_F(CBCollectibleBlobTest, FieldWithoutWritableLevelsStillRebuilds)
{
    CBCollectible* album = newAlbum();
    for (const char* levels : {"", "0", "5;x"}) {
        Field* field = addField(QStringLiteral("Odd %1").arg(QLatin1String(levels)), Field::TypeText, QLatin1String(levels));
        EXPECT_NO_THROW(album->addUserDefinedValueFromString(QStringLiteral("kept"), field)) << levels;
    }
    EXPECT_TRUE(textOf(album).startsWith(QStringLiteral("<userdefinedvalues>")));
    EXPECT_EQ(textOf(album).count(QStringLiteral("<value>kept</value>")), 3);
}

TEST_F(CBCollectibleBlobTest, UnreadFetchedItemKeepsItsStoredPartsThroughAChange)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    album->addUserDefinedValueFromString(QStringLiteral("kept"), note);
    album->setScaledImageSize(321);
    album->setDirty(true);
    const QString stored = textOf(album);

    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* fetched = refetched(album, other);
    ASSERT_TRUE(fetched);
    posts = 0;
    fetched->setDirty(true); // unknown mark: no notification
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(s(textOf(fetched)), s(stored));

    // Only the size is rewritten; the unread mark is carried over as stored.
    CBCollectible* again = refetched(album, other);
    ASSERT_TRUE(again);
    again->setScaledImageSize(9);
    EXPECT_EQ(again->itemIsDirty(), 1); // the values were read with the blob
    EXPECT_TRUE(textOf(again).startsWith(QStringLiteral("<dirty>1</dirty><scaledimagesize>9</scaledimagesize><userdefinedvalues>")))
        << s(textOf(again));

    // A sync clears the mark of an unread item; the stored mark does not come back.
    CBCollectible* synced = refetched(album, other);
    ASSERT_TRUE(synced);
    synced->setDirty(false);
    EXPECT_FALSE(synced->getDirty());
    EXPECT_TRUE(textOf(synced).startsWith(QStringLiteral("<scaledimagesize>321</scaledimagesize><userdefinedvalues>")))
        << s(textOf(synced));
    ASSERT_EQ(synced->getUserDefinedValues().size(), 1);
    EXPECT_EQ(s(synced->getUserDefinedValues().first()->strValue()), "kept");
}

// Asking for the dirty mark reads it from the head of the stored blob: the right answer for every
// combination of parts, and not one value object made. Before, each question unzipped the whole
// blob and rebuilt the item's values.
TEST_F(CBCollectibleBlobTest, TheDirtyMarkIsReadWithoutBuildingTheValues)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    struct Case
    {
        bool dirty;
        int size;
        bool value;
    };
    const Case cases[] = {{true, 0, true}, {false, 0, true}, {true, 0, false}, {false, 0, false},
                          {false, 77, false}, {true, 77, true}, {false, 77, true}};
    for (const Case c : cases) {
        SCOPED_TRACE(std::to_string(c.dirty) + "/" + std::to_string(c.size) + "/" + std::to_string(c.value));
        CBCollectible* album = newAlbum();
        album->autoSetUniqueID();
        if (c.value)
            album->addUserDefinedValueFromString(QStringLiteral("kept ") + QString(4000, u'x'), note);
        album->setScaledImageSize(c.size);
        album->setDirty(c.dirty);
        // An album fetched without its search text makes one, reading its values; this one has it.
        album->updateSearchField();

        std::unique_ptr<CBManagedObjectContext> other;
        CBCollectible* fetched = refetched(album, other);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->getDirty(), c.dirty);
        EXPECT_EQ(fetched->getDirty(), c.dirty);
        EXPECT_EQ(fetched->userDefinedValues(), nullptr); // no value object made
        EXPECT_FALSE(fetched->isUpdated());
        // The values are all there when they are asked for.
        EXPECT_EQ(fetched->getUserDefinedValues().size(), c.value ? 1 : 0);
        EXPECT_EQ(fetched->getDirty(), c.dirty);
        EXPECT_EQ(fetched->getScaledImageSize(), c.size);
    }
}

// The answer follows the stored blob when it is replaced from elsewhere (undo, a refresh, a copy,
// a rolled-back edit), whether or not the item's values were read.
TEST_F(CBCollectibleBlobTest, TheDirtyMarkFollowsABlobReplacedFromElsewhere)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    CBCollectible* marked = newAlbum();
    marked->addUserDefinedValueFromString(QStringLiteral("m"), note);
    marked->setDirty(true);
    CBCollectible* clean = newAlbum();
    clean->addUserDefinedValueFromString(QStringLiteral("c"), note);
    clean->setDirty(false);
    const QString markedBlob = marked->userDefinedValuesXML();
    const QString cleanBlob = clean->userDefinedValuesXML();

    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* unread = refetched(album, other);
    ASSERT_TRUE(unread);
    CBCollectible* read = newAlbum();
    read->addUserDefinedValueFromString(QStringLiteral("r"), note);
    ASSERT_NE(read->userDefinedValues(), nullptr);

    for (CBCollectible* item : {unread, read}) {
        SCOPED_TRACE(item == unread ? "values not read" : "values read");
        EXPECT_FALSE(item->getDirty());
        item->setUserDefinedValuesXML(markedBlob);
        EXPECT_TRUE(item->getDirty());
        item->setUserDefinedValuesXML(cleanBlob);
        EXPECT_FALSE(item->getDirty());
        item->setUserDefinedValuesXML(markedBlob);
        EXPECT_TRUE(item->getDirty());
        // The item's own marking still rules what it writes.
        item->setDirty(false);
        EXPECT_FALSE(item->getDirty());
        EXPECT_FALSE(textOf(item).startsWith(QStringLiteral("<dirty>")));
        item->setDirty(true);
        EXPECT_TRUE(item->getDirty());
        EXPECT_TRUE(textOf(item).startsWith(QStringLiteral("<dirty>1</dirty>")));
    }
}

// Marking an unread item whose stored blob holds the mark leaves the blob as stored: the item is
// not changed, no value is built, and a later reader finds the mark and every value. A blob
// without the mark, or values changed in memory, are still written out.
TEST_F(CBCollectibleBlobTest, MarkingAnItemMarkedAlreadyKeepsItsStoredBlob)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    Field* count = addField(QStringLiteral("Count"), Field::TypeInteger);
    struct Case
    {
        const char* name;
        bool storedDirty;
        int size;
        bool values;
        bool changedInMemory; // a value changed after the values were read, not yet rebuilt
        bool rewritten;
    };
    const Case cases[] = {
        {"marked, values and size", true, 55, true, false, false},
        {"marked, values", true, 0, true, false, false},
        {"marked alone", true, 0, false, false, false},
        {"marked, size alone", true, 12, false, false, false},
        {"not marked, values", false, 55, true, false, true},
        {"not marked, empty", false, 0, false, false, true},
        {"marked, a value changed in memory", true, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBCollectible* album = newAlbum();
        album->autoSetUniqueID();
        if (c.values) {
            album->addUserDefinedValueFromString(QStringLiteral("kept <&> text"), note);
            album->addUserDefinedValueFromString(QStringLiteral("42"), count);
        }
        album->setScaledImageSize(c.size);
        album->setDirty(c.storedDirty);
        album->updateSearchField();
        const QString storedBlob = album->userDefinedValuesXML();

        std::unique_ptr<CBManagedObjectContext> other;
        CBCollectible* fetched = refetched(album, other);
        ASSERT_TRUE(fetched);
        if (c.changedInMemory) {
            ASSERT_EQ(fetched->getUserDefinedValues().size(), 2);
            fetched->getUserDefinedValueForField(note)->setValue(QStringLiteral("changed"), fetched);
        }
        posts = 0;
        fetched->setDirty(true);
        EXPECT_TRUE(fetched->getDirty());
        EXPECT_EQ(posts, c.storedDirty ? 0 : 1);
        EXPECT_EQ(fetched->userDefinedValuesXML() != storedBlob, c.rewritten);
        EXPECT_EQ(fetched->isUpdated(), c.rewritten);
        if (!c.rewritten)
            EXPECT_EQ(fetched->userDefinedValues(), nullptr); // nothing unzipped beyond the mark

        // Saved and read by a third context: the mark, the size and each value.
        std::unique_ptr<CBManagedObjectContext> third;
        CBCollectible* reread = nullptr;
        {
            QString error;
            ASSERT_TRUE(other->save(&error)) << s(error);
            third = std::make_unique<CBManagedObjectContext>(context->persistentStoreCoordinator());
            for (CBManagedObject* o : third->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
                if (auto* item = dynamic_cast<CBCollectible*>(o); item && item->UniqueID() == album->UniqueID())
                    reread = item;
        }
        ASSERT_TRUE(reread);
        EXPECT_TRUE(reread->getDirty());
        EXPECT_EQ(reread->getScaledImageSize(), c.size);
        ASSERT_EQ(reread->getUserDefinedValues().size(), c.values ? 2 : 0);
        if (c.values) {
            EXPECT_EQ(s(reread->getUserDefinedValueForField(note)->strValue()),
                      c.changedInMemory ? "changed" : "kept <&> text");
            EXPECT_EQ(s(reread->getUserDefinedValueForField(count)->strValue()), "42");
        }
        if (!c.rewritten)
            EXPECT_EQ(s(textOf(reread)), s(CBString::unzippedString(storedBlob).value_or(QString())));
    }
}

TEST_F(CBCollectibleBlobTest, LoadingReadsOnlyWhatIsThere)
{
    Field* note = addField(QStringLiteral("Note"), Field::TypeText);
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    album->addUserDefinedValueFromString(QStringLiteral("v"), note);
    // An album fetched without its search text makes one; this one has it already.
    album->updateSearchField();

    std::unique_ptr<CBManagedObjectContext> other;
    CBCollectible* fetched = refetched(album, other);
    ASSERT_TRUE(fetched);
    fetched->loadFromUDFXML();
    EXPECT_EQ(fetched->itemIsDirty(), -1); // no dirty part: still unknown
    EXPECT_FALSE(fetched->getDirty());
    EXPECT_EQ(fetched->itemIsDirty(), 0);
    EXPECT_FALSE(fetched->isUpdated()); // reading alone changes nothing

    // An empty blob empties the list; a blob that does not unzip holds no parts.
    fetched->setUserDefinedValuesXML(QString());
    fetched->loadFromUDFXML();
    EXPECT_TRUE(fetched->getUserDefinedValues().isEmpty());
    fetched->addUserDefinedValueFromString(QStringLiteral("w"), note);
    fetched->setUserDefinedValuesXML(QStringLiteral("!!not a zipped text!!"));
    fetched->loadFromUDFXML();
    EXPECT_TRUE(fetched->getUserDefinedValues().isEmpty());
    EXPECT_FALSE(fetched->getDirty());
}

TEST_F(CBCollectibleBlobTest, FirstLocalChangeIsAnnouncedOnce)
{
    CBCollectible* album = newAlbum();
    album->setDirty(true);
    album->setDirty(true);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(object, QVariant(0));
    album->setDirty(false);
    EXPECT_EQ(posts, 1);
    album->setDirty(true);
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(album->getDirty());
}

TEST_F(CBCollectibleBlobTest, ChangeMarkedOnAWorkerIsAnnouncedOnTheMainThread)
{
    CBCollectible* album = newAlbum();
    album->autoSetUniqueID();
    const qint64 id = album->UniqueID();
    QString error;
    ASSERT_TRUE(context->save(&error)) << s(error);

    std::atomic<bool> marked{false};
    std::atomic<int> postsSeenByWorker{-1};
    std::thread worker([&] {
        CBManagedObjectContext background(context->persistentStoreCoordinator());
        for (CBManagedObject* o : background.executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            if (auto* c = dynamic_cast<CBCollectible*>(o); c && c->UniqueID() == id) {
                c->getDirty();
                c->setDirty(true);
                marked = true;
            }
        // The post is queued for the main thread, which is not running its loop now.
        postsSeenByWorker = posts.load();
        QString saveError;
        background.save(&saveError);
    });
    worker.join();
    ASSERT_TRUE(marked);
    EXPECT_EQ(postsSeenByWorker, 0);
    processEventsUntil([&] { return posts > 0; });
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(object, QVariant(0));
}

// A blob written before a rename that is not saved yet names the field by its stored name: read
// then (an item not read before the rename, in any context), it must still find that field, also
// when another field has taken the old name meanwhile. Before, the read made a new field with the
// old name and moved the value to it.
TEST_F(CBCollectibleBlobTest, ABlobReadWhileARenameIsUnsavedFindsTheRenamedField)
{
    struct Case
    {
        const char* name;
        std::function<void(Field* mood, Field* feel)> rename;
    };
    const Case cases[] = {
        {"renamed", [](Field* mood, Field*) { mood->setFieldName(QStringLiteral("Calm")); }},
        {"two names swapped",
         [](Field* mood, Field* feel) {
             mood->setFieldName(QStringLiteral("Feel"));
             feel->setFieldName(QStringLiteral("Mood"));
         }},
        {"old name given to a new field",
         [this](Field* mood, Field*) {
             mood->setFieldName(QStringLiteral("Calm"));
             addField(QStringLiteral("Mood"), Field::TypeText);
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        for (Field* field : QList<Field*>(fields().userDefinedFields())) {
            fields().removeUserDefinedField(field);
            context->deleteObject(field);
        }
        Field* mood = addField(QStringLiteral("Mood"), Field::TypeText);
        Field* feel = addField(QStringLiteral("Feel"), Field::TypeText);
        CBCollectible* album = newAlbum();
        album->autoSetUniqueID();
        album->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
        album->addUserDefinedValueFromString(QStringLiteral("warm"), feel);
        // With its search text, a fetched album leaves its blob unread until asked.
        album->setSearchString(dynamic_cast<CBSearchString*>(context->insertNewObject(QStringLiteral("SearchString"))));
        std::unique_ptr<CBManagedObjectContext> other;
        CBCollectible* fetched = refetched(album, other);
        ASSERT_TRUE(fetched);
        ASSERT_FALSE(fetched->userDefinedValues());
        row.rename(mood, feel);
        const qsizetype fieldCount = fields().userDefinedFields().size();

        QStringList values;
        for (const CBUserDefinedValue* value : fetched->getUserDefinedValues())
            values.append((value->fieldMetaKey() == mood->MetaKey()   ? QStringLiteral("mood ")
                           : value->fieldMetaKey() == feel->MetaKey() ? QStringLiteral("feel ")
                                                                       : QStringLiteral("other "))
                          + value->strValue());
        values.sort();
        EXPECT_EQ(s(values.join(QStringLiteral(", "))), "feel warm, mood calm");
        EXPECT_EQ(fields().userDefinedFields().size(), fieldCount) << "no field made by the read";
        other.reset();
        QString error;
        ASSERT_TRUE(context->save(&error)) << s(error);
    }
}
