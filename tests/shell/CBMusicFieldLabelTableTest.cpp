/*
 * Checks the built-in table of music field labels and its round trip through a file on disk. The
 * fixture points XDG_DATA_HOME at a temporary folder, then a delegate builds its table and the
 * tests compare what it answers by tag, column key and meta key. The second test renames one
 * label, stores the table, reads the file directly and lets another delegate load it. In both
 * tests initFieldNameMetadata comes before the first look-up.
 */
#include "foundation/CBMetadataTypes.h"
#include "platform/CBPropertyList.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A delegate whose support folder (and so its label file) lies in a temporary folder.
class CBMusicFieldLabelTableTest : public ::testing::Test
{
protected:
    // The delegate member is already constructed when this runs, so the redirect reaches only
    // paths worked out later, as during initFieldNameMetadata. The old value is kept first because
    // the environment belongs to the whole process.
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a folder of its own to
        // write to.
        ASSERT_TRUE(data.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        CBApplication::sharedApplication()->setDelegate(&delegate);
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome); }

    QString labelFile() const { return data.filePath(QStringLiteral("Music Archivist/music_fieldnames.tav")); }

    // Removed with its contents when the fixture object goes. Each test gets a new fixture, so a
    // label file stored by one is not found by the next.
    QTemporaryDir data;
    QByteArray savedDataHome;
    CBMusicApplicationDelegate delegate;
};

// In Qt a null string equals an empty one, so {} and "" would pass a plain comparison; the added
// isNull test tells them apart.
bool sameRecord(const _CBFieldNameMetadata& a, const _CBFieldNameMetadata& b)
{
    // Null and empty differ: a missing meta key or album key must stay nil.
    auto same = [](const QString& x, const QString& y) { return x == y && x.isNull() == y.isNull(); };
    return same(a.tag, b.tag) && same(a.columnKey, b.columnKey) && same(a.fieldName, b.fieldName)
           && same(a.metaDataKey, b.metaDataKey) && same(a.albumColumnKey, b.albumColumnKey);
}

// Prints null without quotes, so row 901 ends in "ID" nil "AlbumID" and a null cannot be mistaken
// for an empty string in a failure message.
std::string fieldNameText(const _CBFieldNameMetadata& r)
{
    auto one = [](const QString& s) { return s.isNull() ? std::string("nil") : '"' + s.toStdString() + '"'; };
    return one(r.tag) + " " + one(r.columnKey) + " " + one(r.fieldName) + " " + one(r.metaDataKey) + " "
           + one(r.albumColumnKey);
}

} // namespace

