// The missing-barcode window's generic part, driven by a product subclass made here: the image
// search it runs on opening, the placeholder in front of the thumbnails, what the selection
// answers, and the submission reply that always ends the window as committed.

#include "CBResultsTestSupport.h"
#include "CBServiceEmulator.h"
#include "CBTestEventLoop.h"

#include "foundation/CBStringEncodings.h"
#include "lookup/CBCropImageView.h"
#include "lookup/CBThumbnailBrowserView.h"
#include "lookup/CBImageSearch.h"
#include "lookup/CBMissingBarcodeController.h"
#include "lookup/CBSearchResultImage.h"
#include "platform/CBModalRunner.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

std::string asStdString(const QString& text)
{
    return text.toStdString();
}

// A product's report of a missing barcode: the barcode typed into a field of its own, searched
// for, and enough to submit once a barcode is there.
class CBTestMissingBarcodeController : public CBMissingBarcodeController
{
    CB_OBJECT(CBTestMissingBarcodeController)

public:
    void addKeywordsToImageSearch() override
    {
        imageSearch()->setKeywords({CBImageKeyword(QStringLiteral("barcode"), QStringLiteral("5012345678900"))});
    }
    void addParamsToImageSearch() override { imageSearch()->setImageParams({CBImageParam(QStringLiteral("imagetype"), QStringLiteral("front"))}); }
    void updateSubmitButtonState() override
    {
        ++submitStateUpdates;
        if (barcodeField)
            submitButton()->setEnabled(!barcodeField->text().isEmpty());
    }
    void submitMissingBarcode() override { submitted.append(selectedThumbURL()); }
    void parseSubmissionResult(const QString& reply) override { replies.append(reply); }

    int submitStateUpdates = 0;
    QStringList submitted;
    QStringList replies;
    QLineEdit* barcodeField = nullptr;

protected:
    void windowDidLoad() override
    {
        CBMissingBarcodeController::windowDidLoad();
        barcodeField = new QLineEdit(window());
        barcodeField->setObjectName(QStringLiteral("barcodeField"));
        fieldsArea()->addWidget(barcodeField);
        watchTextField(barcodeField);
        updateSubmitButtonState();
    }
};

class CBMissingBarcodeTest : public CBEmulatorSuite<CBResultsFixture>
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
        CBModalRunner::shared().setScripted(false);
        CBResultsFixture::TearDown();
    }

    // Made by name, as a product would; loading the window starts the search.
    void openAndWait()
    {
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBTestMissingBarcodeController"));
        window.reset(dynamic_cast<CBTestMissingBarcodeController*>(made.release()));
        ASSERT_TRUE(window);
        window->loadWindow();
        window->window()->show();
        EXPECT_TRUE(window->searchingImages());
        // Before the reply: the placeholder alone, nothing selected.
        EXPECT_EQ(window->numberOfItemsInImageBrowser(), 1);
        EXPECT_EQ(window->selectedThumbIdx(), -1);
        ASSERT_TRUE(processEventsUntil([&] { return !window->searchingImages(); }));
    }

    std::unique_ptr<CBTestMissingBarcodeController> window;
};

} // namespace

CB_REGISTER_CLASS(CBTestMissingBarcodeController, CBMissingBarcodeController) {}

