/*
 * Checks how field labels are built from a fixed table, overlaid with the user's texts from a
 * property list file, changed in memory and stored again. A small registry subclass supplies the
 * table and the file path, and the fixture points it into a temporary folder that starts without a
 * label file. Initialisation has to come first: it fills the table that lookups, relabelling and
 * storing work on. Further tests cover damaged files, a store that cannot succeed, and the step
 * that carries labels into tagged widgets.
 */
#include "foundation/CBMetadataRegistry.h"
#include "platform/CBPropertyList.h"
#include "shell/CBFieldNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The first column is the tag that lookups and the label file use as key; the third is the default
// label. 901 has a label but neither of the last two keys, so it can be relabelled and stored yet
// takes no part in the searches by those keys.
const _CBFieldNameMetadata kLabels[] = {
    {"101", "Title", "Title", "dfTitle", "AlbumTitle"},
    {"102", "Artist", "Artist", "dfArtist", "AlbumArtist"},
    {"901", "ID", "ID", nullptr, nullptr},
    // A meta key without a label is never answered by the searches.
    {"950", "Hidden", nullptr, "dfHidden", nullptr},
};
// Travels with the bare pointer, which carries no length of its own. It has to be kept equal to
// the number of rows above when a row is added or removed.
constexpr int kLabelCount = 4;

// The override of initFieldNameMetadata without arguments would hide the base class's form that
// takes a table, so the using declaration brings it back into scope. Without it the call with
// kLabels would not compile.
class LabelRegistry : public CBMetadataRegistry
{
public:
    using CBMetadataRegistry::initFieldNameMetadata;
    // Must be set before initialising or storing, because the overridden fieldNameFilePath hands
    // it out as it stands.
    QString path;
    void initFieldNameMetadata() override { initFieldNameMetadata(kLabels, kLabelCount); }
    QString fieldNameFilePath() const override { return path; }
};

// Holds one registry per test. The file does not exist until a test writes it, so each test
// decides whether initialisation finds user labels.
class CBFieldLabelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        registry.path = folder.filePath(QStringLiteral("music_fieldnames.tav"));
    }
    // Writes the file as the user's labels would be found at the start. The assertion ends this
    // helper only, not the calling test, though the failure is recorded.
    void writeLabels(const QVariantMap& labels) { ASSERT_TRUE(CBPropertyList::writeFile(registry.path, labels)); }
    // A file that is missing or cannot be parsed gives an empty map, and so does a root that is
    // not a dictionary, since toMap() converts nothing else here.
    QVariantMap readLabels() const
    {
        const std::optional<QVariant> root = CBPropertyList::readFile(registry.path);
        return root ? root->toMap() : QVariantMap();
    }
    // Raw bytes, for checking that a file was not rewritten at all; comparing parsed labels would
    // miss a rewrite with equal content. A file that cannot be opened gives an empty array.
    QByteArray fileBytes() const
    {
        QFile file(registry.path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    LabelRegistry registry;
};

} // namespace

TEST_F(CBFieldLabelsTest, WithoutAFileTheProductLabelsStand)
{
    registry.initFieldNameMetadata();
    EXPECT_EQ(registry.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Title"));
    // The table keeps all four rows, including 950 without a label, although that one is not found
    // by the searches.
    EXPECT_EQ(registry.fieldNameMetadata().size(), kLabelCount);
}

TEST_F(CBFieldLabelsTest, UserLabelsRoundTripThroughTheFile)
{
    // One entry of each kind: a usable text, an empty text, a tag the table does not know, and a
    // number where text is expected. Only the first may replace a default.
    writeLabels({{"101", "Album Name"}, {"102", ""}, {"777", "Unknown Tag"}, {"901", 5}});
    registry.initFieldNameMetadata();
    EXPECT_EQ(registry.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Album Name"));
    // An empty entry, and an entry that is not text, keep the default.
    EXPECT_EQ(registry.fieldNameMetadataForKey(QStringLiteral("102")).fieldName, QStringLiteral("Artist"));
    EXPECT_EQ(registry.fieldNameMetadataForKey(QStringLiteral("901")).fieldName, QStringLiteral("ID"));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForKey(QStringLiteral("777"))));

    registry.setFieldNameMetadataForKey(QStringLiteral("102"), QStringLiteral("Performer"));
    // A null text is accepted as a label and stored as "". On the next start that empty entry
    // counts as no choice, so 901 shows "ID" again.
    registry.setFieldNameMetadataForKey(QStringLiteral("901"), QString());
    registry.storeFieldNameMetadata();

    // Every labelled tag is written, the unknown one is gone; 950 has no label.
    const QVariantMap expected = {{"101", "Album Name"}, {"102", "Performer"}, {"901", ""}};
    EXPECT_EQ(readLabels(), expected);

    // The next start takes the labels back, and the emptied one returns to its default.
    LabelRegistry next;
    // A second registry on the same path shares nothing in memory with the first, so whatever it
    // answers must have come from the file.
    next.path = registry.path;
    next.initFieldNameMetadata();
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Album Name"));
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("102")).fieldName, QStringLiteral("Performer"));
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("901")).fieldName, QStringLiteral("ID"));
}