TEST_F(CBMusicFieldLabelTableTest, RowsAreTheProductsLabels)
{
    delegate.initFieldNameMetadata();
    // Only a sample of rows is compared below, so the size is what catches a row added or dropped
    // elsewhere.
    EXPECT_EQ(delegate.fieldNameMetadata().size(), 97);

    // Plain rows, and each exception to the key rules.
    const _CBFieldNameMetadata expected[] = {
        {"101", "Title", "Title", "dfTitle", "AlbumTitle"},
        {"105", "CatNr", "Cat. Number", "dfLabelNumber", "AlbumCatNr"},
        {"120", "TourName", "Tourname", "dfTourname", "AlbumTourName"},
        {"128", "PurchasePrice", "Purchase Price", "dfPrice", "AlbumPurchasePrice"},
        {"130", "Condition", "Package/Sleeve Condition", "dfCondition", "AlbumCondition"},
        {"137", "Tag", "Tags", "dfTag", "AlbumTags"},
        {"139", "Credits", "Credits", "dfCredit", "AlbumCredits"},
        {"141", "OnlineLinks", "Online Links", "dfOnlineLinks", "AlbumOnlineLinks"},
        {"145", "Rating", "Rating", "dfRating", {}},
        {"147", "LastEditDate", "Last Modified", "dfLastModified", "AlbumLastEditDate"},
        {"150", "TrackText1", "Track Text1", "dfTrackText1", {}},
        {"156", "FrontCover", "Front Cover", "dfCoverFront", "AlbumFrontCover"},
        {"158", "Boxset", "Box Set", "dfBoxSet", "AlbumBoxset"},
        {"161", "Links", "Online Links", "dfLinks", "AlbumLinks"},
        {"162", "Live", "Live", "dfLive", "AlbumLive"},
        {"301", "LoanLoanedTo", "Loaned To", "dfLoaner", "AlbumLoanLoanedTo"},
        {"304", "LoanOverdue", "isOverdue", "dfIsOverdue", "AlbumLoanOverdue"},
        {"309", "LoanTitle", "Loan Title", "dfLoanTitle", "AlbumLoanTitle"},
        {"350", "Key", "Key", "dfKey", {}},
        {"378", "MediaCondition", "Media Condition", "dfMediaCondition", "AlbumMediaCondition"},
        {"404", "UserCredit1", "User Credit 1", "dfUserCredit1", "AlbumUserCredit1"},
        {"901", "ID", "ID", {}, "AlbumID"},
        {"904", "Position", "Position", "dfPosition", {}},
        {"907", "freedbID", "FreedbID", {}, {}},
        {"909", "ArtistFirstLetter", "Artist First Letter", "dfArtistFirstLetter", "AlbumArtistFirstLetter"},
        {"910", "MyRating", "My Rating", "dfMyRating", {}},
        {"916", "ImageFiles", "Image Files", "dfImageLinks", "AlbumImageFiles"},
        {"919", "PlaylistFiles", "Playlist Files", "dfPlaylistLinks", "AlbumPlaylistFiles"},
        {"923", "TOC", "TOC", {}, {}},
    };
    for (const _CBFieldNameMetadata& row : expected) {
        const _CBFieldNameMetadata found = delegate.fieldNameMetadataForKey(row.tag);
        EXPECT_TRUE(sameRecord(found, row)) << fieldNameText(found) << " should be " << fieldNameText(row);
    }
    // The tag groups have gaps.
    for (const char* missing : {"133", "136", "151", "163", "310", "920"})
        EXPECT_TRUE(CBFieldNameMetadataIsNull(delegate.fieldNameMetadataForKey(QString::fromLatin1(missing)))) << missing;

    // The readers find labels by album column key and by meta key.
    EXPECT_EQ(delegate.fieldNameMetadataForColumnKey(QStringLiteral("AlbumTags")).tag, QStringLiteral("137"));
    // Row 910 carries this meta key; row 145, labelled "Rating", has "dfRating", and the two must
    // stay apart.
    EXPECT_EQ(delegate.fieldNameMetadataForMetaDataKey(QStringLiteral("dfMyRating")).fieldName, QStringLiteral("My Rating"));
}

// The label file holds every label at quit, and the user's renamed labels come back at the next
// start; the others keep the product's text.
TEST_F(CBMusicFieldLabelTableTest, RenamedLabelSurvivesQuitAndNextStart)
{
    // A file left from before could make the later checks pass without anything having been
    // stored.
    ASSERT_FALSE(QFileInfo::exists(labelFile()));
    delegate.initFieldNameMetadata();
    delegate.setFieldNameMetadataForKey(QStringLiteral("110"), QStringLiteral("Performer"));
    delegate.storeFieldNameMetadata();

    const std::optional<QVariant> stored = CBPropertyList::readFile(labelFile());
    // Must be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(stored.has_value());
    const QVariantMap labels = stored->toMap();
    EXPECT_EQ(labels.size(), 97);
    EXPECT_EQ(labels.value(QStringLiteral("110")).toString(), QStringLiteral("Performer"));
    EXPECT_EQ(labels.value(QStringLiteral("923")).toString(), QStringLiteral("TOC"));

    // A separate object plays the next start; it finds the same file because XDG_DATA_HOME is
    // still redirected.
    CBMusicApplicationDelegate next;
    next.initFieldNameMetadata();
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("110")).fieldName, QStringLiteral("Performer"));
    EXPECT_EQ(next.fieldNameMetadataForColumnKey(QStringLiteral("AlbumArtist")).fieldName, QStringLiteral("Performer"));
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Title"));
    // Rows 141 and 161 share this label text, so a label cannot identify its row; the file is
    // keyed by tag.
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("161")).fieldName, QStringLiteral("Online Links"));
    EXPECT_EQ(next.fieldNameMetadata().size(), 97);
}
