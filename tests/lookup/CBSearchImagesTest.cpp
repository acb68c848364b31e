// The cover image search window against the service emulator, with the modal runner scripted:
// the keyword boxes' frames, ticking and unticking as search texts, free words, stopping a slow
// search, the crop drawn with the mouse and reported in image pixels, a crop forgotten with its
// picture, and a picture that did not come never taken.

#include "CBResultsTestSupport.h"
#include "CBServiceEmulator.h"
#include "CBTestEventLoop.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBCropImageView.h"
#include "lookup/CBThumbnailBrowserView.h"
#include "lookup/CBSearchImagesController.h"
#include "lookup/CBSearchResultImage.h"
#include "model/CBImageSearchInputs.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"

#include <QCheckBox>
#include <QDialog>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

using CBImageSearchInputs::keyword;
using CBImageSearchInputs::param;

class CBSearchImagesTest : public CBEmulatorSuite<CBResultsFixture>
{
protected:
    void SetUp() override
    {
        CBResultsFixture::SetUp();
        useEmulator();
        CBModalRunner::shared().setScripted(true);
    }
    void TearDown() override
    {
        window.reset();
        EXPECT_EQ(utf8(CBModalRunner::shared().scriptProblems()), "");
        CBModalRunner::shared().setScripted(false);
        CBResultsFixture::TearDown();
    }

    // The window as a caller makes it: by class name, its inputs by selector, opened for a run.
    CBSearchImagesController* open(const QVariantList& keywords, const QVariantList& notification = {},
                                   const QVariantList& params = {})
    {
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBSearchImagesController"));
        window.reset(dynamic_cast<CBSearchImagesController*>(made.release()));
        if (!window) {
            ADD_FAILURE() << "the window class cannot be made by name";
            return nullptr;
        }
        window->performSelector(QStringLiteral("setKeywords:"), {QVariant(keywords)});
        window->performSelector(QStringLiteral("setImageParams:"), {QVariant(params)});
        if (!notification.isEmpty())
            window->performSelector(QStringLiteral("setNotificationParams:"), {QVariant(notification)});
        window->prepareItemForBeginEdit();
        window->window()->resize(1000, 700);
        window->window()->show();
        return window.get();
    }

    // An image search reply naming pictures of the emulator by file name.
    QString imagesReply(const QStringList& files) const
    {
        QString xml = QStringLiteral("<stashworks><images>");
        for (const QString& file : files)
            xml += QStringLiteral("<image><description>%1</description><thumb>%2</thumb><url>%3</url></image>")
                       .arg(file, s_emulator->url(QStringLiteral("/images/thumb.jpg")).toString(),
                            s_emulator->url(QStringLiteral("/images/") + file).toString());
        return xml + QStringLiteral("</images></stashworks>");
    }

    // Presses Search and waits for the results and their thumbnails.
    void searchAndWait()
    {
        const int before = requests(QStringLiteral("findcover_v2.php"));
        window->startStopSearchButton()->click();
        ASSERT_TRUE(processEventsUntil([&] { return !window->isSearching(); }));
        ASSERT_EQ(requests(QStringLiteral("findcover_v2.php")), before + 1);
        CBThumbnailBrowserModel* model = window->resultThumbnailImageBrowserView()->browserModel();
        ASSERT_TRUE(processEventsUntil([&] {
            for (int row = 0; row < model->rowCount(); ++row)
                if (!model->isThumbnailSettled(row))
                    return false;
            return true;
        }));
    }

    // Waits until the picture asked for is shown (or its stand-in).
    void waitForPicture()
    {
        ASSERT_TRUE(processEventsUntil([&] { return !window->fullImage()->isHidden() && !window->fullImage()->isLoading(); }));
    }

    int requests(const QString& endpoint) const
    {
        const auto logged = s_emulator->requestsTo(endpoint);
        EXPECT_TRUE(logged) << utf8(s_emulator->errorString());
        return logged ? int(logged->size()) : -1;
    }

    // The keywords of the last cover search, "type:value" each.
    QStringList lastSentKeywords() const
    {
        const auto logged = s_emulator->requestsTo(QStringLiteral("findcover_v2.php"));
        if (!logged || logged->isEmpty())
            return {QStringLiteral("(no search)")};
        QStringList sent;
        for (const QJsonValue& entry : logged->last().value(QStringLiteral("keywords")).toArray())
            sent.append(entry[QStringLiteral("type")].toString() + u':' + entry[QStringLiteral("value")].toString());
        return sent;
    }

    // Drags the rubber band over image pixels, as a mouse does.
    void dragOverImage(const QRect& pixels)
    {
        CBCropImageView* view = window->fullImage();
        const QPoint from = view->viewPointForImagePoint(pixels.topLeft());
        const QPoint to = view->viewPointForImagePoint(pixels.topLeft() + QPoint(pixels.width(), pixels.height()));
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }

