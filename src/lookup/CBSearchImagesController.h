#pragma once

// The cover image search window: an item's keywords as check boxes and as an editable search
// text, a search on the maker's cover service, the thumbnails, the chosen picture full size with
// a crop, and the picture taken as a JPEG file in the temporary folder. The service is told which
// picture was taken and how it was cropped. Callers set the inputs by selector, run the window
// modally and read filePath (empty when nothing was taken). Each widget's objectName is its
// outlet name.

#include "lookup/CBImageKeyword.h"
#include "lookup/CBImageParam.h"
#include "lookup/CBSearch.h"
#include "shell/CBWindowController.h"

#include <QRectF>
#include <memory>

class CBCropImageView;
class CBThumbnailBrowserView;
class CBImageSearch;
class CBSearchResultImage;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CBSearchImagesController : public CBWindowController, public CBSearchDelegate
{
    CB_OBJECT(CBSearchImagesController)

public:
    using ImageResults = QList<std::shared_ptr<CBSearchResultImage>>;

    // How long a full picture may take before it counts as not found.
    static constexpr int kFullImageTimeoutSeconds = 30;
    // The picture is shown no sooner than this after it was asked for.
    static constexpr double kShowFullImageDelay = 0.5;

    CBSearchImagesController();
    ~CBSearchImagesController() override;

    static QString windowNibName() { return QStringLiteral("SearchImages"); }

    // ---- Inputs (set before showModal) ----
    const QList<CBImageKeyword>& keywords() const { return m_keywords; }
    void setKeywords(const QList<CBImageKeyword>& keywords) { m_keywords = keywords; }
    // As the items answer them: lists of maps (CBImageKeyword::keywordsFromValue).
    void setKeywordsFromValue(const QVariant& value);
    const QList<CBImageParam>& imageParams() const { return m_imageParams; }
    void setImageParams(const QList<CBImageParam>& params) { m_imageParams = params; }
    void setImageParamsFromValue(const QVariant& value);
    const QList<CBImageParam>& notificationParams() const { return m_notificationParams; }
    void setNotificationParams(const QList<CBImageParam>& params) { m_notificationParams = params; }
    void setNotificationParamsFromValue(const QVariant& value);
    QString poweredString() const { return m_poweredString; }
    void setPoweredString(const QString& text);
    bool hideSearchPanel() const { return m_hideSearchPanel; }
    void setHideSearchPanel(bool hide) { m_hideSearchPanel = hide; }
    bool doNotifyServer() const { return m_doNotifyServer; }
    void setDoNotifyServer(bool notify) { m_doNotifyServer = notify; }

    // ---- The answer ----
    QString filePath() const { return m_filePath; }

    // ---- State ----
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool isSearching() const { return m_isSearching; }
    double sizeProgress() const { return m_sizeProgress; }
    void setSizeProgress(double progress);
    QString sizeValue() const { return m_sizeValue; }
    void setSizeValue(const QString& text);
    // The last crop in image pixels, origin top left; all zero until a crop on the picture shown.
    QRectF cropRect() const { return m_cropRect; }
    CBImageSearch* currentSearch() const { return m_currentSearch.get(); }
    const ImageResults& currentResults() const { return m_currentResults; }
    CBSearchResultImage* currentImage() const { return m_currentImage.get(); }
    const QList<QCheckBox*>& checkBoxList() const { return m_checkBoxList; }
    // The picture shown is the "not found" stand-in: it cannot be taken.
    bool fullImageFailed() const;

    // ---- Actions ----
    void search(CBObject* sender = nullptr);
    void checkClicked(int tag, bool checked);
    void useImage(CBObject* sender = nullptr);
    void cropImage(CBObject* sender = nullptr);
    void cancel(CBObject* sender = nullptr);

    // ---- Work ----
    void setSearchString();
    void generateKeywords();
    void generateCheckBoxes();
    void setTheFullImage(int index);
    void showFullImage();
    void didFinishDownloading(CBSearchResultImage* result);

    // ---- Image search callbacks ----
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;
    void searchDidUpdate(const QVariantMap& info) override;

    // ---- The browser ----
    int numberOfItemsInImageBrowser() const { return int(m_currentResults.size()); }
    CBSearchResultImage* imageBrowserItemAtIndex(int index) const;
    void imageBrowserSelectionDidChange();
    void imageBrowserCellWasDoubleClickedAtIndex(int index);

    // ---- Outlets ----
    CBThumbnailBrowserView* resultThumbnailImageBrowserView() const { return m_resultThumbnailImageBrowserView; }
    CBCropImageView* fullImage() const { return m_fullImage; }
    QWidget* leftView() const { return m_leftView; }
    QWidget* browserView() const { return m_browserView; }
    QWidget* searchBox() const { return m_searchBox; }
    QWidget* searchPanelBox() const { return m_searchPanelBox; }
    QProgressBar* progIndicator() const { return m_progIndicator; }
    QPushButton* cropButton() const { return m_cropButton; }
    QWidget* progressView() const { return m_progressView; }
    QPushButton* startStopSearchButton() const { return m_startStopSearchButton; }
    QLabel* bottomlabel() const { return m_bottomlabel; }
    QLineEdit* searchTextField() const { return m_searchTextField; }
    QPushButton* useButton() const { return m_useButton; }

    // The check boxes' area: its width is what the columns share.
    static constexpr int kSearchBoxWidth = 330;

    bool prepareItemForBeginEdit() override;

protected:
    void windowDidLoad() override;

private:
    void startSpinner();
    void stopSpinner();
    void updateImageButtons();
    void layOutBrowser();

    QList<CBImageKeyword> m_keywords;
    QList<CBImageParam> m_imageParams;
    QList<CBImageParam> m_notificationParams;
    std::unique_ptr<CBImageSearch> m_currentSearch;
    ImageResults m_currentResults;
    std::shared_ptr<CBSearchResultImage> m_currentImage;
    QList<QCheckBox*> m_checkBoxList;
    QString m_searchText;
    QRectF m_cropRect;
    QString m_filePath;
    QString m_poweredString;
    bool m_hideSearchPanel = false;
    bool m_doNotifyServer = true;
    bool m_isSearching = false;
    double m_sizeProgress = 0;
    QString m_sizeValue;
    // The picture asked for has arrived, and its showing delay has passed.
    bool m_fullImageArrived = false;
    bool m_showDelayPassed = false;
    QTimer* m_showTimer = nullptr;
    // The keywords were turned into the search text and check boxes for this run.
    bool m_opened = false;

    CBThumbnailBrowserView* m_resultThumbnailImageBrowserView = nullptr;
    CBCropImageView* m_fullImage = nullptr;
    QWidget* m_leftView = nullptr;
    QWidget* m_browserView = nullptr;
    QWidget* m_searchBox = nullptr;
    QWidget* m_searchPanelBox = nullptr;
    QProgressBar* m_progIndicator = nullptr;
    QPushButton* m_cropButton = nullptr;
    QWidget* m_progressView = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;
    QPushButton* m_startStopSearchButton = nullptr;
    QLabel* m_bottomlabel = nullptr;
    QLineEdit* m_searchTextField = nullptr;
    QPushButton* m_useButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_poweredLabel = nullptr;
};
