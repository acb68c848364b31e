// The collectible's answers to the cloud sync engine: identity, dirty mark, cloud form, cover path
// and the cover bytes it uploads.

#include "CBCollectibleFixture.h"

#include "model/CBHeader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace {

// Exercises the collectible methods the sync engine relies on, partly by direct calls and partly
// through performSelector with the method's name as a string, so both routes must give the same
// answers. The cover tests write a real file into the fixture's folder, record it as the album's
// front cover and then compare what getCoverData returns with the file or with its decoded size
// and format. The scaled image size is given a value before the call, so that a test can see
// whether getCoverData replaced it or left it alone.
class CBCollectibleSyncTest : public CBCollectibleFixture
{
protected:
    // A cover file of that size beside the collection; answers its path.
    QString coverFile(int width, int height, const char* format = "PNG")
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The size is part of the name, so covers of different sizes made within one test do not
        // overwrite each other.
        const QString path = dir.filePath(QStringLiteral("cover-%1x%2.%3")
                                              .arg(width)
                                              .arg(height)
                                              .arg(QString::fromLatin1(format).toLower()));
        // An ASSERT macro needs a function returning void, so a failed save is only recorded here
        // and the path is still returned.
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

// The image the bytes hold, with its format.
std::pair<QSize, QByteArray> decoded(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format has to be asked before read(), because QImageReader answers an empty format once
    // the image has been read.
    const QByteArray format = reader.format();
    return {reader.read().size(), format};
}

TEST_F(CBCollectibleSyncTest, TheEngineSeesTheIdentityAndTheDirtyMark)
{
    CBAlbum* item = album(QStringLiteral("Kind of Blue"));
    EXPECT_EQ(item->performSelector(QStringLiteral("getGUID")).toString(), item->ConnectHash());
    EXPECT_EQ(item->getGUID().size(), 32);
    EXPECT_FALSE(item->performSelector(QStringLiteral("getIsDirty")).toBool());
    item->updateLastEditDate();
    EXPECT_TRUE(item->performSelector(QStringLiteral("getIsDirty")).toBool());

    EXPECT_FALSE(item->syncingWithCloud());
    item->setValueForKey(true, QStringLiteral("syncingWithCloud"));
    EXPECT_TRUE(item->syncingWithCloud());
}

TEST_F(CBCollectibleSyncTest, ALevelWithoutACloudFormRaisesAbstractMethod)
{
    auto* header = dynamic_cast<CBHeader*>(CBItem::newObjectWithEntityName(QStringLiteral("Header"), context.get()));
    ASSERT_TRUE(header);
    try {
        // The expected reason names exportConnectXMLToString: and not the method called here, so
        // callers see the name of the export step.
        header->getCloudV2XML();
        ADD_FAILURE() << "no exception";
    } catch (const CBException& exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("AbstractMethod"));
        EXPECT_EQ(s(exception.reason()),
                  "!!!!!!!!!!!!!!!!!!!! -[CBCollectible exportConnectXMLToString:] is an abstract method: dit werkt niet");
    }
}

TEST_F(CBCollectibleSyncTest, ALargeCoverGoesAsAJpegWhoseLongerSideIs750)
{
    // The other side is rounded down: 900 × 750 / 1600 = 421.875.
    const struct
    {
        // A shorter side never drops to 0: 3000 × 2 would give 750 × 2 / 3000 = 0.5, yet one pixel
        // is sent. 751 × 100 is just over the limit and gives 99.87, so 99.
        int width, height;
        QSize sent;
    } cases[] = {
        {1600, 900, {750, 421}},
        {1500, 1000, {750, 500}},
        {751, 100, {750, 99}},
        {900, 1600, {421, 750}},
        {3000, 2, {750, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CBAlbum* item = album(QStringLiteral("Big"));
        item->setFrontCover(coverFile(c.width, c.height));
        // A value that cannot be the length of the JPEG, so the later comparison with data.size()
        // proves that it was replaced.
        item->setScaledImageSize(7);
        const QByteArray data = item->getCoverData();
        const auto [size, format] = decoded(data);
        EXPECT_EQ(size, c.sent);
        EXPECT_EQ(format, QByteArray("jpeg"));
        EXPECT_EQ(item->getScaledImageSize(), data.size());
        EXPECT_EQ(item->getCoverPath(), item->frontCoverImageLocation());
    }
}

TEST_F(CBCollectibleSyncTest, ACoverThatFitsGoesAsItsOwnFileAndKeepsTheScaledSize)
{
    // 750 × 750 lies exactly on the limit and still goes unscaled, and 20 × 10 is not enlarged.
    // Comparing bytes also shows that the PNG is not encoded again.
    for (const QSize size : {QSize(700, 750), QSize(750, 750), QSize(20, 10)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        CBAlbum* item = album(QStringLiteral("Small"));
        const QString path = coverFile(size.width(), size.height());
        item->setFrontCover(path);
        item->setScaledImageSize(1234);
        EXPECT_EQ(item->performSelector(QStringLiteral("getCoverData")).toByteArray(), fileBytes(path));
        EXPECT_EQ(item->getScaledImageSize(), 1234);
    }
}

TEST_F(CBCollectibleSyncTest, NoCoverOrAnUnreadableOneSendsNothing)
{
    CBAlbum* none = album(QStringLiteral("None"));
    EXPECT_TRUE(none->getCoverPath().isNull());
    EXPECT_TRUE(none->getCoverData().isNull());

    // A recorded cover whose file was removed: neither a path nor bytes.
    CBAlbum* removed = album(QStringLiteral("Removed"));
    // At 900 × 900 this cover would be scaled if its file were still there, so the null result
    // comes from the missing file.
    const QString path = coverFile(900, 900);
    removed->setFrontCover(path);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(removed->getCoverPath().isNull());
    EXPECT_TRUE(removed->getCoverData().isNull());
    EXPECT_TRUE(removed->performSelector(QStringLiteral("getCoverPath")).toString().isEmpty());

    // A file that is no image has a path but gives no bytes, and no scaled size.
    CBAlbum* broken = album(QStringLiteral("Broken"));
    // The name ends in .jpg although the content is text: the path is answered without a look at
    // the content, and only the bytes depend on decoding.
    const QString text = dir.filePath(QStringLiteral("cover.jpg"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    broken->setFrontCover(text);
    EXPECT_EQ(broken->getCoverPath(), text);
    EXPECT_TRUE(broken->getCoverData().isNull());
    EXPECT_EQ(broken->getScaledImageSize(), 0);
}

} // namespace