TEST_F(CBMissingBarcodeTest, ThumbnailsComeWithThePlaceholderInFrontSelected)
{
    // Three pictures; a failed search (500) and a reply without pictures give the placeholder alone.
    struct Case
    {
        const char* name;
        const char* fault; // null: the emulator's three images
        const char* fixture;
        QStringList addresses; // full-size addresses after the placeholder
    };
    const Case cases[] = {
        {"three pictures", nullptr, nullptr, {"/images/front.jpg", "/images/back.jpg", "/images/front.jpg"}},
        {"the search fails", "http500", nullptr, {}},
        {"no pictures", nullptr, "images_none.xml", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_emulator->reset());
        if (c.fault)
            ASSERT_TRUE(s_emulator->armFault(QStringLiteral("findcover_v2.php"), QLatin1String(c.fault)));
        if (c.fixture)
            ASSERT_TRUE(s_emulator->armReply(QStringLiteral("findcover_v2.php"), {{"fixture", c.fixture}}));
        openAndWait();

        ASSERT_EQ(window->numberOfItemsInImageBrowser(), c.addresses.size() + 1);
        EXPECT_EQ(window->resultThumbnailImageBrowserView()->model()->rowCount(), c.addresses.size() + 1);
        CBSearchResultImage* placeholder = window->imageBrowserItemAtIndex(0);
        EXPECT_EQ(placeholder->thumbFile(), CBMissingBarcodeController::placeholderFile());
        EXPECT_EQ(asStdString(placeholder->fullURL()), "");
        for (int k = 0; k < c.addresses.size(); ++k)
            EXPECT_EQ(window->imageBrowserItemAtIndex(k + 1)->fullURL(), s_emulator->url(c.addresses[k]).toString());
        EXPECT_EQ(window->selectedThumbIdx(), 0);
        EXPECT_EQ(window->currentImageResult(), placeholder);
        EXPECT_EQ(asStdString(window->selectedThumbURL()), "");
        window.reset();
    }

    // What the search sent: the subclass's keywords and parameters.
    const auto sent = s_emulator->requestsTo(QStringLiteral("findcover_v2.php"));
    ASSERT_TRUE(sent && !sent->isEmpty());
    const QJsonArray keywords = sent->last().value(QStringLiteral("keywords")).toArray();
    ASSERT_EQ(keywords.size(), 1);
    EXPECT_EQ(asStdString(keywords[0][QStringLiteral("value")].toString()), "5012345678900");
    EXPECT_EQ(asStdString(sent->last().value(QStringLiteral("params")).toObject().value(QStringLiteral("imagetype")).toString()), "front");
}

TEST_F(CBMissingBarcodeTest, ASelectedPictureShowsAndNamesItsAddress)
{
    openAndWait();
    window->resultThumbnailImageBrowserView()->selectItemAtIndex(2);
    EXPECT_EQ(window->selectedThumbIdx(), 2);
    EXPECT_EQ(window->selectedThumbURL(), s_emulator->url(QStringLiteral("/images/back.jpg")).toString());
    ASSERT_TRUE(processEventsUntil([&] { return !window->fullImage()->isHidden() && !window->fullImage()->isLoading(); }));
    EXPECT_EQ(window->fullImage()->image().size(), QSize(40, 60));
    EXPECT_FALSE(window->progIndicator()->isVisible());

    // Nothing selected.
    window->resultThumbnailImageBrowserView()->selectionModel()->clearSelection();
    EXPECT_EQ(window->selectedThumbIdx(), -1);

    // The subclass decides when Submit is on; its field is watched.
    EXPECT_FALSE(window->submitButton()->isEnabled());
    QTest::keyClicks(window->barcodeField, QStringLiteral("501"));
    EXPECT_TRUE(window->submitButton()->isEnabled());
    window->submitButton()->click();
    EXPECT_EQ(window->submitted.size(), 1);
}

TEST_F(CBMissingBarcodeTest, TheSubmissionReplyEndsTheWindowAsCommitted)
{
    // A reply in the service's zipped form is read as text; an empty one is only logged.
    struct Case
    {
        const char* name;
        QByteArray data;
        QStringList replies;
    };
    const std::optional<QString> zipped = CBString::zippedString(QStringLiteral("<result>OK</result>"));
    ASSERT_TRUE(zipped);
    const Case cases[] = {
        {"a reply", zipped->toUtf8(), {QStringLiteral("<result>OK</result>")}},
        {"an empty reply", QByteArray(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openAndWait();
        int code = -99;
        CBModalRunner::shared().answerWindow([&](QWidget*) {
            window->connectionDidFinishLoadingData(nullptr, c.data, nullptr);
            return CBModalResponseCancelled;
        });
        code = window->showModal();
        EXPECT_EQ(code, CBModalResponseCommitted);
        EXPECT_EQ(window->replies, c.replies);
        window.reset();
    }
    EXPECT_EQ(asStdString(CBModalRunner::shared().scriptProblems()), "");
}
