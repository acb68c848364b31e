/*
 * Builds the reporting window in code, runs the image search and shows the chosen result at full
 * size. windowDidLoad makes the widgets and starts the search; searchDidFinish rebuilds
 * m_currentImageResults, hands it to the thumbnail browser and selects row 0, and a selection
 * change leads to setTheFullImage. Browser rows are indexes into m_currentImageResults, so the
 * list and setResults have to change together. Two flags, m_fullImageArrived and
 * m_showDelayPassed, decide when the picture replaces its spinner.
 */
#include "lookup/CBMissingBarcodeController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBStringEncodings.h"
#include "lookup/CBCropImageView.h"
#include "lookup/CBThumbnailBrowserView.h"
#include "lookup/CBImageSearch.h"
#include "lookup/CBSearchResultImage.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QProgressBar* spinner(QWidget* parent, const char* name)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    // A minimum and maximum of 0 make QProgressBar show a busy animation instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(80);
    // A hidden widget normally gives up its place in a layout; keeping the size stops its
    // neighbours from moving when the spinner comes and goes.
    QSizePolicy keepsPlace = bar->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    bar->setSizePolicy(keepsPlace);
    bar->hide();
    return bar;
}

} // namespace

CB_REGISTER_CLASS(CBMissingBarcodeController, CBWindowController)
{
    using T = CBMissingBarcodeController;
    cls.addOperation(QStringLiteral("searchImages"), &T::searchImages);
    cls.addOperation(QStringLiteral("selectedThumbURL"), &T::selectedThumbURL);
    cls.addOperation(QStringLiteral("selectedThumbIdx"), &T::selectedThumbIdx);
    // value(0) gives an invalid QVariant when the call comes without arguments, instead of reading
    // past the end of the list.
    cls.addOperation(QStringLiteral("submissionButtonClicked:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->submissionButtonClicked(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addKey(QStringLiteral("searchingImages"), &T::searchingImages);
}

CBMissingBarcodeController::CBMissingBarcodeController() = default;

CBMissingBarcodeController::~CBMissingBarcodeController()
{
    // The widgets go with the base's window, after this object: they must not call back into it.
    if (m_resultThumbnailImageBrowserView) {
        m_resultThumbnailImageBrowserView->setSelectionDidChange({});
        m_resultThumbnailImageBrowserView->setCellWasDoubleClicked({});
    }
    // The delegate goes before the cancel, so that nothing reported while cancelling reaches an
    // object being destroyed.
    if (m_imageSearch) {
        m_imageSearch->setDelegate(nullptr);
        m_imageSearch->cancelSearching();
    }
}

QString CBMissingBarcodeController::placeholderFile()
{
    return CBImageStorage::bundleImagePath(QStringLiteral("imagestripplaceholder.png"));
}

// Asks the window's own document first and falls back to the application delegate's main document.
// Each step is checked for null, so it also answers without an application object.
CBManagedObjectContext* CBMissingBarcodeController::documentContext() const
{
    if (CBDocument* document = rootDocument())
        return document->managedObjectContext();
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    return delegate ? delegate->mainDocumentContext() : nullptr;
}

// A subclass that overrides this has to call it before using fieldsArea(), which is null until
// then. The calls at the end run updateSubmitButtonState and the two image search hooks, so those
// can be reached before such a subclass has added its text fields.
void CBMissingBarcodeController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("missingBarcodeWindow"));
    dialog->setWindowTitle(QStringLiteral("Report a Missing Barcode"));

    // Made without a parent: adding it to the left column below puts it under the dialog's layout,
    // which then owns it.
    m_fieldsArea = new QVBoxLayout;
    m_resultThumbnailImageBrowserView = new CBThumbnailBrowserView(dialog);
    m_resultThumbnailImageBrowserView->setObjectName(QStringLiteral("resultThumbnailImageBrowserView"));
    QFont captions = m_resultThumbnailImageBrowserView->font();
    captions.setPointSize(8);
    m_resultThumbnailImageBrowserView->setFont(captions);
    QPalette highlighted = m_resultThumbnailImageBrowserView->palette();
    highlighted.setColor(QPalette::HighlightedText, Qt::white);
    m_resultThumbnailImageBrowserView->setPalette(highlighted);
    m_resultThumbnailImageBrowserView->setSpacing(0);
    m_resultThumbnailImageBrowserView->setMinimumHeight(150);
    // Both callbacks hold a bare `this`; the destructor replaces them with empty ones.
    m_resultThumbnailImageBrowserView->setSelectionDidChange([this] { imageBrowserSelectionDidChange(); });
    m_resultThumbnailImageBrowserView->setCellWasDoubleClicked([this](int index) { imageBrowserCellWasDoubleClickedAtIndex(index); });
    m_progIndicatorThumbs = spinner(dialog, "progIndicatorThumbs");

    m_fullImage = new CBCropImageView(dialog);
    m_fullImage->setObjectName(QStringLiteral("fullImage"));
    m_fullImage->setFailureImage(QImage(CBImageStorage::bundleImagePath(QStringLiteral("placeholder_large_txt_image_not_found-one.png"))));
    // setTheFullImage hides the picture at each selection; without the kept size the left column
    // would spread into the gap and jump back.
    QSizePolicy keepsPlace = m_fullImage->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_fullImage->setSizePolicy(keepsPlace);
    m_progIndicator = spinner(dialog, "progIndicator");

    m_submitButton = new QPushButton(QStringLiteral("Submit"), dialog);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    m_submitButton->setDefault(true);
    QObject::connect(m_submitButton, &QPushButton::clicked, m_submitButton, [this] { submissionButtonClicked(nullptr); });
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Buttons in a dialog are auto-default unless told otherwise, and the focused one then takes
    // Return. Switched off here, Return stays with Submit.
    cancelButton->setAutoDefault(false);
    QObject::connect(cancelButton, &QPushButton::clicked, cancelButton, [this] { cancelWindow(); });

    auto* left = new QVBoxLayout;
    left->addLayout(m_fieldsArea);
    left->addWidget(m_resultThumbnailImageBrowserView, 1);
    left->addWidget(m_progIndicatorThumbs, 0, Qt::AlignHCenter);
    auto* right = new QVBoxLayout;
    right->addWidget(m_fullImage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progIndicator);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_submitButton);
    right->addLayout(buttons);
    auto* columns = new QHBoxLayout(dialog);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    dialog->resize(760, 480);

    // Started anew by setTheFullImage. If the picture is not there when the time is up, only the
    // flag is set and the load callback shows it later.
    m_showTimer = new QTimer(dialog);
    m_showTimer->setSingleShot(true);
    QObject::connect(m_showTimer, &QTimer::timeout, m_showTimer, [this] {
        m_showDelayPassed = true;
        if (m_fullImageArrived)
            showFullImage();
    });

    // The placeholder is handed to the browser before the search starts, so there is a row to show
    // while it runs.
    updateSubmitButtonState();
    addPlaceHolderResult();
    m_resultThumbnailImageBrowserView->setResults(m_currentImageResults);
    searchImages();
}