    std::unique_ptr<CBSearchImagesController> window;
};

QVariantList wordKeywords(int count)
{
    QVariantList list;
    for (int k = 0; k < count; ++k)
        list.append(keyword(QStringLiteral("title"), QStringLiteral("word%1").arg(k)));
    return list;
}

} // namespace

TEST_F(CBSearchImagesTest, KeywordBoxesTakeTheirFramesRowByRow)
{
    // The box is 330 wide: one column takes all of it, three share it as 110 each; the last box
    // reaches to 2 before the right edge; each row is 20 below the one before; the box grows 35
    // a row. No keywords: no boxes, no text and no automatic search.
    struct Case
    {
        int keywords;
        QList<QRect> frames;
        int boxHeight;
    };
    const Case cases[] = {
        {0, {}, 0},
        {1, {{2, 2, 326, 30}}, 35},
        {3, {{2, 2, 110, 30}, {112, 2, 110, 30}, {222, 2, 106, 30}}, 35},
        {4, {{2, 2, 110, 30}, {112, 2, 110, 30}, {222, 2, 110, 30}, {2, 22, 326, 30}}, 70},
        {7,
         {{2, 2, 110, 30}, {112, 2, 110, 30}, {222, 2, 110, 30}, {2, 22, 110, 30}, {112, 22, 110, 30}, {222, 22, 110, 30},
          {2, 42, 326, 30}},
         105},
    };
    ASSERT_EQ(CBSearchImagesController::kSearchBoxWidth, 330);
    CBUserDefaults::standardUserDefaults().setObject(true, kPreferencesAutoStartSearchImages);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keywords);
        ASSERT_TRUE(s_emulator->reset());
        QVariantList keywords = wordKeywords(c.keywords);
        // Entries without a type or a value get no box.
        if (c.keywords > 0) {
            keywords.append(keyword(QString(), QStringLiteral("untyped")));
            keywords.append(keyword(QStringLiteral("artist"), QString()));
        }
        open(keywords);
        const QList<QCheckBox*>& boxes = window->checkBoxList();
        ASSERT_EQ(boxes.size(), c.frames.size());
        for (int k = 0; k < boxes.size(); ++k) {
            EXPECT_EQ(boxes[k]->geometry(), c.frames[k]) << "box " << k;
            EXPECT_EQ(boxes[k]->text(), QStringLiteral("word%1").arg(k));
            EXPECT_EQ(boxes[k]->property("tag").toInt(), k);
            EXPECT_TRUE(boxes[k]->isChecked());
        }
        EXPECT_EQ(window->searchBox()->height(), c.boxHeight);
        if (c.keywords == 0) {
            EXPECT_EQ(utf8(window->searchText()), "");
            EXPECT_FALSE(window->isSearching());
            EXPECT_EQ(requests(QStringLiteral("findcover_v2.php")), 0);
        } else {
            // The automatic search runs; wait for it so the next case starts clean.
            EXPECT_TRUE(window->isSearching());
            ASSERT_TRUE(processEventsUntil([&] { return !window->isSearching(); }));
        }
        window.reset();
    }
}

TEST_F(CBSearchImagesTest, TickingAndUntickingEditTheSearchText)
{
    // Artist and title start ticked, the barcode does not. Each case clicks boxes from the opening
    // text; a word ticked again goes after the nearest unticked box before it, here the front.
    struct Case
    {
        const char* name;
        QList<int> clicks;
        const char* text;
    };
    const Case cases[] = {
        {"as opened", {}, "evans portrait"},
        {"title unticked", {1}, "evans"},
        {"title unticked and ticked again", {1, 1}, "portrait evans"},
        {"barcode ticked", {2}, "5012345678900 evans portrait"},
        {"artist unticked", {0}, "portrait"},
        {"everything unticked", {0, 1}, ""},
        {"artist unticked and ticked again", {0, 0}, "evans portrait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({keyword(QStringLiteral("artist"), QStringLiteral("Evans")), keyword(QStringLiteral("title"), QStringLiteral("Portrait")),
              keyword(QStringLiteral("barcode"), QStringLiteral("5012345678900"), false)});
        ASSERT_EQ(window->checkBoxList().size(), 3);
        EXPECT_FALSE(window->checkBoxList()[2]->isChecked());
        for (int box : c.clicks)
            QTest::mouseClick(window->checkBoxList()[box], Qt::LeftButton);
        EXPECT_EQ(utf8(window->searchText().trimmed()), c.text);
        EXPECT_EQ(utf8(window->searchTextField()->text().trimmed()), c.text);
        window.reset();
    }
}

