#pragma once

// The relinking window: scans the collection for stored paths whose file is missing (in turns of
// the event loop of a few milliseconds, behind a progress sheet), lists them with a type filter,
// gives them a new folder by hand (replacing a base folder) or by walking a folder and matching
// names, and writes the new paths back, then scans again.

#include "filelinks/CBFileExistence.h"
#include "foundation/CBMetadataTypes.h"
#include "shell/CBWindowController.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class CBClass;
class CBEntityDescription;
class CBFileLink;
class CBItem;
class CBManagedObject;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QObject;
class QProgressBar;
class QPushButton;
class QTableView;
class CBFileLinksTableModel;

class CBUpdateFileLinksController : public CBWindowController
{
    CB_OBJECT(CBUpdateFileLinksController)
public:
    CBUpdateFileLinksController();
    ~CBUpdateFileLinksController() override;

    // ---- The scan ----
    void findMissingFileLinks();
    void scanForMissingFiles();
    // Appends a link when the path stored under `valueKey` is set and names no existing file.
    virtual void checkFilepathValid(CBItem* item, const QString& key, const QString& valueKey, const QString& setSelector);
    void stopScan();
    void updateProgress(double percentage, const QString& message);
    bool isScanning() const { return m_scanning; }

    const QList<CBFileLink*>& invalidFileLinks() const { return m_invalidFileLinks; }
    const QList<CBFileLink*>& filteredFileLinks() const { return m_filteredFileLinks; }
    double oneItemProgress() const { return m_oneItemProgress; }
    double allItemsProgress() const { return m_allItemsProgress; }
    bool shouldStop() const { return m_shouldStop; }

    // ---- The window ----
    void cancelButtonClicked();
    void updateClicked();
    void updateAllClicked();
    void manualButtonClicked();
    void browseButtonClicked();
    void manualOKClicked();
    void manualCancelClicked();
    void automaticClicked();
    void progressCancelButtonClicked();
    void filterOnType();
    void fillTypeFilter();
    void startWaitingSpinner();
    void stopWaitingSpinner();
    void doAutomaticScan();
    void updateFileLinks();

    QString manualCurrentBaseFolder() const { return m_manualCurrentBaseFolder; }
    void setManualCurrentBaseFolder(const QString& folder) { m_manualCurrentBaseFolder = folder; }
    QString manualNewBaseFolder() const { return m_manualNewBaseFolder; }
    void setManualNewBaseFolder(const QString& folder) { m_manualNewBaseFolder = folder; }
    QString automaticFolder() const { return m_automaticFolder; }
    void setAutomaticFolder(const QString& folder) { m_automaticFolder = folder; }
    bool selectedOnly() const { return m_selectedOnly; }
    qint64 nrUpdated() const { return m_nrUpdated; }
    int spinnerStarted() const { return m_spinnerStarted; }
    // True while an automatic walk or an update runs.
    bool isBusy() const { return m_walking || m_updating; }

    // The common base folder of the filtered links' folders (manual relinking's proposal).
    static QString commonBaseFolder(const QList<CBFileLink*>& links);

    QTableView* fileLinksTableView() const { return m_fileLinksTableView; }
    QComboBox* typesFilter() const { return m_typesFilter; }
    QPushButton* updateButton() const { return m_updateButton; }
    QPushButton* updateAllButton() const { return m_updateAllButton; }
    QDialog* progressWindow() const { return m_progressWindow; }
    QDialog* manualPanel() const { return m_manualPanel; }

protected:
    void windowDidLoad() override;

private:
    // The window and the columns' widths, so that every column lies inside the window.
    void sizeWindowToColumns();
    void fitColumns();
    int listChrome();
    QList<int> m_askedWidths;
    enum class Pass { Records, PickLists, OtherItems };

