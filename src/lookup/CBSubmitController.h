#pragma once

// Sends collectibles to the online database, one after another, in a small progress window: the
// collectible's XML goes to the submission endpoint, which answers a submission ID; its front and
// back covers follow to the upload endpoint under that ID. Only answers that are IDs count: a
// collectible the server refuses (or never answers, or whose text cannot be encoded) uploads
// nothing, and the closing alert says why. The requests block the run but wait in a local event
// loop, so the window paints and Cancel is heard; Cancel (or Escape) lets the collectible in flight
// finish and starts no other. Closing the window (or quitting) drops the request in flight and ends
// the run without alert or report. Each widget's objectName is its outlet name. Main thread only.

#include "shell/CBWindowController.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class CBCollectible;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;

class CBSubmitController : public CBWindowController
{
    CB_OBJECT(CBSubmitController)

public:
    CBSubmitController();
    ~CBSubmitController() override;

    // The cover upload form's boundary and the side no uploaded cover exceeds.
    static QString uploadBoundary() { return QStringLiteral("---------------------------2dd40x71w95"); }
    static constexpr int kMaximumCoverSide = 750;
    // The time the submission request may take (the upload's is shorter); tests shorten both, 0
    // restores them.
    static constexpr int kSubmitTimeOutMilliseconds = 180 * 1000;
    static constexpr int kUploadTimeOutMilliseconds = 60 * 1000;
    static void setTimeOutMillisecondsForTesting(int milliseconds);

    // ---- Accessors ----
    QList<CBCollectible*> collectibles() const { return m_collectibles; }
    void setCollectibles(const QList<CBCollectible*>& collectibles) { m_collectibles = collectibles; }
    bool cancelled() const { return m_cancelled; }
    void setCancelled(bool cancelled) { m_cancelled = cancelled; }
    // The submission IDs the server gave in this run, in order.
    QStringList submissionIDs() const { return m_submissionIDs; }
    void setSubmissionIDs(const QStringList& ids) { m_submissionIDs = ids; }
    // The trimmed text of the last server answer to a submission; empty after a request that got
    // no answer or an error status. A null text clears it.
    QString responseID() const { return m_responseID.value_or(QString()); }
    void setResponseID(const QString& responseID)
    {
        m_responseID = responseID.isNull() ? std::nullopt : std::optional<QString>(responseID);
    }
    // Whether a submission request was answered (or failed) since the text was last cleared.
    bool hasResponseID() const { return m_responseID.has_value(); }
    // Collectibles whose submission has been started.
    int progressCount() const { return m_progressCount; }
    // One line per collectible that was not submitted, with the reason.
    QStringList failures() const { return m_failures; }
    // Between the start of a run and the end of its alert.
    bool isRunning() const { return m_running; }

    // ---- The run ----
    // Starts a run over the collectibles (the window's loading sends it); nothing without any.
    void submitCollectibles();
    // Submits the next collectible, queued for the event loop, or ends the run.
    void submitNext(const QString& groupID);
    // Builds and posts one submission, uploads its covers, and goes on with the next.
    // {"collectible": the collectible, "groupID": text, "submissionIDs": list (not used: the
    // controller's own list is the one kept)}.
    void submitCollectible(const QVariantMap& info);
    // Uploads one cover under a submission ID: 0 for the front, 1 for the back. False when the
    // file is of no supported type or cannot be read, or the upload failed.
    bool uploadFile(const QString& imagePath, const QString& submissionID, bool isFront);

    // The submission text: the head (protocol, version numbers, platform), each field followed by
    // the delimiter; the foot (language; the subclass adds the group).
    virtual void createBPSubmitHeader(QString& text, const QString& delimiter) const;
    virtual void createBPSubmitFooter(QString& text, const QString& delimiter, const QVariantMap& info) const;
    // The whole text for one collectible, as sent before the encoding.
    QString submissionText(const CBCollectible* collectible, const QString& groupID) const;
    // The group every submission of a run belongs to: "0" here.
    virtual QString getGroupID();
    virtual void setGroupID(const QString& groupID);

    void progressCancelClicked(CBObject* sender = nullptr);
    // The summary alert, as a sheet on the window.
    virtual void submissionFinished(const QString& groupID);
    // The alert's end: the run is over and the window ends.
    void alertDidEnd(int returnCode);

    // ---- The upload's parts ----
    // "image/jpeg", "image/gif" or "image/png" by the path's extension (tested in that order, case
    // matters); empty for any other path.
    static QString imageContentType(const QString& path);
    // The size a cover is sent at: unchanged up to 750 pixels a side, else scaled to fit with each
    // side truncated.
    static QSize uploadSize(const QSize& size);
    // The cover as it is sent: JPEG at quality 90, at most 750 pixels a side; empty when the file
    // is no readable image.
    static QByteArray uploadImageData(const QString& path);
    // The whole form with its LF line ends.
    static QByteArray uploadBody(const QString& submissionID, int imageCount, const QString& fileName,
                                 const QString& contentType, const QByteArray& jpeg);

    // Outlets.
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* progressMessage() const { return m_progressMessage; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    void cancelWindow() override;
    bool windowShouldClose() override;

protected:
    void windowDidLoad() override;

private:
    struct Answer;
    // Posts and waits in a local event loop until the answer comes or the time runs out.
    Answer post(const QString& address, const QByteArray& body, const QString& contentType, int timeOutMilliseconds);
    // The reason an answer is no submission ID, empty when it is one.
    static QString refusalOf(const Answer& answer, const QString& trimmed);
    void fail(const CBCollectible* collectible, const QString& reason);

    QList<CBCollectible*> m_collectibles;
    bool m_cancelled = false;
    bool m_running = false;
    bool m_closing = false;
    int m_progressCount = 0;
    QStringList m_submissionIDs;
    std::optional<QString> m_responseID;
    QStringList m_failures;
    QNetworkAccessManager* m_network = nullptr;
    // Callbacks and waits that outlast the controller find it gone through this.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The local loop a request waits in, ended should the controller go meanwhile.
    class QEventLoop* m_waitLoop = nullptr;
    QPointer<QNetworkReply> m_pendingReply;

    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_progressMessage = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
