#pragma once

// The web-collection comparison window: the user picks a direction, the window fetches the web
// collection's list, shows the differences as rows to tick (remove, add, update), then sends the
// ticked changes up or applies them to the collection, refreshes newly added linked albums from the
// online database, and offers the cover transfers. The same class uploads one album's cover
// without showing its window.
//
// Requests go out asynchronously on the main thread with the window as delegate. Rows are built
// and transfers run on one worker thread per task, each with a context of its own on the
// collection's store; every change of the window happens on the main thread. At most one sheet
// shows at a time: progress, changes, covers or an alert.

#include "cloudsync/CBConnectIdentity.h"
#include "cloudsync/CBConnectSyncItemBase.h"
#include "lookup/CBSearch.h"
#include "network/CBURLConnection.h"
#include "shell/CBWindowController.h"

#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CBCollectible;
class CBConnectReply;
class CBConnectRowsModel;
class CBManagedObjectContext;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
struct CBConnectCoverResult;
struct CBConnectDownloadResult;
struct CBNotification;

class CBConnectWindowControllerBase : public CBWindowController, public CBURLConnectionDelegate, public CBSearchDelegate
{
    CB_OBJECT(CBConnectWindowControllerBase)

public:
    CBConnectWindowControllerBase();
    ~CBConnectWindowControllerBase() override;

    QString windowNibName() const { return QStringLiteral("Connectv1"); }
    // The item path of the fetch replies; the product's subclass answers it.
    virtual QString itemXPath() const;
    // "Music" for the music product.
    virtual QString getArchivistConnectName() const;
    // "%@ Connect" with the application's long name.
    QString connectName() const;

    // ---- Bound values ----
    bool syncButtonsEnabled() const;
    bool downSyncButtonEnabled() const;
    bool revisionMessageHidden() const;
    QString loggedInLabel() const;
    QString loggedInUser() const;
    QString linkText() const;
    // The account whose web collection the link opens: the stored one, else the one signed in
    // for this session; empty when there is none.
    QString collectionUserName() const;
    QString progressMessage() const { return m_progressMessage; }
    double progressState() const { return m_progressState; }
    QString websiteText() const { return m_websiteText; }

    // ---- Actions ----
    void syncUp();
    void syncDown();
    // 0 "fetchup", 1 "fetchdown".
    void fetchData(int direction);
    void startUploadOrDownload();
    void endChangesSheet();
    void startUploadCovers();
    void endUploadCoversSheet();
    void startDownloadCovers();
    void toggleAllRemoveItems();
    void toggleAllAddItems();
    void toggleAllUpdateItems();
    void toggleAllCoverItems();
    void setAllSyncItemsChecked(bool checked, int syncType);
    // Flips the ticks of the current table's selected rows.
    void intendedActionsTableViewSelectionDidChange();
    void login();
    // The account sheet that login opened over the window has ended.
    void accountSheetDidEnd();
    void openWebsite();
    void openFaq();
    void updateDetailsButtonClicked();
    void closeButtonClicked();

    void presentProgressSheet();
    void endProgressSheet();
    void fetchCover();
    void calculateTotalsLabels();
    // {"message", "progress"}: shown on the main thread; callable from any thread.
    void updateProgress(const QVariantMap& progress);

    // Uploads the album's front cover, asking the user to sign in first when needed. False with
    // the reason in `error`; `error` untouched when not signed in.
    bool uploadCoverForCollectible(CBCollectible* collectible, QString* error);