TEST_F(CBSearchImagesTest, WordsTypedByHandAreSentAsFreeWords)
{
    // An unticked keyword is not sent; what the text holds beyond the keywords goes as "string".
    struct Case
    {
        const char* name;
        QVariantList keywords;
        const char* typed; // null: the text as opened
        QStringList sent;
    };
    const QVariantList album = {keyword(QStringLiteral("artist"), QStringLiteral("Bill Evans")),
                                keyword(QStringLiteral("title"), QStringLiteral("Portrait")),
                                keyword(QStringLiteral("barcode"), QStringLiteral("5012345678900"), false)};
    const Case cases[] = {
        {"as opened: the ticked keywords", album, nullptr, {"artist:bill evans", "title:portrait"}},
        {"a keyword and two typed words", album, "bill evans blue hour", {"artist:bill evans", "string:blue", "string:hour"}},
        {"two words, no keyword matching", album, "Blue  Hour", {"string:blue", "string:hour"}},
        {"no keywords given: typed words still go", {}, "blue hour", {"string:blue", "string:hour"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.keywords);
        if (c.typed) {
            window->searchTextField()->clear();
            QTest::keyClicks(window->searchTextField(), QLatin1String(c.typed));
        }
        searchAndWait();
        EXPECT_EQ(utf8(lastSentKeywords().join(u'|')), utf8(c.sent.join(u'|')));
        window.reset();
    }

    // Return in the text searches again; it does not take the picture shown.
    ASSERT_TRUE(s_emulator->reset());
    open(album);
    searchAndWait();
    waitForPicture();
    ASSERT_TRUE(window->useButton()->isEnabled());
    window->searchTextField()->setFocus();
    window->searchTextField()->end(false);
    QTest::keyClicks(window->searchTextField(), QStringLiteral(" blue"));
    QTest::keyClick(window->searchTextField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return requests(QStringLiteral("findcover_v2.php")) == 2 && !window->isSearching(); }));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(utf8(window->filePath()), "");
    EXPECT_EQ(utf8(lastSentKeywords().join(u'|')), "artist:bill evans|title:portrait|string:blue");
    window.reset();
    ASSERT_TRUE(s_emulator->reset());

    // Unticked, searched, ticked again: the word goes back with its type.
    open(album);
    QTest::mouseClick(window->checkBoxList()[1], Qt::LeftButton);
    searchAndWait();
    EXPECT_EQ(utf8(lastSentKeywords().join(u'|')), "artist:bill evans");
    QTest::mouseClick(window->checkBoxList()[1], Qt::LeftButton);
    searchAndWait();
    EXPECT_EQ(utf8(lastSentKeywords().join(u'|')), "artist:bill evans|title:portrait");
}

TEST_F(CBSearchImagesTest, StoppingASlowSearchKeepsTheThumbnails)
{
    open({keyword(QStringLiteral("title"), QStringLiteral("Blue Hour"))});
    searchAndWait();
    ASSERT_EQ(window->currentResults().size(), 3);
    EXPECT_EQ(utf8(window->bottomlabel()->text()), "");

    // The next search gets no answer until it is stopped.
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("findcover_v2.php"), QStringLiteral("silence")));
    window->startStopSearchButton()->click();
    EXPECT_TRUE(window->isSearching());
    EXPECT_EQ(utf8(window->startStopSearchButton()->text()), "Stop Search");
    ASSERT_TRUE(processEventsUntil([&] { return requests(QStringLiteral("findcover_v2.php")) == 2; }));
    window->startStopSearchButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return !window->isSearching(); }));
    EXPECT_EQ(utf8(window->startStopSearchButton()->text()), "Search");
    EXPECT_EQ(window->currentResults().size(), 3);
    EXPECT_EQ(window->resultThumbnailImageBrowserView()->model()->rowCount(), 3);
    EXPECT_EQ(window->resultThumbnailImageBrowserView()->lastSelectedIndex(), 0);

    // A reply without images says so and empties the browser.
    ASSERT_TRUE(s_emulator->reset());
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("findcover_v2.php"), {{"fixture", "images_none.xml"}}));
    searchAndWait();
    EXPECT_EQ(window->currentResults().size(), 0);
    EXPECT_EQ(utf8(window->bottomlabel()->text()), "No images found");
    EXPECT_FALSE(window->useButton()->isEnabled());
}

