/*
 * Checks which icon files belong to a music format name, and how pick-list values whose icon files
 * cannot be found are given new ones. The first test walks a table of format names, compares both
 * answers of formatIcons with bundle paths and then opens the files behind them. The second stores
 * lookup items in the fixture's context, runs resolveIconImages over that context and reads the
 * same items back. Both tests build their expected paths with CBImageStorage::bundleImagePath, so
 * the table and the checks only hold bare file names.
 */
#include "../model/CBMusicFixture.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItem.h"

#include <QFile>
#include <QImageReader>

namespace {

struct FormatCase
{
    const char* format;
    const char* templateIcon;
    const char* listImage;
};

// One name per rule, in rule order, then the names where the order of the rules decides.
const FormatCase kFormatCases[] = {
    {"CD", "CD.png", "CDalbum16.jpg"},
    {"Vinyl LP", "Vinyl-12-inch.png", "Vinyl12inchAlbum16.jpg"},
    {"MiniDisc", "MiniDisc.png", "MiniDiscAlbum16.jpg"},
    {"Cassette", "MC.png", "MCAlbum16.jpg"},
    {"VHS", "Video.png", "VideoAlbum16.jpg"},
    {"7 inch", "Vinyl-7-inch.png", "Vinyl7inchAlbum16.jpg"},
    {"DAT", "DAT.png", "DATAlbum16.jpg"},
    {"DCC", "DCC.png", "DCCAlbum16.jpg"},
    {"DVD-Audio", "DVD-Audio.png", "DVDAudioAlbum16.jpg"},
    {"HD DVD", "hddvd.png", "HDDVD16.jpg"},
    {"DVD", "DVD.png", "DVDAlbum16.jpg"},
    {"Blu-ray", "Blu-Ray.png", "Bluray16.jpg"},
    {"10-inch", "Vinyl-10-inch.png", "Vinyl10inchAlbum16.jpg"},
    {"MP3", "MP3.png", "mp3Album16.jpg"},
    {"Digital Files", "DigitalFiles.png", "DigitalFilesAlbum16.jpg"},
    {"APE", "ape.png", "ape16.jpg"},
    {"FLAC", "flac.png", "FLAC16.jpg"},
    {"MP4", "MP4.png", "mp4-16.jpg"},
    {"OGG", "OGG.png", "ogg16.jpg"},
    {"VQF", "VQF.png", "vqf16.jpg"},
    {"WMA", "WMA.png", "WMA16.jpg"},
    // Every CD kind contains "cd"; vinyl comes before "7 inch"; letter case does not count.
    {"CD Single", "CD.png", "CDalbum16.jpg"},
    {"SACD", "CD.png", "CDalbum16.jpg"},
    {"Vinyl 7 inch", "Vinyl-12-inch.png", "Vinyl12inchAlbum16.jpg"},
    {"45 rpm", "Vinyl-7-inch.png", "Vinyl7inchAlbum16.jpg"},
    {"CASSETTE", "MC.png", "MCAlbum16.jpg"},
    {"cassette", "MC.png", "MCAlbum16.jpg"},
    {"Laserdisc", "CD.png", "CDalbum16.jpg"},
    // No rule, and no name: the unknown-format icon in both forms.
    {"Reel", "unknown-15x15.png", "unknown-16x16.jpg"},
    {"", "unknown-15x15.png", "unknown-16x16.jpg"},
};

// "<format> <size> <width>x<height>" of the file at the path, or why it is not a picture.
std::string picture(const QString& path)
{
    // Asked first so that a wrong path shows up in the failure text as "missing" with the path,
    // apart from a file that exists but cannot be read.
    if (!QFile::exists(path))
        return "missing " + path.toStdString();
    QImageReader reader(path);
    // The reader looks at the content, not only at the name. For a file it cannot read, the size
    // is invalid and prints as -1x-1, so the comparison with "png 15x15" fails without a separate
    // check.
    const QSize size = reader.size();
    return reader.format().toStdString() + " " + std::to_string(size.width()) + "x" + std::to_string(size.height());
}

} // namespace