TEST_F(CBFieldLabelsTest, AMalformedFileGivesTheDefaultsAndIsLeftAlone)
{
    // Cut-off XML, bytes that are no property list, and a well-formed list whose root is an array.
    // The second needs its explicit length because it begins with a zero byte, at which a plain C
    // string would end.
    const QList<QByteArray> malformed = {
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>101</key>"),
        QByteArray("\x00\x01\x02 not a property list", 24),
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>101</string></array></plist>"),
    };
    for (const QByteArray& bytes : malformed) {
        QFile file(registry.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk before the registry reads the file.
        file.close();

        // A new registry for each file keeps labels from one pass out of the next. Initialising
        // must leave the bytes as they were, so a damaged file is not overwritten merely by being
        // read.
        LabelRegistry fresh;
        fresh.path = registry.path;
        fresh.initFieldNameMetadata();
        EXPECT_EQ(fresh.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Title"));
        EXPECT_EQ(fileBytes(), bytes);
    }
    // The next regular store replaces it whole.
    registry.initFieldNameMetadata();
    // The file on disk is now the last one of the list, the array. Only an explicit store replaces
    // it, and the result reads back as a dictionary with the default labels.
    registry.storeFieldNameMetadata();
    EXPECT_EQ(readLabels().value(QStringLiteral("101")), QVariant(QStringLiteral("Title")));
}

// The registry has no rows before initialisation. Writing that state out would replace "Album
// Name" with an empty set of labels, so the store must do nothing.
TEST_F(CBFieldLabelsTest, StoringBeforeTheTableExistsKeepsTheUsersFile)
{
    writeLabels({{"101", "Album Name"}});
    const QByteArray before = fileBytes();
    registry.storeFieldNameMetadata();
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(CBFieldLabelsTest, AFailedStoreKeepsTheLabelsInMemory)
{
    registry.initFieldNameMetadata();
    registry.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Name"));
    // A folder stands where the file should go.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("music_fieldnames.tav")));
    // A directory of the same name makes the write fail. The relabelled "Name" must survive that,
    // so a later store still has it to write.
    registry.storeFieldNameMetadata();
    EXPECT_EQ(registry.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Name"));
}

TEST_F(CBFieldLabelsTest, RelabellingAndSearches)
{
    registry.initFieldNameMetadata();
    registry.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Name"));
    EXPECT_EQ(registry.fieldNameMetadataForFieldName(QStringLiteral("Name")).tag, QStringLiteral("101"));
    // The search by label goes by the current text: once 101 reads "Name", its old label "Title"
    // no longer finds it.
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForFieldName(QStringLiteral("Title"))));

    // Unknown tags and tags without a label change nothing.
    registry.setFieldNameMetadataForKey(QStringLiteral("999"), QStringLiteral("Ghost"));
    registry.setFieldNameMetadataForKey(QStringLiteral("950"), QStringLiteral("Ghost"));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForKey(QStringLiteral("999"))));
    EXPECT_TRUE(registry.fieldNameMetadataForKey(QStringLiteral("950")).fieldName.isNull());

    EXPECT_EQ(registry.fieldNameMetadataForColumnKey(QStringLiteral("AlbumTitle")).tag, QStringLiteral("101"));
    EXPECT_EQ(registry.fieldNameMetadataForColumnKey(QStringLiteral("Artist")).tag, QStringLiteral("102"));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForColumnKey(QStringLiteral("Hidden"))));
    EXPECT_EQ(registry.fieldNameMetadataForMetaDataKey(QStringLiteral("dfArtist")).tag, QStringLiteral("102"));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForMetaDataKey(QStringLiteral("dfHidden"))));
}

// The tag property links a widget to a table row: the integer 101 is looked up as the tag "101".
// The label sits inside an inner widget, so the walk has to reach nested children as well as
// direct ones.
TEST_F(CBFieldLabelsTest, SetFieldNamesRelabelsReadOnlyTextAndButtonsByTag)
{
    registry.initFieldNameMetadata();
    registry.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Name"));

    QWidget window;
    auto* inner = new QWidget(&window);
    auto* label = new QLabel(QStringLiteral("old"), inner);
    label->setProperty(kCBViewTagProperty, 101);
    // An editable line edit holds what the user typed, so its text must stay even though it
    // carries a known tag. Only the read-only one serves as a caption.
    auto* editable = new QLineEdit(QStringLiteral("typed"), &window);
    editable->setProperty(kCBViewTagProperty, 101);
    auto* readOnly = new QLineEdit(QStringLiteral("old"), &window);
    readOnly->setReadOnly(true);
    readOnly->setProperty(kCBViewTagProperty, 102);
    auto* button = new QPushButton(QStringLiteral("old"), &window);
    button->setProperty(kCBViewTagProperty, 102);
    auto* untagged = new QLabel(QStringLiteral("untagged"), &window);
    auto* unknown = new QLabel(QStringLiteral("unknown"), &window);
    unknown->setProperty(kCBViewTagProperty, 555);

    // A widget with no tag or with the unknown tag 555 keeps its text; a failed lookup must not
    // blank it.
    CBSetFieldNames(registry, &window);
    EXPECT_EQ(label->text(), QStringLiteral("Name"));
    EXPECT_EQ(editable->text(), QStringLiteral("typed"));
    EXPECT_EQ(readOnly->text(), QStringLiteral("Artist"));
    EXPECT_EQ(button->text(), QStringLiteral("Artist"));
    EXPECT_EQ(untagged->text(), QStringLiteral("untagged"));
    EXPECT_EQ(unknown->text(), QStringLiteral("unknown"));
}