TEST_F(CBSearchImagesTest, ACropDrawnWithTheMouseIsTakenAndReportedInImagePixels)
{
    // A 200 by 300 picture; the crop of 100 by 50 whose bottom edge lies 20 above the picture's
    // bottom and whose left edge is 10 in: in Qt's terms its top left is (10, 230).
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("findcover_v2.php"), {{"xml", imagesReply({QStringLiteral("tall.jpg")})}}));
    open({keyword(QStringLiteral("title"), QStringLiteral("Blue Hour"))},
         {param(QStringLiteral("tavalbumid"), QStringLiteral("4711")), param(QStringLiteral("title"), QStringLiteral("Blue Hour"))});
    searchAndWait();
    waitForPicture();
    ASSERT_EQ(window->fullImage()->image().size(), QSize(200, 300));
    ASSERT_TRUE(window->useButton()->isEnabled());

    dragOverImage(QRect(10, 230, 100, 50));
    EXPECT_EQ(window->fullImage()->selectionRect(), QRect(10, 230, 100, 50));
    window->cropButton()->click();
    EXPECT_EQ(window->cropRect(), QRectF(10, 230, 100, 50));
    EXPECT_EQ(window->fullImage()->image().size(), QSize(100, 50));

    window->useButton()->click();
    EXPECT_FALSE(window->window()->isVisible());
    const QString file = window->filePath();
    ASSERT_FALSE(file.isEmpty());
    QImageReader written(file);
    EXPECT_EQ(written.format(), "jpeg");
    EXPECT_EQ(written.size(), QSize(100, 50));

    ASSERT_TRUE(processEventsUntil([&] { return requests(QStringLiteral("find-cover-notify.php")) == 1; }));
    const QJsonObject report = s_emulator->requestsTo(QStringLiteral("find-cover-notify.php"))->first();
    EXPECT_EQ(utf8(report.value(QStringLiteral("action")).toString()), "imagelink");
    const QJsonObject params = report.value(QStringLiteral("params")).toObject();
    EXPECT_EQ(utf8(params.value(QStringLiteral("croparea")).toString()), "10 230 110 280");
    EXPECT_EQ(params.value(QStringLiteral("imageurl")).toString(), s_emulator->url(QStringLiteral("/images/tall.jpg")).toString());
    EXPECT_EQ(utf8(params.value(QStringLiteral("tavalbumid")).toString()), "4711");
}

TEST_F(CBSearchImagesTest, ACropIsForgottenWhenAnotherPictureShows)
{
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("findcover_v2.php"),
                                     {{"xml", imagesReply({QStringLiteral("tall.jpg"), QStringLiteral("front.jpg")})}}));
    open({keyword(QStringLiteral("title"), QStringLiteral("Blue Hour"))}, {param(QStringLiteral("tavalbumid"), QStringLiteral("4711"))});
    searchAndWait();
    waitForPicture();
    dragOverImage(QRect(10, 230, 100, 50));
    window->cropButton()->click();
    ASSERT_EQ(window->cropRect(), QRectF(10, 230, 100, 50));

    window->resultThumbnailImageBrowserView()->selectItemAtIndex(1);
    waitForPicture();
    EXPECT_EQ(window->cropRect(), QRectF());
    window->useButton()->click();
    ASSERT_FALSE(window->filePath().isEmpty());
    EXPECT_EQ(QImageReader(window->filePath()).size(), QSize(60, 40));
    ASSERT_TRUE(processEventsUntil([&] { return requests(QStringLiteral("find-cover-notify.php")) == 1; }));
    const QJsonObject params = s_emulator->requestsTo(QStringLiteral("find-cover-notify.php"))->first().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(utf8(params.value(QStringLiteral("croparea")).toString()), "0 0 0 0");
    EXPECT_EQ(params.value(QStringLiteral("imageurl")).toString(), s_emulator->url(QStringLiteral("/images/front.jpg")).toString());
}

TEST_F(CBSearchImagesTest, APictureThatDidNotComeCannotBeTaken)
{
    // A missing file (404) and an error page under a picture's name: the "not found" stand-in shows
    // and neither Use, a double click nor the selector saves it or reports it.
    for (const char* file : {"missing.jpg", "not-a-cover.jpg"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(s_emulator->reset());
        ASSERT_TRUE(s_emulator->armReply(QStringLiteral("findcover_v2.php"), {{"xml", imagesReply({QLatin1String(file)})}}));
        open({keyword(QStringLiteral("title"), QStringLiteral("Blue Hour"))}, {param(QStringLiteral("tavalbumid"), QStringLiteral("4711"))});
        searchAndWait();
        waitForPicture();
        EXPECT_TRUE(window->fullImageFailed());
        EXPECT_FALSE(window->fullImage()->image().isNull());
        EXPECT_FALSE(window->useButton()->isEnabled());
        EXPECT_FALSE(window->cropButton()->isEnabled());

        CBThumbnailBrowserView* browser = window->resultThumbnailImageBrowserView();
        QTest::mouseDClick(browser->viewport(), Qt::LeftButton, {}, browser->visualRect(browser->model()->index(0, 0)).center());
        window->performSelector(QStringLiteral("useImage:"), {});
        EXPECT_TRUE(window->window()->isVisible());
        EXPECT_EQ(utf8(window->valueForKey(QStringLiteral("filePath")).toString()), "");
        EXPECT_EQ(requests(QStringLiteral("find-cover-notify.php")), 0);
        window.reset();
    }
}
