#pragma once

// The generic part of a window that reports a barcode the online database does not know, with a
// picture of the item chosen from an image search: the search runs as soon as the window loads,
// the thumbnails come with a placeholder in front, the selected picture shows full size, and the
// reply of a submission ends the window. What is searched for, what is submitted and how the
// reply is read belong to a product subclass (the empty operations below); the subclass also
// puts its text fields into fieldsArea() and calls watchTextField for each.

#include "lookup/CBSearch.h"
#include "network/CBURLConnection.h"
#include "shell/CBWindowController.h"

#include <memory>

class CBCropImageView;
class CBThumbnailBrowserView;
class CBImageSearch;
class CBManagedObjectContext;
class CBSearchResultImage;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

class CBMissingBarcodeController : public CBWindowController, public CBSearchDelegate, public CBURLConnectionDelegate
{
    CB_OBJECT(CBMissingBarcodeController)

public:
    using ImageResults = QList<std::shared_ptr<CBSearchResultImage>>;

    static constexpr int kFullImageTimeoutSeconds = 30;
    static constexpr double kShowFullImageDelay = 0.5;

    CBMissingBarcodeController();
    ~CBMissingBarcodeController() override;

    // The open collection's main context; null without one.
    CBManagedObjectContext* documentContext() const;

    // ---- The image search ----
    void searchImages();
    // For a subclass: the keywords and parameters of `imageSearch`.
    virtual void addKeywordsToImageSearch() {}
    virtual void addParamsToImageSearch() {}
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;

    // ---- The submission (a subclass's) ----
    virtual void updateSubmitButtonState() {}
    virtual void submitMissingBarcode() {}
    virtual void parseSubmissionResult(const QString& reply) { Q_UNUSED(reply); }
    void submissionButtonClicked(CBObject* sender = nullptr);
    // A watched text field changed.
    void controlTextDidChange();
    // The reply of the submission ends the window as committed, read or not.
    void connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data, const CBURLError* error) override;

    // ---- Thumbnails and the picture ----
    // The full-size address of the picture shown, "" for the placeholder or none.
    QString selectedThumbURL() const;
    // The browser's last selected index, -1 when nothing is selected.
    int selectedThumbIdx() const;
    void addPlaceHolderResult();
    void clearAndFreeImageResults();
    void setTheFullImage(int index);
    void showFullImage();
    int numberOfItemsInImageBrowser() const { return int(m_currentImageResults.size()); }
    CBSearchResultImage* imageBrowserItemAtIndex(int index) const;
    void imageBrowserSelectionDidChange();
    void imageBrowserCellWasDoubleClickedAtIndex(int) {}

    // ---- Fields ----
    CBSearch* submissionSearch() const { return m_submissionSearch.get(); }
    void setSubmissionSearch(std::unique_ptr<CBSearch> search) { m_submissionSearch = std::move(search); }
    CBImageSearch* imageSearch() const { return m_imageSearch.get(); }
    bool searchingImages() const { return m_searchingImages; }
    const ImageResults& currentImageResults() const { return m_currentImageResults; }
    CBSearchResultImage* currentImageResult() const { return m_currentImageResult.get(); }

    // ---- Outlets ----
    CBThumbnailBrowserView* resultThumbnailImageBrowserView() const { return m_resultThumbnailImageBrowserView; }
    CBCropImageView* fullImage() const { return m_fullImage; }
    QProgressBar* progIndicator() const { return m_progIndicator; }
    QProgressBar* progIndicatorThumbs() const { return m_progIndicatorThumbs; }
    QPushButton* submitButton() const { return m_submitButton; }

    // The bundle image in front of the thumbnails.
    static QString placeholderFile();

protected:
    void windowDidLoad() override;
    // Where a subclass puts its text fields (above the thumbnails).
    QVBoxLayout* fieldsArea() const { return m_fieldsArea; }
    void watchTextField(QLineEdit* field);

private:
    std::unique_ptr<CBSearch> m_submissionSearch;
    std::unique_ptr<CBImageSearch> m_imageSearch;
    bool m_searchingImages = false;
    ImageResults m_currentImageResults;
    std::shared_ptr<CBSearchResultImage> m_currentImageResult;
    bool m_fullImageArrived = false;
    bool m_showDelayPassed = false;
    QTimer* m_showTimer = nullptr;

    CBThumbnailBrowserView* m_resultThumbnailImageBrowserView = nullptr;
    CBCropImageView* m_fullImage = nullptr;
    QProgressBar* m_progIndicator = nullptr;
    QProgressBar* m_progIndicatorThumbs = nullptr;
    QPushButton* m_submitButton = nullptr;
    QVBoxLayout* m_fieldsArea = nullptr;
};
