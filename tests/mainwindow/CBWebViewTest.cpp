// The details web view: drops as functions, and one smoke test of the engine under the offscreen
// platform (the page loads; a click on a pseudo-link reaches the delegate instead of loading).

#include "../model/CBMusicFixture.h"
#include "CBTestEventLoop.h"

#include "foundation/CBDetailsDocument.h"
#include "mainwindow/CBTemplateManager.h"
#include "mainwindow/CBWebView.h"

#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QWebEnginePage>

namespace {

class CBRecordingDelegate : public CBWebViewDelegate
{
public:
    bool takes = true;
    QStringList links;
    QStringList images;
    QStringList files;
    int pictures = 0;

    void webViewDidClickLink(CBWebView*, const QString& link, const QString& image) override
    {
        links.append(link);
        images.append(image);
    }
    bool didDroppedData(const QImage& image, CBWebView*) override
    {
        pictures += image.isNull() ? 0 : 1;
        return takes;
    }
    bool didDroppedFile(const QString& path, CBWebView*) override
    {
        files.append(path);
        return takes;
    }
};

std::unique_ptr<QMimeData> filesDrag(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

} // namespace

TEST(CBWebViewDropTest, DragsAndDropsFollowThePictureRules)
{
    const Qt::DropActions any = Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
    struct Case
    {
        QStringList files;
        Qt::DropAction expected;
    };
    const Case cases[] = {
        {{QStringLiteral("/p/a.jpg")}, Qt::LinkAction},
        {{QStringLiteral("/p/A.JPG")}, Qt::LinkAction},
        {{QStringLiteral("/p/a.jpeg")}, Qt::LinkAction},
        {{QStringLiteral("/p/a.png")}, Qt::LinkAction},
        {{QStringLiteral("/p/a.gif")}, Qt::IgnoreAction},
        {{QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg")}, Qt::IgnoreAction},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBWebView::dragOperation(filesDrag(c.files).get(), any), c.expected) << c.files.join(u',').toStdString();

    QMimeData picture;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    picture.setImageData(image);
    EXPECT_EQ(CBWebView::dragOperation(&picture, any), Qt::CopyAction);
    EXPECT_EQ(CBWebView::dragOperation(&picture, Qt::MoveAction), Qt::IgnoreAction) << "neither copy nor link offered";
    QMimeData text;
    text.setText(QStringLiteral("words"));
    EXPECT_EQ(CBWebView::dragOperation(&text, any), Qt::LinkAction) << "taken, and its drop does nothing";

    // Dropping: picture data and the one file go to the delegate, which decides.
    CBRecordingDelegate delegate;
    EXPECT_FALSE(CBWebView::performDrop(&picture, nullptr, nullptr)) << "no delegate, not taken";
    EXPECT_TRUE(CBWebView::performDrop(&picture, &delegate, nullptr));
    EXPECT_EQ(delegate.pictures, 1);
    EXPECT_TRUE(CBWebView::performDrop(filesDrag({QStringLiteral("/p/a.png")}).get(), &delegate, nullptr));
    EXPECT_EQ(delegate.files, QStringList{QStringLiteral("/p/a.png")});
    delegate.takes = false;
    EXPECT_FALSE(CBWebView::performDrop(filesDrag({QStringLiteral("/p/b.png")}).get(), &delegate, nullptr));
    EXPECT_FALSE(CBWebView::performDrop(&text, &delegate, nullptr));
}

class CBWebViewSmokeTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.registerMetadata();
        ASSERT_TRUE(folder.isValid());
    }

    QTemporaryDir folder;
};

TEST_F(CBWebViewSmokeTest, ThePageLoadsAndAPseudoLinkReachesTheDelegateInsteadOfLoading)
{
    CBAlbum* a = album(QStringLiteral("Smoke & Mirrors"));
    artist(a, QStringLiteral("The Testers"));
    const QString cover = folder.filePath(QStringLiteral("front.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(cover));
    a->setFrontCover(cover);
    track(disc(a, 1), QStringLiteral("Coda"));

    CBTemplateManager catalogue;
    const CBTemplateSubItem* variant = catalogue.template_(QStringLiteral("Lodestone"), QStringLiteral("LodeStone"));
    ASSERT_TRUE(variant);
    const QByteArray document =
        a->detailsDocument({variant->parent()->basePath(), variant->parent()->xslFile(), variant->cssFile()}).toUtf8();

    CBWebView view;
    CBRecordingDelegate recorder;
    view.setViewDelegate(&recorder);
    view.setSearchTerm(QStringLiteral("coda"));
    view.resize(800, 600);
    view.show();
    // Loads that finished well (a refused navigation finishes too, not well).
    int loads = 0;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, &view, [&](bool ok) { loads += ok ? 1 : 0; });
    view.showDetailsDocument(document);
    processEventsUntil([&] { return loads > 0; });
    ASSERT_EQ(loads, 1);
    const QUrl shownURL = view.page()->url();

    // The rendered page, its cover resolved and the search term marked.
    QVariant answer;
    const auto evaluate = [&](const QString& script) {
        answer = QVariant();
        bool done = false;
        view.page()->runJavaScript(script, [&](const QVariant& result) {
            answer = result;
            done = true;
        });
        processEventsUntil([&] { return done; });
        return answer;
    };
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1.title').textContent")).toString().toStdString(),
              "Smoke & Mirrors");
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('.searchresult').textContent")).toString().toStdString(), "Coda");
    processEventsUntil([&] { return evaluate(QStringLiteral("document.querySelector('img.cover').complete")).toBool(); });
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('img.cover').naturalWidth")).toInt(), 8)
        << "the cover file loads from the page";

    // A click on the rating link: the delegate hears it, the page stays.
    evaluate(QStringLiteral("document.querySelector('a[href=\"http://editrating.html/\"]').click(); true"));
    processEventsUntil([&] { return !recorder.links.isEmpty(); });
    ASSERT_EQ(recorder.links.size(), 1);
    EXPECT_EQ(recorder.links.first().toStdString(), "http://editrating.html/");

    // A click on the cover: no link, the picture's address.
    evaluate(QStringLiteral("document.querySelector('img.cover').click(); true"));
    processEventsUntil([&] { return recorder.links.size() > 1; });
    ASSERT_EQ(recorder.links.size(), 2);
    EXPECT_TRUE(recorder.links.at(1).isEmpty());
    EXPECT_EQ(QUrl(recorder.images.at(1)).toLocalFile().toStdString(), cover.toStdString());

    // The page's own attempts to open a window or go elsewhere: nothing happens. The refused
    // navigation, asked for last, ends as a load that did not finish well.
    int refused = 0;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, &view, [&](bool ok) { refused += ok ? 0 : 1; });
    evaluate(QStringLiteral("window.open('https://example.invalid/'); true"));
    evaluate(QStringLiteral("window.location.href = 'http://local_/etc/passwd'; true"));
    processEventsUntil([&] { return refused > 0; });
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(view.page()->url(), shownURL);
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1.title').textContent")).toString().toStdString(),
              "Smoke & Mirrors");
    EXPECT_EQ(recorder.links.size(), 2);