void CBMissingBarcodeController::watchTextField(QLineEdit* field)
{
    // textChanged also fires when code fills the field, so the submit button keeps up with that as
    // well as with typing.
    QObject::connect(field, &QLineEdit::textChanged, field, [this] { controlTextDidChange(); });
}

void CBMissingBarcodeController::controlTextDidChange()
{
    updateSubmitButtonState();
}

void CBMissingBarcodeController::submissionButtonClicked(CBObject*)
{
    submitMissingBarcode();
}

// ---- The image search ----

void CBMissingBarcodeController::searchImages()
{
    // This can be called by name before there is a window, and the spinner is used unchecked
    // below. On the first run the call comes from windowDidLoad itself.
    loadWindow();
    m_progIndicatorThumbs->show();
    // The earlier search is detached before it is cancelled, or its late notices would clear the
    // rows of the new one. The assignment below then deletes it.
    if (m_imageSearch) {
        m_imageSearch->setDelegate(nullptr);
        m_imageSearch->cancelSearching();
    }
    m_imageSearch = CBImageSearch::newSearch();
    m_imageSearch->setDelegate(this);
    addKeywordsToImageSearch();
    addParamsToImageSearch();
    // Set before the start, so that a search finishing inside startSearching still leaves the flag
    // false.
    m_searchingImages = true;
    m_imageSearch->startSearching();
}

void CBMissingBarcodeController::searchDidStartSearching(const QVariantMap&)
{
    // The old picture makes way for its spinner, which runs until showFullImage.
    m_fullImage->hide();
    m_progIndicator->show();
}