    void schedule(void (CBUpdateFileLinksController::*step)());
    // One turn of the event loop: runs the step and, while the scan's turn lasts, the steps it
    // schedules; then shows where the scan is.
    void runTurn(void (CBUpdateFileLinksController::*step)());
    void showScanProgress();
    void startPass(Pass pass);
    void findNextCollectible();
    void findCollectibleDone();
    void findNextLookupItem();
    void findLookupItemDone();
    void findNextOtherItem();
    void findOtherItemDone();
    // The objects of a pick list or an other-items row come a page at a time, one fetch a step, so
    // no turn waits for a whole entity (every album, disc and track) to be read.
    void beginPages(const QString& entityName, const QStringList& properties);
    void fetchNextPage();
    // The paths the other-items rows of this entity read.
    QStringList otherRowProperties(const QString& entityName) const;
    // Whether the object takes the current other-items row's setter: the same for every object of
    // a class and entity, so asked once a row.
    bool takesRowSetter(CBItem* item);
    bool runGuardedStep(void (CBUpdateFileLinksController::*step)());
    void examineIndex(const QString& message, void (CBUpdateFileLinksController::*done)());
    void showProgressSheet(const QString& title, bool barVisible);
    void endProgressSheet();
    void clearLinks();
    void reloadList();
    void automaticFindMatches();
    void endAutomaticWalk();
    void updateNext();
    void updateDone();
    bool rowIsSelected(qsizetype row) const;

    // Scan state.
    QList<CBFileLink*> m_invalidFileLinks;
    QList<CBFileLink*> m_filteredFileLinks;
    QList<CBManagedObject*> m_passObjects;
    // Objects of the current entity, counted before its pages come (0: the array is whole).
    qsizetype m_passCount = 0;
    QString m_pageEntity;
    QStringList m_pageProperties;
    bool m_pagesComplete = true;
    Pass m_pass = Pass::Records;
    qsizetype m_processCollectibleIdx = 0;
    qsizetype m_processLookupItemIdx = 0;
    qsizetype m_currentLookupItemIdx = 0;
    qsizetype m_processOtherItemIdx = 0;
    qsizetype m_currentOtherItemIdx = 0;
    QString m_otherItemsKey;
    _CBUpdateFilesMetadata m_otherItemsRecord;
    // The registry's keys, and every object of the rows' entities read whole, during the other-items pass.
    QStringList m_otherRowKeys;
    QHash<QString, QList<CBManagedObject*>> m_fetchedForOtherRows;
    QHash<std::pair<const CBClass*, const CBEntityDescription*>, bool> m_rowSetterTaken;
    // Answers whether stored paths name files, a folder open for the turn.
    CBFileExistence m_fileExistence;
    bool m_shouldStop = false;
    bool m_scanning = false;
    double m_oneItemProgress = 0;
    double m_allItemsProgress = 0;
    // The turn under way (invalid between turns) and the step it runs next.
    QElapsedTimer m_turn;
    void (CBUpdateFileLinksController::*m_nextStep)() = nullptr;
    // Progress not shown yet: the pass's message, objects done and objects of the pass.
    QString m_shownLater;
    qsizetype m_progressDone = 0;
    qsizetype m_progressCount = 0;

    // Relinking and update state.
    QString m_manualCurrentBaseFolder;
    QString m_manualNewBaseFolder;
    QString m_automaticFolder;
    int m_spinnerStarted = 0;
    bool m_selectedOnly = false;
    qsizetype m_processFileIdx = 0;
    qint64 m_nrUpdated = 0;
    bool m_walking = false;
    bool m_updating = false;
    // The automatic walk: folders still to read, the entries of the one being read, and every
    // folder already taken (by its real path) so that a link loop is read once.
    QStringList m_walkFolders;
    QStringList m_walkEntries;
    QSet<QString> m_walkedFolders;

    // Scheduled steps die with this object.
    std::unique_ptr<QObject> m_stepContext;

    // Widgets.
    QTableView* m_fileLinksTableView = nullptr;
    CBFileLinksTableModel* m_tableModel = nullptr;
    QComboBox* m_typesFilter = nullptr;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_updateAllButton = nullptr;
    QProgressBar* m_waitingSpinner = nullptr;
    QDialog* m_progressWindow = nullptr;
    QLabel* m_progressMessage = nullptr;
    QLabel* m_itemName = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    bool m_progressSheetUp = false;
    QDialog* m_manualPanel = nullptr;
    QLineEdit* m_manualCurrentField = nullptr;
    QLineEdit* m_manualNewField = nullptr;
};