    // ---- Connection and search delegate ----
    void connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data,
                                        const CBURLError* error) override;
    void connectionDidUpdateProgress(CBURLConnection* connection, float progress) override;
    void connectionDidReceiveResponse(CBURLConnection* connection, int httpStatus) override;
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;
    void setOneItemValue(const QString& text);

    // ---- State ----
    int processType() const { return m_processType; }
    int processDirection() const { return m_processDirection; }
    bool syncedSuccessfully() const { return m_syncedSuccessfully; }
    // Albums only the cloud holds that the last transfer left there: an upload's Remove rows left
    // unticked. An upload brings nothing here, so the opener has the next sync bring them.
    int cloudItemsLeft() const { return m_cloudItemsLeft; }
    bool closeClicked() const { return m_closeClicked; }
    const QList<CBConnectRow>& intendedActions() const { return m_intendedActions; }
    const QList<CBConnectRow>& coverDownloads() const { return m_coverDownloads; }
    QStringList searchesForUpdateHash() const { return m_searchesForUpdateHash; }
    // Ticked and total rows per kind: 0 remove, 1 add, 2 update, 3 cover.
    int checkedCount(int syncType) const;
    int totalCount(int syncType) const;
    // No worker runs, no request is out and no progress is shown.
    bool isIdle() const;

    // ---- Widgets (built with the window) ----
    QDialog* changesPanel() const { return m_changesPanel; }
    QDialog* uploadCoverPanel() const { return m_uploadCoverPanel; }
    QDialog* progressPanel() const { return m_progressPanel; }
    QTableView* intendedActionsTableView() const { return m_intendedActionsTableView; }
    QTableView* coverActionsTableView() const { return m_coverActionsTableView; }
    QPushButton* changesPanelActionButton() const { return m_changesPanelActionButton; }
    QPushButton* uploadCoversButton() const { return m_uploadCoversButton; }
    QPushButton* upButton() const { return m_upButton; }
    QPushButton* downButton() const { return m_downButton; }
    QCheckBox* removeCheckButton() const { return m_removeCheckButton; }
    QCheckBox* addCheckButton() const { return m_addCheckButton; }
    QCheckBox* updateCheckButton() const { return m_updateCheckButton; }
    QCheckBox* uploadCheckButton() const { return m_uploadCheckButton; }
    QLabel* removeCountText() const { return m_removeCountText; }
    QLabel* addCountText() const { return m_addCountText; }
    QLabel* updateCountText() const { return m_updateCountText; }
    QLabel* uploadCountText() const { return m_uploadCountText; }
    QLabel* changesPanelHeaderText() const { return m_changesPanelHeaderText; }
    QLabel* revisionMessage() const { return m_revisionMessage; }
    QLabel* userNameLabel() const { return m_userNameLabel; }
    QLabel* loggedInLabelField() const { return m_loggedInLabel; }
    QPushButton* loginButton() const { return m_loginButton; }

    // Tests: where the workers get their contexts (the document's store by default).
    using ContextMaker = std::function<std::unique_ptr<CBManagedObjectContext>()>;
    void setWorkerContextMakerForTesting(ContextMaker maker) { m_contextMaker = std::move(maker); }

protected:
    void windowDidLoad() override;
    virtual void awakeFromNib();
    // Appends a column per identifier to both row tables.
    void addColumnsTo(const QStringList& headers, const QStringList& identifiers);
    // The update refresh's searches for an album: the base makes one with generateSearch.
    virtual QList<std::shared_ptr<CBObject>> searchesForAlbum(CBCollectible* album);
    // The Upload Cover row of single-cover upload.
    virtual CBConnectRow makeCoverRow(CBCollectible* album);