TEST(CBMusicFormatIcons, EachFormatGetsTheFullPathOfItsRulesIconsAndTheFilesAreThere)
{
    const CBMusicApplicationDelegate d;
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.format);
        const QString format = QString::fromUtf8(c.format);
        const QString templateIcon = d.formatIcons(format, true);
        const QString listImage = d.formatIcons(format, false);
        // Path equality alone would also hold for an icon that is not in the bundle, which is why
        // the files themselves are opened below.
        EXPECT_EQ(templateIcon, CBImageStorage::bundleImagePath(QString::fromLatin1(c.templateIcon)));
        EXPECT_EQ(listImage, CBImageStorage::bundleImagePath(QString::fromLatin1(c.listImage)));
        EXPECT_EQ(picture(templateIcon), "png 15x15");
        // Qt reports the format of a .jpg file as "jpeg", so the expected text differs from the
        // file ending.
        EXPECT_EQ(picture(listImage), "jpeg 16x16");
    }
}

class CBMusicFormatIconRepair : public CBMusicFixture
{
protected:
    // Asks for the item of the entity with this DisplayName and gives it both image paths. The
    // result is null when there is no item or it is not a CBLookupItem, so the caller has to check
    // it before use.
    CBLookupItem* value(const char* entity, const char* name, const QString& image, const QString& templateImage)
    {
        auto* v = dynamic_cast<CBLookupItem*>(CBItem::objectWithEntityName(
            QString::fromLatin1(entity), QStringLiteral("DisplayName"), QString::fromLatin1(name), context.get()));
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
        // pointer; hence the expectation here and the if after it.
        EXPECT_TRUE(v) << entity;
        if (v) {
            v->setImage(image);
            v->setTemplateImage(templateImage);
        }
        return v;
    }
    static QString icon(const char* name) { return CBImageStorage::bundleImagePath(QString::fromLatin1(name)); }
};

TEST_F(CBMusicFormatIconRepair, FormatValuesWithoutAnImageFileGetTheirIconsAndTheCollectionIsSaved)
{
    // The directory is deleted when this object goes out of scope, so it has to live until the
    // last check: the own picture must still exist during both passes.
    QTemporaryDir pictures;
    const QString ownPicture = pictures.filePath(QStringLiteral("my-cd.png"));
    QFile file(ownPicture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes are not a real image. The path is still kept below, so what counts for the
    // repair is that the file exists, not that it can be decoded.
    file.write("picture");
    file.close();

    // Cassette covers absent paths, one null and one empty. Reel covers paths that lead to no
    // file, and a name that has no rule.
    CBLookupItem* cassette = value("Format", "Cassette", QString(), QStringLiteral(""));
    CBLookupItem* reel = value("Format", "Reel", QStringLiteral("gone.jpg"), QStringLiteral("/nowhere/gone.png"));
    CBLookupItem* cd = value("Format", "CD", ownPicture, QStringLiteral("/nowhere/cd.png"));
    CBLookupItem* country = value("Country", "Germany", QString(), QStringLiteral("/nowhere/de.png"));
    CBLookupItem* genre = value("Genre", "Rock", QString(), QString());
    ASSERT_TRUE(cassette && reel && cd && country && genre);

    delegate.resolveIconImages(context.get());

    EXPECT_EQ(cassette->Image(), icon("MCAlbum16.jpg"));
    EXPECT_EQ(cassette->TemplateImage(), icon("MC.png"));
    EXPECT_EQ(reel->Image(), icon("unknown-16x16.jpg"));
    EXPECT_EQ(reel->TemplateImage(), icon("unknown-15x15.png"));
    // The user's own picture stays; only the missing template image is replaced.
    EXPECT_EQ(cd->Image(), ownPicture);
    EXPECT_EQ(cd->TemplateImage(), icon("CD.png"));
    // Countries get their flags from the generic pass; other pick lists are left alone.
    EXPECT_EQ(country->Image(), icon("ger.jpg"));
    EXPECT_EQ(country->TemplateImage(), icon("ger.jpg"));
    EXPECT_EQ(genre->Image(), QString());
    // The items were changed just before the pass, so a context without pending changes means that
    // the pass saved them.
    EXPECT_FALSE(context->hasChanges());

    // Once repaired, a second pass changes nothing.
    delegate.resolveIconImages(context.get());
    EXPECT_EQ(cd->Image(), ownPicture);
    EXPECT_FALSE(context->hasChanges());
}
