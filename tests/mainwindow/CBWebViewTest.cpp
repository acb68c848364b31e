// The details web view: drops as functions, and the engine under the offscreen platform: the page
// loads, a click on a pseudo-link reaches the delegate instead of loading, and what a page from
// someone else's template may try (script, reading local files, forged clicks) comes to nothing.
// The tests read the page with a script in a world of their own: the page's own scripts do not run.

#include "../model/CBMusicFixture.h"
#include "CBTestEventLoop.h"

#include "foundation/CBDetailsDocument.h"
#include "mainwindow/CBTemplateManager.h"
#include "mainwindow/CBWebView.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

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
        view.setViewDelegate(&recorder);
        view.resize(800, 600);
        view.show();
        // Loads that finished well, and loads that did not (a refused navigation).
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, &view, [this](bool ok) { ++(ok ? loads : failedLoads); });
    }

    // The script's answer, run in the tests' own world.
    QVariant evaluate(const QString& script)
    {
        QVariant answer;
        bool done = false;
        view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
            answer = result;
            done = true;
        });
        processEventsUntil([&] { return done; });
        return answer;
    }

    // A click of the mouse on the middle of the element, as the user gives it.
    void click(const QString& selector)
    {
        const QVariantList box = evaluate(QStringLiteral("(function () { var r = document.querySelector('%1')"
                                                         ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                                         "r.top + r.height / 2]; })()")
                                              .arg(selector))
                                     .toList();
        ASSERT_EQ(box.size(), 2) << selector.toStdString();
        QWidget* target = view.focusProxy() ? view.focusProxy() : &view;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box.at(0).toInt(), box.at(1).toInt()));
    }

    QTemporaryDir folder;
    CBRecordingDelegate recorder;
    CBWebView view;
    int loads = 0;
    int failedLoads = 0;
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

    view.setSearchTerm(QStringLiteral("coda"));
    view.showDetailsDocument(document);
    processEventsUntil([&] { return loads > 0; });
    ASSERT_EQ(loads, 1);

    // The rendered page, its cover resolved and the search term marked.
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1.title').textContent")).toString().toStdString(),
              "Smoke & Mirrors");
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('.searchresult').textContent")).toString().toStdString(), "Coda");
    processEventsUntil([&] { return evaluate(QStringLiteral("document.querySelector('img.cover').complete")).toBool(); });
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('img.cover').naturalWidth")).toInt(), 8)
        << "the cover file loads from the page";

    // A click on the rating link: the delegate hears it, the page stays.
    const QUrl shownURL = view.page()->url();
    click(QStringLiteral("a[href=\"http://editrating.html/\"]"));
    processEventsUntil([&] { return !recorder.links.isEmpty(); });
    ASSERT_EQ(recorder.links.size(), 1);
    EXPECT_EQ(recorder.links.first().toStdString(), "http://editrating.html/");
    EXPECT_TRUE(recorder.images.first().isEmpty());

    // A click on the cover, which links to its own file: the picture's address.
    click(QStringLiteral("img.cover"));
    processEventsUntil([&] { return recorder.links.size() > 1; });
    ASSERT_EQ(recorder.links.size(), 2);
    EXPECT_EQ(QUrl(recorder.links.at(1)).toLocalFile().toStdString(), cover.toStdString());
    EXPECT_EQ(QUrl(recorder.images.at(1)).toLocalFile().toStdString(), cover.toStdString());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(view.page()->url(), shownURL);
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1.title').textContent")).toString().toStdString(),
              "Smoke & Mirrors");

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

TEST_F(CBWebViewSmokeTest, APageRunsNoScriptReadsNoLocalFileAndForgesNoClick)
{
    // A template folder with a file of its own, and a file of the user's beside it.
    const QString templates = folder.filePath(QStringLiteral("Templates"));
    ASSERT_TRUE(QDir().mkpath(templates));
    const QString own = templates + QStringLiteral("/own.txt");
    const QString decoy = folder.filePath(QStringLiteral("secret.txt"));
    for (const QString& path : {own, decoy}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("TOP-SECRET");
    }
    // What the page tries by itself: its script marks the page, says the old click marker on the
    // console, goes to a pseudo-link and reads the file; a refresh goes to another pseudo-link.
    const QString page = QStringLiteral(
        "<html><head><meta http-equiv=\"refresh\" content=\"0; url=http://editrating.html/\"></head><body>"
        "<p id=\"mark\">static</p><a id=\"play\" href=\"http://playall.html/\">Play</a>"
        "<script>document.getElementById('mark').textContent = 'script ran';"
        "console.log('\\u0001cbclick\\u0001http://local_%1\\u0001');"
        "var x = new XMLHttpRequest(); x.open('GET', 'file://%1', false); x.send(); document.title = x.responseText;"
        "window.location.href = 'http://searchcover.html/';</script></body></html>")
                             .arg(decoy);
    view.showHTML(page, templates);
    processEventsUntil([&] { return loads > 0; });
    // The refresh asks to go, and is refused.
    processEventsUntil([&] { return failedLoads > 0; });
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('mark').textContent")).toString().toStdString(), "static");
    EXPECT_FALSE(evaluate(QStringLiteral("document.title")).toString().contains(QStringLiteral("TOP-SECRET")));

    // The page's origin reads no file by its address, not even one of the template's folder, and
    // its own scheme gives no file outside that folder but pictures.
    const QString read = QStringLiteral("(function () { try { var x = new XMLHttpRequest(); x.open('GET', '%1', false); "
                                        "x.send(); return x.status === 200 ? x.responseText : 'refused'; } "
                                        "catch (e) { return 'refused'; } })()");
    const QString scheme = view.page()->url().scheme();
    const QStringList addresses = {QUrl::fromLocalFile(decoy).toString(), QUrl::fromLocalFile(own).toString(),
                                   QStringLiteral("file://localhost") + decoy, scheme + u':' + decoy};
    for (const QString& url : addresses) {
        EXPECT_EQ(evaluate(read.arg(url)).toString().toStdString(), "refused") << url.toStdString();
    }
    // The old click marker on the console is only a message.
    evaluate(QStringLiteral("console.log('\\u0001cbclick\\u0001http://local_%1\\u0001'); true").arg(decoy));

    // The user's click is the first the delegate hears.
    click(QStringLiteral("#play"));
    processEventsUntil([&] { return !recorder.links.isEmpty(); });
    EXPECT_EQ(recorder.links, QStringList{QStringLiteral("http://playall.html/")});
    EXPECT_EQ(loads, 1);
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("TOP-SECRET"));
}