    // The template's style sheet applies, also to a page too large to hand over inline.
    const QString paper = QStringLiteral("rgb(251, 248, 242)");
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(), paper);
    QString large = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>").arg(variant->cssFile());
    for (int i = 0; i < 60000; ++i)
        large += QStringLiteral("<p>Track number %1 of a very long box set</p>").arg(i);
    large += QStringLiteral("<p id=\"last\">Coda</p></body></html>");
    ASSERT_GT(large.toUtf8().size(), 2 * 1024 * 1024);
    view.showHTML(large, variant->parent()->basePath());
    // A large page takes the engine a while on a loaded machine.
    processEventsUntil([&] { return loads > 1; }, 90000);
    ASSERT_EQ(loads, 2);
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('last').textContent")).toString().toStdString(), "Coda");
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(), paper);

    // A picture replaced behind an unchanged address shows anew: nothing is cached.
    const QString picture = folder.filePath(QStringLiteral("picture.png"));
    const QString page = QStringLiteral("<html><body><img id=\"p\" src=\"picture.png\"></body></html>");
    for (int size : {8, 16}) {
        QImage replaced(size, size, QImage::Format_RGB32);
        replaced.fill(Qt::green);
        ASSERT_TRUE(replaced.save(picture));
        const int before = loads;
        view.showHTML(page, folder.path());
        processEventsUntil([&] { return loads > before; });
        processEventsUntil([&] { return evaluate(QStringLiteral("document.getElementById('p').complete")).toBool(); });
        EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('p').naturalWidth")).toInt(), size);
    }
}
