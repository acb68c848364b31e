/*
 * Drives the window in which the user searches for a cover picture, looks through thumbnails,
 * crops a picture and takes it. Inputs are stored when set and become search text and tick boxes
 * when prepareItemForBeginEdit first runs. The search text decides what is sent: search splits it
 * back into typed keywords, and searchDidFinish turns the reply into thumbnails. Selecting a
 * thumbnail loads its picture, which is shown once it has arrived and a short delay has passed.
 * useImage then writes it to a temporary file, keeps the path for filePath and closes the window.
 */
#include "lookup/CBSearchImagesController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBCropImageView.h"
#include "lookup/CBThumbnailBrowserView.h"
#include "lookup/CBImageSearch.h"
#include "lookup/CBSearchResultImage.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kCheckBoxRowPitch = 20;
constexpr int kCheckBoxHeight = 30;
// Leaves room for the last row: two rows get 70 pixels, while the second starts at 20 + 2 = 22 and
// ends at 52.
constexpr int kSearchBoxGrowthPerRow = 35;
constexpr int kCheckBoxColumns = 3;

QString padded(const QString& text)
{
    // Spaces on both sides make a search match whole words: " art " is not found in " heart ". The
    // text searched has to be padded as well, or its first and last words would not match.
    return QLatin1Char(' ') + text + QLatin1Char(' ');
}

QString cleaned(const QString& text)
{
    // Keywords and search text are compared in this form, so case and outer spaces do not matter;
    // spaces between words stay.
    return text.toLower().trimmed();
}

bool usable(const CBImageKeyword& keyword)
{
    // A keyword needs both a type and a value; one without either is left out of the text, the
    // query and the tick boxes.
    return !keyword.KeywordType().isEmpty() && !keyword.KeywordValue().isEmpty();
}

QImage bundleImage(const char* name)
{
    // A picture that cannot be read gives a null QImage rather than an error.
    return QImage(CBImageStorage::bundleImagePath(QLatin1String(name)));
}

} // namespace