private:
    struct Shared;
    struct SearchRun;

    // Workers.
    void startWorker(std::function<void(const std::shared_ptr<Shared>&)> work);
    static int observeWorkerSaves(const std::shared_ptr<Shared>& shared, CBManagedObjectContext* context);
    static void inWorkerContext(const std::shared_ptr<Shared>& shared, const QList<CBConnectRow>& rows,
                                CBManagedObjectContext* context, const std::function<void()>& work);
    void joinFinishedWorkers();
    std::unique_ptr<CBManagedObjectContext> newWorkerContext() const;
    CBConnectProgress progressReporter() const;
    void setProgress(const QString& message, double progress);

    // Requests.
    void post(const QString& action, const QByteArray& body);
    void announceButtons();
    void layoutLoginLine();
    void refreshLabels();
    // The text may be the server's own: the alert shows its readable first words (CBAlertTextForReply).
    void showErrorAlert(const QString& text, bool warning = true);
    void didFinishProcessingFetch(const QList<CBConnectRow>& rows, const QList<CBConnectRow>& coverDownloads);
    void didFinishProcessingFetchCover(const QList<CBConnectRow>& rows);
    void afterUploadAccepted();
    // The albums the accepted upload sent (ticked Add and Update rows) are what the cloud holds:
    // their sync marks go.
    void markSentAlbumsSynced();
    void showRowsTable(QTableView* table);

    // Transfers.
    void startUploadToConnect();
    void didFinishMakingUploadXML(const std::optional<QByteArray>& body, const QString& saveError = QString());
    void startDownloadFromConnect();
    void didFinishDownloadingFromConnect(const CBConnectDownloadResult& result);
    bool searchNextUnsearchedForUpdate();
    void startNewSearches(CBCollectible* album);
    void showDownloadCompletion();
    void didFinishCoverUpload(const CBConnectCoverResult& result);
    void didFinishCoverDownload(const CBConnectCoverResult& result);
    void endUpdateRefreshWithError(const QString& text);
    // The download workers' saves, merged into the main context on the main thread.
    void contextDidSave(const CBNotification& didSave);

    // The window's sheets, their controls and the state of a run.
    QDialog* m_uploadCoverPanel = nullptr;
    QDialog* m_changesPanel = nullptr;
    QDialog* m_progressPanel = nullptr;
    QLabel* m_removeCountText = nullptr;
    QLabel* m_addCountText = nullptr;
    QLabel* m_updateCountText = nullptr;
    QLabel* m_changesPanelHeaderText = nullptr;
    QPushButton* m_changesPanelActionButton = nullptr;
    QCheckBox* m_removeCheckButton = nullptr;
    QCheckBox* m_addCheckButton = nullptr;
    QCheckBox* m_updateCheckButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_uploadCountText = nullptr;
    QCheckBox* m_uploadCheckButton = nullptr;
    double m_progressState = 0;
    QString m_progressMessage;
    QString m_websiteText;
    int m_processDirection = 0;
    int m_processType = 0;
    QProgressBar* m_progressIndicator = nullptr;
    mutable QString m_connectName;
    QList<CBConnectRow> m_intendedActions;
    QTableView* m_intendedActionsTableView = nullptr;
    QTableView* m_coverActionsTableView = nullptr;
    QTableView* m_currentActionsTableView = nullptr;
    QList<CBConnectRow> m_coverDownloads;
    bool m_closeClicked = false;
    bool m_syncedSuccessfully = false;
    int m_cloudItemsLeft = 0;
    int m_checked[4] = {0, 0, 0, 0};
    int m_counts[4] = {0, 0, 0, 0};
    QStringList m_searchesForUpdateHash;
    QList<CBCollectible*> m_searchesForUpdate;
    std::unique_ptr<SearchRun> m_searchRun;
    int m_searchesForUpdateTotal = 0;
    // Searches that ended stay until the window goes: one may still be inside its own call.
    std::vector<std::unique_ptr<SearchRun>> m_finishedSearchRuns;
    QPushButton* m_loginButton = nullptr;
    QLabel* m_userNameLabel = nullptr;
    QLabel* m_changeLabel = nullptr;
    bool m_uploadCoverError = false;

    // Beside them.
    QLabel* m_loggedInLabel = nullptr;
    QLabel* m_revisionMessage = nullptr;
    QLabel* m_progressMessageLabel = nullptr;
    QPushButton* m_upButton = nullptr;
    QPushButton* m_downButton = nullptr;
    QPushButton* m_uploadCoversButton = nullptr;
    CBConnectRowsModel* m_changesModel = nullptr;
    CBConnectRowsModel* m_coversModel = nullptr;
    bool m_progressSheetUp = false;
    bool m_changesSheetUp = false;
    bool m_coverSheetUp = false;
    std::unique_ptr<CBURLConnection> m_connection;
    // The context the rows of the last comparison were built in: the upload workers read
    // through it after the comparison thread has ended.
    std::shared_ptr<CBManagedObjectContext> m_rowsContext;
    CBConnectIdentity m_identity;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_workers;
    std::shared_ptr<std::atomic<int>> m_runningWorkers = std::make_shared<std::atomic<int>>(0);
    ContextMaker m_contextMaker;
};
