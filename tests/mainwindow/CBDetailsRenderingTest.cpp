// Our templates over an album: the details document through libxslt to HTML.

#include "../model/CBMusicFixture.h"

#include "foundation/CBDetailsDocument.h"
#include "mainwindow/CBTemplateManager.h"
#include "mainwindow/CBXSLT.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

} // namespace

class CBDetailsRenderingTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.registerMetadata();
        ASSERT_TRUE(folder.isValid());
    }

    // The fixture album: two discs, a header with sub-tracks, a cover, "&" and "<" in titles.
    CBAlbum* fixtureAlbum()
    {
        CBAlbum* a = album(QStringLiteral("Rock & Roll <Live>"));
        artist(a, QStringLiteral("Ann & Berg"));
        coverPath = folder.filePath(QStringLiteral("front.png"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(coverPath));
        a->setFrontCover(coverPath);
        CBDisc* d1 = disc(a, 1);
        CBDisc* d2 = disc(a, 2);
        d2->setTitle(QStringLiteral("Second Disc"));
        CBTrack* t1 = track(d1, QStringLiteral("Intro <1>"));
        t1->setPosition(1);
        CBHeader* h = header(d1, 2);
        h->setTitle(QStringLiteral("Suite & Co"));
        CBTrack* t2 = track(h, QStringLiteral("Part I"));
        t2->setPosition(2);
        CBTrack* t3 = track(h, QStringLiteral("Part II"));
        t3->setPosition(3);
        CBSubTrack* sa = subTrack(t3);
        sa->setTitle(QStringLiteral("Movement a"));
        CBSubTrack* sb = subTrack(t3);
        sb->setTitle(QStringLiteral("Movement b"));
        CBTrack* t4 = track(d2, QStringLiteral("Coda"));
        t4->setPosition(1);
        return a;
    }

    QTemporaryDir folder;
    QString coverPath;
};

TEST_F(CBDetailsRenderingTest, Dump)
{
    CBAlbum* a = fixtureAlbum();
    const QString doc = a->detailsDocument({QStringLiteral("/t"), QStringLiteral("t.xsl"), QStringLiteral("c.css")});
    QFile out(QStringLiteral("/tmp/details-dump.xml"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(doc.toUtf8());
}