void CBMissingBarcodeController::searchDidFinish(const QVariantMap& info)
{
    // The list is rebuilt whatever the return code. A failed search leaves the placeholder alone,
    // so row 0 exists for the selection below; three images found give four rows, the images at 1
    // to 3.
    clearAndFreeImageResults();
    m_searchingImages = false;
    if (info.value(QStringLiteral("returnCode")).toInt() == CBSearchReturnCodeSuccess)
        for (std::unique_ptr<CBSearchResult>& found : CBSearchResultImage::searchResultsFromXML(m_imageSearch->resultXML().toUtf8()))
            if (auto* image = dynamic_cast<CBSearchResultImage*>(found.get())) {
                // Ownership leaves the unique_ptr before the shared_ptr takes it, or the image
                // would be deleted twice. A result of another type stays with `found`.
                found.release();
                m_currentImageResults.append(std::shared_ptr<CBSearchResultImage>(image));
            }
    addPlaceHolderResult();
    m_resultThumbnailImageBrowserView->setResults(m_currentImageResults);
    m_resultThumbnailImageBrowserView->selectItemAtIndex(0);
    m_progIndicatorThumbs->hide();
}

// ---- The submission reply ----

void CBMissingBarcodeController::connectionDidFinishLoadingData(CBURLConnection*, const QByteArray& data, const CBURLError*)
{
    // The error argument is not looked at: the data alone decides. parseSubmissionResult gets
    // decoded text only, and runs before commitWindow ends the window.
    if (data.isEmpty()) {
        CBSystemLog(QStringLiteral("ERROR: Empty response"));
    } else if (const std::optional<QString> reply = CBString::unmangledString(QString::fromUtf8(data))) {
        parseSubmissionResult(*reply);
    } else {
        CBSystemLog(QStringLiteral("ERROR: Unreadable response"));
    }
    commitWindow();
}

// ---- Thumbnails and the picture ----

QString CBMissingBarcodeController::selectedThumbURL() const
{
    // Read from the shared m_currentImageResult, not from the list, so the answer holds while the
    // list is rebuilt.
    return m_currentImageResult ? m_currentImageResult->fullURL() : QString(QLatin1String(""));
}

int CBMissingBarcodeController::selectedThumbIdx() const
{
    return m_resultThumbnailImageBrowserView ? m_resultThumbnailImageBrowserView->lastSelectedIndex() : -1;
}

void CBMissingBarcodeController::addPlaceHolderResult()
{
    auto placeholder = std::make_shared<CBSearchResultImage>();
    placeholder->setThumbFile(placeholderFile());
    // Put in front, which moves the other rows up by one. Each call adds another placeholder, so a
    // refill clears the list first.
    m_currentImageResults.prepend(placeholder);
}

void CBMissingBarcodeController::clearAndFreeImageResults()
{
    // The chosen result outlives this through m_currentImageResult.
    m_currentImageResults.clear();
    m_currentImageResults.squeeze();
}

CBSearchResultImage* CBMissingBarcodeController::imageBrowserItemAtIndex(int index) const
{
    // The pointer is borrowed from the list; an index out of range gives null.
    return index >= 0 && index < m_currentImageResults.size() ? m_currentImageResults[index].get() : nullptr;
}

void CBMissingBarcodeController::imageBrowserSelectionDidChange()
{
    // Losing the selection (-1) leaves the last picture and m_currentImageResult as they are.
    const int index = selectedThumbIdx();
    if (index >= 0)
        setTheFullImage(index);
}

// Shows the picture once it has arrived and the delay is over, whichever comes last. The delay is
// int(0.5 * 1000) = 500 ms: a picture that arrives after 200 ms appears at 500, one that takes 900
// ms appears at 900. An index out of range hides the picture and keeps the earlier choice.
void CBMissingBarcodeController::setTheFullImage(int index)
{
    loadWindow();
    m_fullImage->hide();
    if (index < 0 || index >= m_currentImageResults.size())
        return;
    m_currentImageResult = m_currentImageResults[index];
    m_progIndicator->show();
    // Both flags are cleared before the load, whose callback sets the first one. Starting a
    // running timer restarts it, so the delay counts from the latest selection.
    m_fullImageArrived = false;
    m_showDelayPassed = false;
    m_showTimer->start(int(kShowFullImageDelay * 1000));
    const QString address = m_currentImageResult->fullURL();
    if (address.isEmpty()) {
        // The placeholder has no picture of its own.
        m_fullImage->setImage(QImage());
        // Counts as arrived at once, so the timer alone ends the spinner.
        m_fullImageArrived = true;
        return;
    }
    // The callback's result is ignored: either value ends the wait.
    m_fullImage->load(address, kFullImageTimeoutSeconds, [this](bool) {
        m_fullImageArrived = true;
        if (m_showDelayPassed)
            showFullImage();
    });
}

void CBMissingBarcodeController::showFullImage()
{
    m_fullImage->show();
    m_progIndicator->hide();
}
