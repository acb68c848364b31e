#pragma once

// The cloud sync window: asks the cloud for its sync state, checks that this collection may be
// synced with the signed-in account, shows the four figures (local changes and deletes, cloud
// changes and deletes) and runs the sync engine with "Sync Changes", showing progress, messages
// and, at the end, the errors. As the engine's delegate it applies the cloud's changes to the
// collection and records every confirmed change as the collection's new position. Made without a
// window, it works out the figures behind the main window's sync button.
//
// CBCloudSync.cpp holds the window, its checks and the run's start and end; CBCloudSyncApply.cpp
// the collection side (applying, confirming, covers both ways, the status figures).

#include "cloudsync/TAVSyncService.h"
#include "lookup/CBSearch.h"
#include "network/CBURLConnection.h"
#include "shell/CBWindowController.h"
#include "store/CBManagedObjectID.h"

#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class CBCollectible;
class CBConnectHTTPCancel;
class CBManagedObjectContext;
class QDialog;
class QTimer;
class QPlainTextEdit;
class QProgressBar;
class QTableWidget;
struct CBNotification;

class CBCloudSync : public CBWindowController,
                    public TAVSyncServiceDelegate,
                    public CBURLConnectionDelegate,
                    public CBSearchDelegate
{
    CB_OBJECT(CBCloudSync)

public:
    CBCloudSync();
    ~CBCloudSync() override;

    QString windowNibName() const { return QStringLiteral("CloudSync"); }

    // ---- Window (CBCloudSync.cpp) ----
    // A new engine with this object as delegate, the five figures 0, a new deletedGUIDs.
    void initialize();
    void awakeFromNib();
    bool windowShouldClose() override;
    // Escape is refused while the engine runs, like the close. Escape and the close end a state
    // query under way at once.
    void cancelWindow() override;
    void windowWillClose() override;
    void syncChanges();
    void closeButtonClicked();
    void goToCloudCollection();
    void closeErrorListPanel();
    bool isRunning() const;
    QString loggedInUser() const;
    TAVSyncParameters getSyncParameters() const;
    void synchronizeWithCloud();
    void resetSync();
    void updateChangeCounters();
    // Which figures the window has worked out; the others show "–".
    enum Figure { LocalChangesFigure = 1, LocalDeletesFigure = 2, CloudChangesFigure = 4, CloudDeletesFigure = 8 };
    static constexpr int kAllFigures =
        LocalChangesFigure | LocalDeletesFigure | CloudChangesFigure | CloudDeletesFigure;
    int knownFigures() const { return m_knownFigures; }
    // The state query failed: the figures are unknown, the reason is in the messages, and
    // "Sync Changes" reads the state again.
    void showStateUnread(const QString& reason);
    bool stateUnread() const { return m_stateUnread; }
    void updateSyncButtonWithCancel(bool cancel, bool enabled);
    void addGUIMessage(const QString& message);
    // Puts what waits into the window: the messages added since the view last took them, the
    // progress and the figures.
    void showPendingMessages();
    void popupErrorMessage(const QString& message, bool resetSync);
    // 0 OK, 1 Cancel, 2 Yes, 3 No.
    int popupURLMessage(const QString& message, const QString& webLink, bool onlyOK, bool okCancel, bool yesNo);
    void showErrorList();
    // A first sync with items on both sides: the comparison window, modally; whether it synced,
    // and how many albums only the cloud holds it left there.
    bool runComparisonWindow(CBDocument* document, int* cloudItemsLeft = nullptr);
    // After a successful comparison: the cloud's position (asked again) becomes the stored one,
    // or 0 when albums only the cloud holds were left there, so that the next run brings them.
    void takePositionAfterComparison(CBDocument* document, const TAVSyncStateData& before, int cloudItemsLeft = 0);

    // Engine start and end, and progress.
    void syncServiceWillSync(TAVSyncService* service) override;
    void syncServiceDidSync(TAVSyncService* service) override;
    void syncServiceDidCancel(TAVSyncService* service) override;
    void syncServiceDidUpdateProgressWithMessage(const QString& message, int progress, int max) override;
    void syncServiceDidEncounterError(TAVSyncService* service, const TAVSyncResponse& response) override;

    // ---- Collection side (CBCloudSyncApply.cpp) ----
    QStringList getDirtyGUIDs() override;
    QStringList getDeletedGUIDs() override;
    TAVSyncableItemRef getSyncableItemForGUID(const QString& guid) override;
    void deleteWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override;
    void addWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override;
    void updateWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override;
    void conflictWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override;
    void serverDidUpdateSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta) override;
    void serverDidDeleteItemWithGUID(const QString& guid, const TAVSyncMeta& meta) override;
    void serverDidReceiveCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta) override;
    void didReceiveErrorWhileUploadingCoverForItem(TAVSyncableItem* item, const TAVSyncMeta& meta,
                                                   const QString& message) override;
    bool shouldUploadCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncCoverInfo& coverInfo) override;
    void syncServicePendingPositionChanged(int pendingPosition) override;
    void syncServiceWillApplyBatch() override;
    void syncServiceDidApplyBatch() override;

    bool downloadCoverForCollectible(const QString& guid, const QString& collectibleTitle, const QString& xml);
    static QString valuestring(const QString& key, const QString& xml);
    void updateCollectible(CBCollectible* collectible);
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;
    void contextDidSave(const CBNotification& notification);
    void savePersistentSyncDataWithSyncItem(const TAVSyncMeta& meta);
    void determineLocalSyncStatus();
    void determineCloudSyncStatus() { determineCloudSyncStatus(false); }
    void determineCloudSyncStatus(bool forced);
    // The figures from a sync state the status query brought, when this collection and account
    // pass the window's checks; else they stay as they were.
    void takeCloudSyncState(const TAVSyncStateData& state);

    // Progress receivers of a lookup or an HTTP request.
    void didFinishDownloading();
    void setOneItemValue(const QString& text);
    void setOneItemProgress(double progress);
    void updateProgress(const QVariantMap& progress);
    void connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data,
                                        const CBURLError* error) override;

    // ---- State ----
    TAVSyncService* mySyncService() const { return m_syncService.get(); }
    const TAVSyncStateData& lastSyncStateData() const { return m_lastSyncStateData; }
    int numLocalChanges() const { return m_numLocalChanges; }
    int numLocalDeletes() const { return m_numLocalDeletes; }
    int numCloudChanges() const { return m_numCloudChanges; }
    int numCloudDeletes() const { return m_numCloudDeletes; }
    int numCloudItems() const { return m_numCloudItems; }
    int totalChangesDone() const { return m_totalChangesDone; }
    void setNumLocalChanges(int value) { m_numLocalChanges = value; }
    int lastUpdateCount() const { return m_lastUpdateCount; }
    const QStringList& errorList() const { return m_errorList; }
    const QStringList& deletedGUIDs() const { return m_deletedGUIDs; }
    double progressValue() const { return m_progressValue; }
    double progressValueSub() const { return m_progressValueSub; }
    QString messages() const;
    QPushButton* syncButton() const { return m_syncButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    QLabel* progressMessage() const { return m_progressMessage; }
    QLabel* progressMessageSub() const { return m_progressMessageSub; }
    // How many state queries (synchronizeWithCloud) have ended, whichever way: a caller can wait
    // for the one the window queues when it opens.
    int synchronizeCount() const { return m_synchronizeCount; }
    // Whether a state query waits for the cloud.
    bool stateQueryWaits() const { return m_stateQueryCancel != nullptr; }

protected:
    void windowDidLoad() override;

    // Shows the item progress text (and value) at once.
    void setItemProgressText(const QString& text);
    void setItemProgressValue(double value);
    void setProgressText(const QString& text);
    void setProgressValue(double value);

    // An applied or confirmed change becomes the stored position (not after a failed save).
    void recordAppliedChange(int position, const TAVSyncMeta& meta);
    // A change that could not be saved ends the run with the save error.
    void failRunWithSaveError(const QString& text);
    // One change handled: its figure down, the run's count up, the figures shown.
    void countChangeDone(int& figure);
    // The context cloud items are added in, made at the first add (null without a store).
    CBManagedObjectContext* addContext(CBDocument* document);
    // An applied or confirmed change waiting for its save; its position is stored once saved.
    struct CBUnsavedChange
    {
        int position = -1; // -1: it stores none
        TAVSyncMeta meta;
        QString name; // names the change when its save fails
        // The figure it counted when applied, given back when its save fails (null: none).
        int* givenBack = nullptr;
        // An applied cloud change: a failed save ends the run. A confirmation's only goes to the
        // console.
        bool failsRun = true;
    };
    // Keeps the change for the batch's save, or saves it at once outside a batch. False when a
    // save failed.
    bool keepAppliedChange(const CBUnsavedChange& change);
    // Saves what was applied or confirmed (the add context, then the main context) and stores
    // the positions; false when a save failed.
    bool saveAppliedChanges(const QString& name);
    // A cover the change brought could not be fetched: said and listed; the change still counts.
    void noteCoverDownloadFailure(const QString& title);
    // Reads the dirty album at this place of the list and the next ones with their discs and
    // tracks, unless they were read before.
    static constexpr qsizetype kPrefetchedUploads = 25;
    void prefetchDirtyFrom(qsizetype position);
    // During a run the window's figures, progress and messages wait for the tenth-of-a-second
    // timer that scheduleDisplay arms (showPendingMessages shows them).
    bool displayWaits() const;
    void scheduleDisplay();
    void showChangeCounters();
    // One "getsyncstate" on the main thread that the window's close ends at once.
    void askSyncState(const TAVSyncParameters& parameters, std::optional<TAVSyncStateData>& state,
                      TAVSyncResponse& response);
    // Ends the state query under way, if any (the window goes).
    void stopStateQuery();

    // Figures
    int m_numLocalChanges = 0;
    int m_numLocalDeletes = 0;
    int m_numCloudChanges = 0;
    int m_numCloudDeletes = 0;
    int m_numCloudItems = 0;
    int m_totalChangesDone = 0;

    std::unique_ptr<TAVSyncService> m_syncService;
    TAVSyncStateData m_lastSyncStateData;
    QList<CBCollectible*> m_collectiblesForUpdate;
    // The context new cloud items are added in: one for the window's life, so an add does not
    // open a store connection of its own; emptied after every add.
    std::unique_ptr<CBManagedObjectContext> m_addContext;
    int m_addContextObserver = -1;
    QStringList m_deletedGUIDs;
    QString m_DBGUID;
    QString m_lastSyncUserID;
    int m_clearCount = 0;
    QDateTime m_syncTime;
    int m_lastError = 0;
    QString m_lastErrorMsg;
    int m_lastUpdateCount = -1;
    // While a count mismatch waits for the second download, no position above this is stored
    // (-1: nothing waits).
    int m_pendingPosition = -1;
    // Expires with this object: an answer that arrives later (the status query) asks it first.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
    // A change of this run could not be saved: no later change of the run is recorded as the
    // position, or the failed one would be skipped for good. Cleared when a run starts.
    bool m_saveFailed = false;
    // Between the engine's batch calls: changes are saved once at the batch's end.
    bool m_inBatch = false;
    QList<CBUnsavedChange> m_unsavedChanges;
    // Added in the add context, not yet saved: not in the main context yet.
    QSet<QString> m_unsavedAddGUIDs;
    // The dirty albums of the last list the engine asked for, in its order, and their places in
    // it by hash; those before m_prefetchedUpTo have been read with their discs and tracks.
    QList<CBManagedObjectID> m_dirtyIDs;
    QHash<QString, qsizetype> m_dirtyByGUID;
    qsizetype m_prefetchedUpTo = 0;
    QStringList m_errorList;
    QString m_messages;
    double m_progressValue = 0.0;
    double m_progressValueSub = 0.0;

    // Widgets (none when made without a window).
    QPointer<QLabel> m_localChanges;
    QPointer<QLabel> m_localDeletes;
    QPointer<QLabel> m_cloudChanges;
    QPointer<QLabel> m_cloudDeletes;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QLabel> m_progressMessage;
    QPointer<QProgressBar> m_progressBarSub;
    QPointer<QLabel> m_progressMessageSub;
    QPointer<QPlainTextEdit> m_messagesView;
    QStringList m_pendingMessages;
    QPointer<QTimer> m_messagesTimer;
    // Set during a run, shown with the messages.
    QString m_progressText;
    bool m_progressTextWaiting = false;
    bool m_progressValueWaiting = false;
    bool m_countersWaiting = false;
    QPointer<QPushButton> m_syncButton;
    QPointer<QPushButton> m_closeButton;
    QPointer<QDialog> m_errorListPanel;
    QPointer<QTableWidget> m_errorListTable;
    int m_synchronizeCount = 0;
    // The latest state query failed: nothing was compared, the checks have not run.
    bool m_stateUnread = false;
    // Closed (or Escape) while the state query waited: nothing more is shown.
    bool m_windowClosed = false;
    // The state query under way, ended when the window closes.
    CBConnectHTTPCancel* m_stateQueryCancel = nullptr;
    // Figures worked out (Figure flags); until the state is read none is, and a 0 would say there
    // is nothing to sync.
    int m_knownFigures = 0;
};