CB_REGISTER_CLASS(CBSearchImagesController, CBWindowController)
{
    using T = CBSearchImagesController;
    cls.addOperation(QStringLiteral("setKeywords:"), [](CBObject* o, const QVariantList& a) {
        // value(0) gives an invalid variant when the caller passed no argument, so a short
        // argument list does not read out of range.
        static_cast<T*>(o)->setKeywordsFromValue(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setImageParams:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setImageParamsFromValue(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setNotificationParams:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setNotificationParamsFromValue(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setPoweredString:"), &T::setPoweredString);
    cls.addOperation(QStringLiteral("setHideSearchPanel:"), &T::setHideSearchPanel);
    cls.addOperation(QStringLiteral("setDoNotifyServer:"), &T::setDoNotifyServer);
    cls.addOperation(QStringLiteral("filePath"), &T::filePath);
    cls.addKey(QStringLiteral("filePath"), &T::filePath);
    cls.addKey(QStringLiteral("poweredString"), &T::poweredString, &T::setPoweredString);
    cls.addKey(QStringLiteral("hideSearchPanel"), &T::hideSearchPanel, &T::setHideSearchPanel);
    cls.addKey(QStringLiteral("doNotifyServer"), &T::doNotifyServer, &T::setDoNotifyServer);
    cls.addKey(QStringLiteral("searchText"), &T::searchText, &T::setSearchText);
    cls.addKey(QStringLiteral("isSearching"), &T::isSearching);
    cls.addKey(QStringLiteral("sizeProgress"), &T::sizeProgress, &T::setSizeProgress);
    cls.addKey(QStringLiteral("sizeValue"), &T::sizeValue, &T::setSizeValue);
    cls.addOperation(QStringLiteral("setSizeProgress:"), &T::setSizeProgress);
    cls.addOperation(QStringLiteral("setSizeValue:"), &T::setSizeValue);
    // Registers the actions that take a sender. The inner function copies the member pointer,
    // because it is kept after this body, and withSender's parameters with it, are gone.
    const auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    withSender("search:", &T::search);
    withSender("useImage:", &T::useImage);
    withSender("cropImage:", &T::cropImage);
    withSender("cancel:", &T::cancel);
    cls.addOperation(QStringLiteral("didFinishDownloading:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->didFinishDownloading(CBCast<CBSearchResultImage>(a.value(0)));
        return QVariant();
    });
}

CBSearchImagesController::CBSearchImagesController() : m_currentSearch(CBImageSearch::newSearch())
{
}

CBSearchImagesController::~CBSearchImagesController()
{
    // The widgets go with the base's window, after this object: they must not call back into it.
    if (m_resultThumbnailImageBrowserView) {
        m_resultThumbnailImageBrowserView->setSelectionDidChange({});
        m_resultThumbnailImageBrowserView->setCellWasDoubleClicked({});
    }
    // No late callback may reach a window that is gone.
    if (m_currentSearch) {
        // The delegate goes first, so whatever the cancel still reports finds nobody to call.
        m_currentSearch->setDelegate(nullptr);
        m_currentSearch->cancelSearching();
    }
}

// ---- Inputs ----

void CBSearchImagesController::setKeywordsFromValue(const QVariant& value)
{
    m_keywords = CBImageKeyword::keywordsFromValue(value);
}

void CBSearchImagesController::setImageParamsFromValue(const QVariant& value)
{
    m_imageParams = CBImageParam::paramsFromValue(value);
}

void CBSearchImagesController::setNotificationParamsFromValue(const QVariant& value)
{
    m_notificationParams = CBImageParam::paramsFromValue(value);
}

void CBSearchImagesController::setPoweredString(const QString& text)
{
    // The text may be set before the window is loaded. It is then only stored, and windowDidLoad
    // puts it into the label; the setters below check their widgets for the same reason.
    m_poweredString = text;
    if (m_poweredLabel) {
        m_poweredLabel->setText(text);
        m_poweredLabel->setVisible(!text.isEmpty());
    }
}

void CBSearchImagesController::setSearchText(const QString& text)
{
    m_searchText = text;
    // Setting a line edit's text moves the cursor to the end and clears its undo history, so an
    // unchanged text is not set again.
    if (m_searchTextField && m_searchTextField->text() != text)
        m_searchTextField->setText(text);
}

void CBSearchImagesController::setSizeProgress(double progress)
{
    m_sizeProgress = progress;
    // The fraction becomes a whole percentage for the bar's range of 0 to 100: 0.256 gives 26.
    if (m_progressBar)
        m_progressBar->setValue(int(std::lround(progress * 100)));
}

void CBSearchImagesController::setSizeValue(const QString& text)
{
    m_sizeValue = text;
    if (m_progressLabel)
        m_progressLabel->setText(text);
}

bool CBSearchImagesController::fullImageFailed() const
{
    return m_fullImage && m_fullImage->loadFailed();
}

CBSearchResultImage* CBSearchImagesController::imageBrowserItemAtIndex(int index) const
{
    // An index outside the results gives null. The pointer stays owned by m_currentResults and is
    // good only until the next successful search replaces the list, unless it is also the current
    // image.
    return index >= 0 && index < m_currentResults.size() ? m_currentResults[index].get() : nullptr;
}

// ---- The window ----

void CBSearchImagesController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("searchImagesWindow"));
    dialog->setWindowTitle(QStringLiteral("Find Cover Image"));

    m_leftView = new QWidget(dialog);
    m_leftView->setObjectName(QStringLiteral("leftView"));
    auto* left = new QVBoxLayout(m_leftView);
    left->setContentsMargins(0, 0, 0, 0);

    m_browserView = new QWidget(m_leftView);
    m_browserView->setObjectName(QStringLiteral("browserView"));
    auto* browser = new QVBoxLayout(m_browserView);
    browser->setContentsMargins(0, 0, 0, 0);
    m_resultThumbnailImageBrowserView = new CBThumbnailBrowserView(m_browserView);
    m_resultThumbnailImageBrowserView->setObjectName(QStringLiteral("resultThumbnailImageBrowserView"));
    m_resultThumbnailImageBrowserView->setMinimumHeight(260);
    // Both callbacks capture this object, which is why the destructor clears them before the view
    // itself goes.
    m_resultThumbnailImageBrowserView->setSelectionDidChange([this] { imageBrowserSelectionDidChange(); });
    m_resultThumbnailImageBrowserView->setCellWasDoubleClicked([this](int index) { imageBrowserCellWasDoubleClickedAtIndex(index); });
    m_bottomlabel = new QLabel(m_browserView);
    m_bottomlabel->setObjectName(QStringLiteral("bottomlabel"));
    m_bottomlabel->setAlignment(Qt::AlignCenter);
    browser->addWidget(m_resultThumbnailImageBrowserView, 1);
    browser->addWidget(m_bottomlabel);
    left->addWidget(m_browserView, 1);

    auto* panel = new QGroupBox(QStringLiteral("Search for"), m_leftView);
    m_searchPanelBox = panel;
    m_searchPanelBox->setObjectName(QStringLiteral("searchPanelBox"));
    auto* searchLayout = new QVBoxLayout(m_searchPanelBox);
    m_searchBox = new QWidget(m_searchPanelBox);
    m_searchBox->setObjectName(QStringLiteral("searchBox"));
    // Starts with no height, so an item without keywords shows no gap; generateCheckBoxes makes it
    // taller. It has no layout, and the boxes are placed by coordinates.
    m_searchBox->setFixedSize(kSearchBoxWidth, 0);
    searchLayout->addWidget(m_searchBox);
    m_searchTextField = new QLineEdit(m_searchPanelBox);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setPlaceholderText(QStringLiteral("Words to search for"));
    // textEdited comes only from the user's typing, not from setText, so setSearchText does not
    // come back through here.
    QObject::connect(m_searchTextField, &QLineEdit::textEdited, m_searchTextField, [this](const QString& text) { m_searchText = text; });
    searchLayout->addWidget(m_searchTextField);
    auto* searchRow = new QHBoxLayout;
    searchRow->addStretch();
    m_startStopSearchButton = new QPushButton(QStringLiteral("Search"), m_searchPanelBox);
    m_startStopSearchButton->setObjectName(QStringLiteral("startStopSearchButton"));
    // Return in the search text searches; it never takes a picture.
    m_startStopSearchButton->setDefault(true);
    QObject::connect(m_startStopSearchButton, &QPushButton::clicked, m_startStopSearchButton, [this] { search(nullptr); });
    searchRow->addWidget(m_startStopSearchButton);
    searchLayout->addLayout(searchRow);
    left->addWidget(m_searchPanelBox);
    m_leftView->setFixedWidth(kSearchBoxWidth + 24);

    auto* right = new QVBoxLayout;
    m_fullImage = new CBCropImageView(dialog);
    m_fullImage->setObjectName(QStringLiteral("fullImage"));
    m_fullImage->setFailureImage(bundleImage("placeholder_large_txt_image_not_found-one.png"));
    m_fullImage->setImage(bundleImage("emptyplaceholderlarge.png"));
    // The hidden picture keeps its place in the layout, so the window does not jump each time a
    // picture is hidden while another loads.
    QSizePolicy keepsPlace = m_fullImage->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_fullImage->setSizePolicy(keepsPlace);
    right->addWidget(m_fullImage, 1);
    m_poweredLabel = new QLabel(dialog);
    m_poweredLabel->setObjectName(QStringLiteral("poweredLabel"));
    m_poweredLabel->setWordWrap(true);
    m_poweredLabel->setText(m_poweredString);
    m_poweredLabel->setVisible(!m_poweredString.isEmpty());
    right->addWidget(m_poweredLabel);
    auto* buttons = new QHBoxLayout;
    m_progIndicator = new QProgressBar(dialog);
    m_progIndicator->setObjectName(QStringLiteral("progIndicator"));
    // An empty range makes Qt show a busy indicator instead of a percentage.
    m_progIndicator->setRange(0, 0);
    m_progIndicator->setTextVisible(false);
    m_progIndicator->setFixedWidth(80);
    QSizePolicy spinnerPlace = m_progIndicator->sizePolicy();
    spinnerPlace.setRetainSizeWhenHidden(true);
    m_progIndicator->setSizePolicy(spinnerPlace);
    m_progIndicator->hide();
    m_cropButton = new QPushButton(QStringLiteral("Crop to Selection"), dialog);
    m_cropButton->setObjectName(QStringLiteral("cropButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and would take the Return
    // key when focused. The same is switched off for the two buttons below.
    m_cropButton->setAutoDefault(false);
    m_cropButton->setToolTip(QStringLiteral("Drag over the picture to choose the part to keep"));
    QObject::connect(m_cropButton, &QPushButton::clicked, m_cropButton, [this] { cropImage(nullptr); });
    m_closeButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    m_closeButton->setObjectName(QStringLiteral("cancelButton"));
    m_closeButton->setAutoDefault(false);
    QObject::connect(m_closeButton, &QPushButton::clicked, m_closeButton, [this] { window()->close(); });
    m_useButton = new QPushButton(QStringLiteral("Use Image"), dialog);
    m_useButton->setObjectName(QStringLiteral("useButton"));
    m_useButton->setAutoDefault(false);
    QObject::connect(m_useButton, &QPushButton::clicked, m_useButton, [this] { useImage(nullptr); });
    buttons->addWidget(m_cropButton);
    buttons->addWidget(m_progIndicator);
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_useButton);
    right->addLayout(buttons);

    auto* columns = new QHBoxLayout(dialog);
    columns->addWidget(m_leftView);
    columns->addLayout(right, 1);

    // Shown over the window while the picture is saved.
    auto* progress = new QFrame(dialog);
    // Belongs to no layout, since it floats above the others; useImage places and raises it.
    m_progressView = progress;
    m_progressView->setObjectName(QStringLiteral("progressView"));
    progress->setFrameShape(QFrame::StyledPanel);
    progress->setAutoFillBackground(true);
    auto* progressLayout = new QVBoxLayout(m_progressView);
    m_progressLabel = new QLabel(m_sizeValue, m_progressView);
    m_progressLabel->setObjectName(QStringLiteral("sizeValueLabel"));
    m_progressBar = new QProgressBar(m_progressView);
    m_progressBar->setObjectName(QStringLiteral("sizeProgressBar"));
    m_progressBar->setRange(0, 100);
    auto* progressCancel = new QPushButton(QStringLiteral("Cancel"), m_progressView);
    progressCancel->setObjectName(QStringLiteral("progressCancelButton"));
    QObject::connect(progressCancel, &QPushButton::clicked, progressCancel, [this] { cancel(nullptr); });
    progressLayout->addWidget(m_progressLabel);
    progressLayout->addWidget(m_progressBar);
    progressLayout->addWidget(progressCancel, 0, Qt::AlignRight);
    m_progressView->setFixedWidth(300);
    m_progressView->hide();

    m_showTimer = new QTimer(dialog);
    m_showTimer->setSingleShot(true);
    // The picture appears when both the delay and the load are done. Whichever comes second calls
    // showFullImage; the other only leaves its mark.
    QObject::connect(m_showTimer, &QTimer::timeout, m_showTimer, [this] {
        m_showDelayPassed = true;
        if (m_fullImageArrived)
            showFullImage();
    });

    dialog->resize(900, 620);
    m_currentImage.reset();
    CBDebugLog(QStringLiteral("Crop Enabled"));
    // With no current image yet, this starts the window with the use and crop buttons disabled.
    updateImageButtons();
    layOutBrowser();
}

bool CBSearchImagesController::prepareItemForBeginEdit()
{
    // The inputs are set after the window is made, possibly after it loaded: the keyword work
    // waits for the run.
    loadWindow();
    // Runs once per controller. A second pass would add another set of tick boxes and throw away
    // what the user has typed.
    if (!m_opened) {
        m_opened = true;
        // Laid out again because the search panel may have been hidden after the window was
        // loaded.
        layOutBrowser();
        if (!m_keywords.isEmpty()) {
            m_currentSearch->setKeywords(m_keywords);
            // The text has to be filled from the ticked keywords before generateKeywords, which
            // reads it and not the ticks.
            setSearchString();
            generateKeywords();
            setSearchString();
            generateCheckBoxes();
            // Starts a search without a click only when the user's preference asks for it.
            if (CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesAutoStartSearchImages))
                search(nullptr);
            m_resultThumbnailImageBrowserView->selectItemAtIndex(0);
        }
    }
    return CBWindowController::prepareItemForBeginEdit();
}

void CBSearchImagesController::layOutBrowser()
{
    if (m_searchPanelBox)
        m_searchPanelBox->setVisible(!m_hideSearchPanel);
}

void CBSearchImagesController::startSpinner()
{
    if (m_progIndicator)
        m_progIndicator->show();
}

void CBSearchImagesController::stopSpinner()
{
    // One spinner for the search and the picture: it stops when neither is under way.
    const bool pictureUnderWay = m_currentImage && !(m_fullImageArrived && m_showDelayPassed);
    if (m_progIndicator && !m_isSearching && !pictureUnderWay)
        m_progIndicator->hide();
}

void CBSearchImagesController::updateImageButtons()
{
    if (!m_useButton)
        return;
    const bool takeable = m_currentImage && !m_currentImage->fullURL().isEmpty() && m_fullImageArrived
                          && m_fullImage->hasImage() && !m_fullImage->loadFailed();
    m_useButton->setEnabled(takeable);
    m_cropButton->setEnabled(takeable);
}

// ---- Keywords ----

void CBSearchImagesController::setSearchString()
{
    QString text;
    // Keywords that are not ticked by default stay out of the text but still get a tick box.
    // "ABBA" ticked and "Gold" unticked give "abba ".
    for (const CBImageKeyword& keyword : m_keywords)
        if (usable(keyword) && keyword.DefaultChecked())
            text += cleaned(keyword.KeywordValue()) + QLatin1Char(' ');
    setSearchText(text);
}

void CBSearchImagesController::generateKeywords()
{
    // Holds what has not been matched yet. It is padded so that its first and last words also have
    // a space on each side and can be removed below.
    QString rest = padded(cleaned(m_searchText));
    QList<CBImageKeyword> sent;
    // The item's keywords, not what the last search kept: a box ticked again after a search
    // sends its word with its type, not as a free word.
    for (const CBImageKeyword& keyword : m_keywords) {
        if (!usable(keyword))
            continue;
        const QString value = cleaned(keyword.KeywordValue());
        if (value.isEmpty() || !rest.contains(value))
            continue;
        sent.append(CBImageKeyword(keyword.KeywordType(), value));
        // Taken out so the word is not sent again as a free one. With the text "abba gold" and an
        // artist keyword "ABBA", "abba" goes with its type, " gold " remains, and "gold" is then
        // sent as "string".
        rest.replace(padded(value), QStringLiteral(" "));
    }
    // Words typed by hand go as free words, also when the item gave no keywords.
    for (const QString& word : cleaned(rest).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        sent.append(CBImageKeyword(QStringLiteral("string"), word));
    m_currentSearch->setKeywords(sent);
}

void CBSearchImagesController::generateCheckBoxes()
{
    loadWindow();
    // Removed before numbering, so that the same index stands for a keyword in m_keywords, its box
    // in m_checkBoxList and its tag. checkClicked relies on this.
    m_keywords.removeIf([](const CBImageKeyword& keyword) { return !usable(keyword); });
    const int count = int(m_keywords.size());
    if (count < 1)
        return;
    const int boxWidth = m_searchBox->width();
    // Fewer than three keywords share the full width, so two boxes get half of it each.
    const int columns = std::min(count, kCheckBoxColumns);
    const int columnWidth = int(std::ceil(double(boxWidth) / columns));
    // Rounds up: 3 keywords need (3 + 2) / 3 = 1 row, 4 need (4 + 2) / 3 = 2.
    const int rows = (count + kCheckBoxColumns - 1) / kCheckBoxColumns;
    m_searchBox->setFixedHeight(m_searchBox->height() + kSearchBoxGrowthPerRow * rows);
    for (int k = 0; k < count; ++k) {
        const int row = k / kCheckBoxColumns;
        // The fourth box (k = 3) is in row 1 and column 0, so it stands at x = 2 and y = 1 * 20 +
        // 2 = 22.
        const int x = (k - kCheckBoxColumns * row) * columnWidth + 2;
        // Qt counts down from the top, so the rows run down at the same pitch.
        const int y = row * kCheckBoxRowPitch + 2;
        // The last box takes what is left of its row, less a margin of 2. In a box 300 wide, a
        // fourth keyword alone in its row gets 300 - 2 - 2 = 296.
        const int width = k == count - 1 ? boxWidth - 2 - x : columnWidth;
        auto* box = new QCheckBox(m_keywords[k].KeywordValue(), m_searchBox);
        box->setObjectName(QStringLiteral("keywordCheckBox%1").arg(k));
        box->setProperty("tag", k);
        box->setGeometry(x, y, width, kCheckBoxHeight);
        // Set before the signal is connected, so the initial tick does not run checkClicked and
        // change the search text.
        box->setChecked(m_keywords[k].DefaultChecked());
        box->setToolTip(m_keywords[k].KeywordValue());
        // The index is captured by value, since each box needs its own.
        QObject::connect(box, &QCheckBox::toggled, box, [this, k](bool checked) { checkClicked(k, checked); });
        // Widgets added to a parent that is already visible stay hidden until shown.
        box->show();
        m_checkBoxList.append(box);
    }
}

void CBSearchImagesController::checkClicked(int tag, bool checked)
{
    CBDebugLog(QStringLiteral("Checkbox with tag %1 %2").arg(tag).arg(checked ? 1 : 0));
    if (m_checkBoxList.isEmpty() || tag < 0 || tag >= m_keywords.size())
        return;
    const QString value = cleaned(m_keywords[tag].KeywordValue());
    if (value.isEmpty())
        return;
    // The current text is edited rather than built anew from the ticks, so words typed by hand
    // survive a click.
    QString text = m_searchText.toLower();
    if (checked) {
        const QString token = padded(value);
        if (text.contains(token))
            return;
        // After the nearest unticked box before this one's run of ticked boxes.
        int first = tag;
        // Walks back over the ticked boxes just before this one; first ends at the start of that
        // run, or at 0.
        while (first > 0 && first - 1 < m_checkBoxList.size() && m_checkBoxList[first - 1]->isChecked())
            --first;
        qsizetype at = 0;
        if (first > 0 && tag > 0) {
            const QString before = cleaned(m_keywords[first - 1].KeywordValue());
            if (!before.isEmpty())
                at = std::max<qsizetype>(0, text.indexOf(before));
        }
        if (text.isEmpty())
            text = token;
        else
            text.insert(std::min(at, text.size()), token);
    } else if (text.contains(value)) {
        // Only whole words go, and the padding lets the first and last match: "abba gold" without
        // "gold" goes from " abba gold " to " abba " and is trimmed to "abba".
        text = padded(text).replace(padded(value), QStringLiteral(" "));
    }
    setSearchText(cleaned(text));
}

// ---- Searching ----

void CBSearchImagesController::search(CBObject*)
{
    startSpinner();
    // The one button both starts and stops. When stopping, the caption and m_isSearching are left
    // alone here; searchDidFinish resets them when the search reports its end.
    if (m_isSearching) {
        m_currentSearch->cancelSearching();
        return;
    }
    m_startStopSearchButton->setText(QStringLiteral("Stop Search"));
    // Run for each search, because the text may have changed by typing or ticking since the last
    // one.
    generateKeywords();
    // Without parameters of its own, the window leaves those the search already has.
    if (!m_imageParams.isEmpty())
        m_currentSearch->setImageParams(m_imageParams);
    m_currentSearch->setDelegate(this);
    m_isSearching = true;
    m_currentSearch->startSearching();
}

void CBSearchImagesController::searchDidStartSearching(const QVariantMap&)
{
    // The old picture is hidden for the time of the search; searchDidFinish shows it again when no
    // new one takes its place.
    if (m_fullImage)
        m_fullImage->hide();
    startSpinner();
}

void CBSearchImagesController::searchDidUpdate(const QVariantMap& info)
{
    setSizeProgress(info.value(QStringLiteral("progress")).toDouble());
}

void CBSearchImagesController::searchDidFinish(const QVariantMap& info)
{
    // Has to come before stopSpinner below, which keeps the spinner going while a search is under
    // way.
    m_isSearching = false;
    if (info.value(QStringLiteral("returnCode")).toInt() == CBSearchReturnCodeSuccess) {
        ImageResults results;
        for (std::unique_ptr<CBSearchResult>& found : CBSearchResultImage::searchResultsFromXML(m_currentSearch->resultXML().toUtf8()))
            if (auto* image = dynamic_cast<CBSearchResultImage*>(found.get())) {
                // Ownership moves from the unique pointer to a shared one, as the list and
                // m_currentImage both hold the image. Results of another kind stay with their
                // unique pointer and are destroyed after the loop.
                found.release();
                results.append(std::shared_ptr<CBSearchResultImage>(image));
            }
        m_currentResults = results;
        m_bottomlabel->setText(results.isEmpty() ? QStringLiteral("No images found") : QString());
        m_resultThumbnailImageBrowserView->setResults(m_currentResults);
        // An empty list has nothing to select, so the selection handler is called directly; its
        // branch for no selection brings back the empty placeholder.
        if (m_currentResults.isEmpty())
            imageBrowserSelectionDidChange();
        else
            m_resultThumbnailImageBrowserView->selectItemAtIndex(0);
    }
    // A search that was stopped or failed leaves the thumbnails and the picture as they were.
    if (m_fullImage && m_fullImage->isHidden() && (!m_currentImage || (m_fullImageArrived && m_showDelayPassed)))
        m_fullImage->show();
    m_startStopSearchButton->setText(QStringLiteral("Search"));
    stopSpinner();
}

// ---- The picture ----

void CBSearchImagesController::imageBrowserSelectionDidChange()
{
    startSpinner();
    m_fullImage->hide();
    // A negative index means that nothing is selected.
    const int index = m_resultThumbnailImageBrowserView->lastSelectedIndex();
    if (index >= 0) {
        setTheFullImage(index);
        return;
    }
    // Nothing to show: no spinner left running, nothing to take.
    m_currentImage.reset();
    m_cropRect = QRectF();
    m_fullImage->setImage(bundleImage("emptyplaceholderlarge.png"));
    m_fullImage->show();
    stopSpinner();
    updateImageButtons();
}

void CBSearchImagesController::setTheFullImage(int index)
{
    loadWindow();
    if (index < 0 || index >= m_currentResults.size())
        return;
    // A shared hold on the image, so it stays valid when a later search replaces the results.
    m_currentImage = m_currentResults[index];
    // A crop belongs to the picture it was made on.
    m_cropRect = QRectF();
    m_fullImage->hide();
    startSpinner();
    // Both marks are cleared before the timer and the load begin, so neither can count the end of
    // the previous picture as its own.
    m_fullImageArrived = false;
    m_showDelayPassed = false;
    updateImageButtons();
    // The delay is given in seconds and the timer takes milliseconds. Starting it again also drops
    // what was left of the previous picture's delay.
    m_showTimer->start(int(kShowFullImageDelay * 1000));
    // The outcome passed in is not needed: a failed load counts as arrived too, and
    // updateImageButtons asks the view whether it failed.
    m_fullImage->load(m_currentImage->fullURL(), kFullImageTimeoutSeconds, [this](bool) {
        m_fullImageArrived = true;
        if (m_showDelayPassed)
            showFullImage();
    });
}

void CBSearchImagesController::showFullImage()
{
    m_fullImage->show();
    // Both calls read the two marks, so this method is called only after both are set.
    stopSpinner();
    updateImageButtons();
}

void CBSearchImagesController::imageBrowserCellWasDoubleClickedAtIndex(int)
{
    // Only a picture that can be taken; the "not found" stand-in never becomes a cover.
    if (m_useButton && m_useButton->isEnabled())
        useImage(nullptr);
}

void CBSearchImagesController::cropImage(CBObject*)
{
    if (!m_fullImage || !m_fullImage->hasImage() || m_fullImage->loadFailed())
        return;
    const QRect selection = m_fullImage->selectionRect();
    CBDebugLog(QStringLiteral("selrect: %1 %2").arg(double(selection.width()), 0, 'f', 6).arg(double(selection.height()), 0, 'f', 6));
    // Without a marked area the picture and any earlier crop stay as they are.
    if (selection.width() <= 0 || selection.height() <= 0)
        return;
    // Kept for the report that useImage makes, and cleared when another picture is selected.
    m_cropRect = QRectF(m_fullImage->cropToSelection());
}

void CBSearchImagesController::useImage(CBObject*)
{
    // With nothing to take, the button simply closes the window and leaves filePath() as it was.
    if (!m_currentImage || m_currentImage->fullURL().isEmpty()) {
        window()->close();
        return;
    }
    // A picture still on its way, or the stand-in for one that did not come, is not taken.
    if (!m_fullImageArrived || fullImageFailed())
        return;
    setSizeProgress(0);
    // Centred across the window, 12 pixels from its top: in a window 900 wide the panel of 300
    // starts at (900 - 300) / 2 = 300.
    m_progressView->move((window()->width() - m_progressView->width()) / 2, 12);
    m_progressView->show();
    m_progressView->raise();
    if (m_fullImage->hasImage()) {
        const CBApplication* application = CBApplication::sharedApplication();
        const QString path = application ? application->temporaryFile() : QString();
        m_currentImage->setFullFile(path);
        // The format is named, so it does not depend on the temporary file's suffix. The path goes
        // into m_filePath only after a successful write, so callers do not get a file that was not
        // saved.
        if (!path.isEmpty() && m_fullImage->image().save(path, "JPEG"))
            m_filePath = path;
        else
            CBDebugLog(QStringLiteral("The chosen picture could not be written to %1").arg(path));
    }
    if (!m_notificationParams.isEmpty()) {
        // A copy, so that m_notificationParams keeps only what the caller supplied.
        QList<CBImageParam> report = m_notificationParams;
        report.append(CBImageParam(QStringLiteral("imageurl"), m_currentImage->fullURL()));
        const QRectF& crop = m_cropRect;
        // Sent as left, top, right and bottom, not as a size: a crop at 10, 20 that is 100 wide
        // and 50 high gives "10 20 110 70". Without a crop the empty rectangle gives "0 0 0 0".
        report.append(CBImageParam(QStringLiteral("croparea"), QStringLiteral("%1 %2 %3 %4")
                                                                   .arg(std::lround(crop.x()))
                                                                   .arg(std::lround(crop.y()))
                                                                   .arg(std::lround(crop.x() + crop.width()))
                                                                   .arg(std::lround(crop.y() + crop.height()))));
        if (m_doNotifyServer) {
            m_currentSearch->setNotificationParams(report);
            m_currentSearch->notifyServer();
        }
    }
    m_progressView->hide();
    window()->close();
}

void CBSearchImagesController::didFinishDownloading(CBSearchResultImage* result)
{
    // An image without a file leaves the path as it was; the window closes either way.
    if (result && !result->fullFile().isEmpty())
        m_filePath = result->fullFile();
    if (m_progressView)
        m_progressView->hide();
    window()->close();
}

void CBSearchImagesController::cancel(CBObject*)
{
    // Only puts the progress panel away; the window stays open, unlike with its own Cancel button,
    // which closes it.
    if (m_progressView)
        m_progressView->hide();
}
