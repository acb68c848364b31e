#pragma once

// The phone export window: the phones the service browser finds, a phone or a zip file in a
// folder, all albums or the main window's selection, and replacing the phone's collection or
// sending the changes since the last export to it. An update export first shows the change list
// in a sheet where changes are ticked (by row, by group with tri-state boxes, or with the space
// bar); the export itself runs in CBMobileExport behind a progress sheet. Its end is told in an
// alert: how many albums went where, or what failed. A file export is proposed in a folder that
// exists (CBExportTarget); the folder may be typed as well as chosen.
//
// Closing the window does not stop an export that is running: the controller (and with it the
// engine) stays until the export has ended. Main thread only, except shouldCancel.

#include "cloudsync/CBMobileExportChoices.h"
#include "cloudsync/CBSyncCollectible.h"
#include "shell/CBLinkLabel.h"
#include "shell/CBWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class CBManagedObjectContext;
class CBMobileDevice;
class CBMobileExport;
class CBMobileExportChangesModel;
class CBServiceBrowser;
class QEventLoop;

class CBMobileExportWindowController : public CBWindowController, public CBMobileExportChoices
{
    CB_OBJECT(CBMobileExportWindowController)

public:
    CBMobileExportWindowController();
    // Waits for a running export to end (its progress and alert still shown) before going.
    ~CBMobileExportWindowController() override;

    static QString windowNibName() { return QStringLiteral("MobileExport"); }
    // The help page about a phone that is not found, on the maker's web site.
    static QString cannotFindDevicePath();

    // ---- What the window shows ----
    QString message() const;
    bool exportButtonEnabled() const;
    bool replaceUpdateEnabled() const;
    bool allSelectedRadioEnabled() const;
    QString allItemsMessage() const;
    QString selectedItemsMessage() const;
    QString itemsToExportMessage() const;
    // "%d out of %d": ticked rows of the kind, all rows of the kind.
    QString additionsMessage() const;
    QString updatesMessage() const;
    QString removalsMessage() const;
    bool additionsCheckboxEnabled() const;
    bool updatesCheckboxEnabled() const;
    bool removalsCheckboxEnabled() const;
    bool changesExportButtonEnabled() const;

    CBMobileDevice* currentSelectedDevice() const;
    bool isDatabaseSameAsLast() const;
    bool isDeviceSameAsLast() const;
    // The change rows of `status` (1, 2, 3; any other: all), only the ticked ones when asked.
    CBSyncRows getAllChangeItemsWithStatus(int status, bool selected) const;

    // ---- Fields ----
    CBServiceBrowser* serviceBrowser() const { return m_serviceBrowser.get(); }
    CBMobileExport* mobileExport() const { return m_mobileExport.get(); }
    // The row of the device list, -1 for none.
    int selectedServiceIndex() const { return m_selectedServiceIndex; }
    void setSelectedServiceIndex(int index);
    int selectedDeviceFileRadio() const override { return m_selectedDeviceFileRadio; }
    void setSelectedDeviceFileRadio(int choice);
    int selectedAllSelectedRadio() const { return m_selectedAllSelectedRadio; }
    void setSelectedAllSelectedRadio(int choice);
    // What the control shows; the export reads selectedReplaceUpdateRadio, which answers replace
    // whenever an update is not possible.
    int shownReplaceUpdateRadio() const { return m_selectedReplaceUpdateRadio; }
    int selectedReplaceUpdateRadio() const override;
    void setSelectedReplaceUpdateRadio(int choice);
    QString exportZipFileDirectory() const override { return m_exportZipFileDirectory; }
    // Also remembered in the user defaults.
    void setExportZipFileDirectory(const QString& folder);
    const CBSyncRows& changes() const { return m_changes; }
    // The change table shows them; the counts and group boxes follow.
    void setChanges(const CBSyncRows& changes);
    // The group boxes: on when at least one row of the kind is ticked. Setting one ticks or
    // unticks every row of its kind.
    bool additionsCheckbox() const { return m_additionsCheckbox; }
    bool updatesCheckbox() const { return m_updatesCheckbox; }
    bool removalsCheckbox() const { return m_removalsCheckbox; }
    void setAdditionsCheckbox(bool on);
    void setUpdatesCheckbox(bool on);
    void setRemovalsCheckbox(bool on);
    void setShouldCancel(bool cancel) { m_shouldCancel = cancel; }
    // Whether an export (or the change calculation) is running.
    bool isExporting() const { return m_exporting; }
    bool isChangesSheetUp() const { return m_changesSheetUp; }
    bool isProgressSheetUp() const { return m_progressSheetUp; }

    // ---- Actions ----
    void startExportClicked();
    void browseButtonClicked();
    void mainwindowCloseClicked();
    void cannotFindDevice();
    void visitWebsite();
    void changesExportButtonClicked();
    void changesCancelButtonClicked();
    void exportSheetCancelButtonClicked();
    void exportSheetCloseButtonClicked();
    // The change table's space bar: ticks the selected rows, or unticks them when all are ticked.
    void spaceBarPressed();
    // The count texts and the group boxes from the rows.
    void chosenChangesChanged();

    // ---- Progress (any thread; the window is changed on the main thread) ----
    void setProgress(double value, const std::optional<QString>& message = std::nullopt);
    // "message", "isIndeterminate", "progress", each optional.
    void updateProgress(const QVariantMap& progress);
    // An alert sheet on the window with `text` as its informative text.
    void showError(const QString& text);
    // The same, titled "Export finished", after an export that went through.
    void showDone(const QString& text);

    // ---- CBMobileExportChoices ----
    QList<CBManagedObjectID> inserts() const override { return m_inserts; }
    QList<CBManagedObjectID> updates() const override { return m_updates; }
    QList<qint64> deletes() const override;
    CBMobileDevice* mobileDevice() const override { return m_exportDevice.get(); }
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override;
    // The collection file's name.
    QString collectionName() const override;
    bool shouldCancel() const override { return m_shouldCancel; }
    void updateProgress(const std::optional<QString>& message, std::optional<bool> isIndeterminate,
                        std::optional<double> progress) override;
    void recordExport(bool update) override;
    void mobileExportDidEnd(bool cancelled, const QString& error) override;

    // ---- Outlets ----
    QListWidget* deviceList() const { return m_deviceList; }
    QLabel* messageLabel() const { return m_messageLabel; }
    CBLinkLabel* hyperlinkButton() const { return m_hyperlinkButton; }
    QPushButton* cannotFindDeviceButton() const { return m_cannotFindDeviceButton; }
    CBLinkLabel* cannotFindDeviceLabel() const { return m_cannotFindDeviceLabel; }
    QRadioButton* deviceRadio() const { return m_deviceRadio; }
    QRadioButton* fileRadio() const { return m_fileRadio; }
    QRadioButton* allRadio() const { return m_allRadio; }
    QRadioButton* selectedRadio() const { return m_selectedRadio; }
    QRadioButton* replaceRadio() const { return m_replaceRadio; }
    QRadioButton* updateRadio() const { return m_updateRadio; }
    QLineEdit* folderField() const { return m_folderField; }
    QPushButton* startExportButton() const { return m_startExportButton; }
    QDialog* changesPanel() const { return m_changesPanel; }
    QTableView* changesTableView() const { return m_changesTableView; }
    QLabel* additionsTextField() const { return m_additionsTextField; }
    QLabel* updatesTextField() const { return m_updatesTextField; }
    QLabel* removalsTextField() const { return m_removalsTextField; }
    QCheckBox* additionsCheckboxButton() const { return m_additionsCheckboxButton; }
    QCheckBox* updatesCheckboxButton() const { return m_updatesCheckboxButton; }
    QCheckBox* removalsCheckboxButton() const { return m_removalsCheckboxButton; }
    QPushButton* changesExportButton() const { return m_changesExportButton; }
    QDialog* progressPanel() const { return m_progressPanel; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* progressTextField() const { return m_progressTextField; }

protected:
    void windowDidLoad() override;

private:
    void awakeFromNib();
    // The folder typed in the folder field becomes the export's (nothing typed: as it was).
    void takeTypedFolder();
    // "Exported N albums to <the archive or the phone>", and the removals of an update.
    QString exportedText(const QString& phone) const;
    void showAlert(const QString& title, const QString& text, bool informational);
    void buildChangesPanel();
    void buildProgressPanel();
    CBManagedObjectContext* context();
    QList<CBObject*> selectedMainItems() const;
    // Every value the window shows, again.
    void refreshWindow();
    void refreshDeviceList();

    // Sheets.
    void showProgressSheet(double value, const QString& text);
    void endProgressSheet();
    void showChangesSheet();
    void endChangesSheet();

    // The chosen albums, sorted by UniqueID.
    QList<CBManagedObjectID> chosenAlbums();
    void calculateChanges(const QList<CBManagedObjectID>& albums, std::shared_ptr<CBMobileDevice> device);
    void changesCalculated(const CBSyncRows& changes);
    bool startEngine();
    void setGroupCheckbox(quint32 status, bool on);
    // "%d out of %d" for one kind, and its box's state (0 off, 1 mixed, 2 on).
    QString groupMessage(quint32 status) const;
    void updateGroupCheckbox(quint32 status);
    void joinWorker();

    std::unique_ptr<CBServiceBrowser> m_serviceBrowser;
    int m_selectedServiceIndex = -1;
    int m_selectedDeviceFileRadio = 0;
    int m_selectedAllSelectedRadio = 0;
    int m_selectedReplaceUpdateRadio = 0;
    QString m_exportZipFileDirectory;
    QList<CBManagedObjectID> m_inserts;
    QList<CBManagedObjectID> m_updates;
    CBSyncRows m_deletes;
    CBSyncRows m_changes;
    bool m_additionsCheckbox = false;
    bool m_updatesCheckbox = false;
    bool m_removalsCheckbox = false;
    std::atomic<bool> m_shouldCancel{false};
    bool m_exporting = false;
    // The destructor's wait for a running export, while it lasts.
    QEventLoop* m_closingLoop = nullptr;
    std::unique_ptr<CBManagedObjectContext> m_context;
    // The phone of the export that runs, kept until it ends.
    std::shared_ptr<CBMobileDevice> m_exportDevice;
    // The change calculation's thread.
    std::thread m_worker;
    // Calls queued for the main thread find null once the controller is gone.
    std::shared_ptr<CBMobileExportWindowController*> m_alive;
    int m_servicesObservation = 0;

    QPointer<QListWidget> m_deviceList;
    QPointer<QLabel> m_messageLabel;
    QPointer<CBLinkLabel> m_hyperlinkButton;
    QPointer<QPushButton> m_cannotFindDeviceButton;
    QPointer<CBLinkLabel> m_cannotFindDeviceLabel;
    QPointer<QButtonGroup> m_deviceFileGroup;
    QPointer<QButtonGroup> m_allSelectedGroup;
    QPointer<QButtonGroup> m_replaceUpdateGroup;
    QPointer<QRadioButton> m_deviceRadio;
    QPointer<QRadioButton> m_fileRadio;
    QPointer<QRadioButton> m_allRadio;
    QPointer<QRadioButton> m_selectedRadio;
    QPointer<QRadioButton> m_replaceRadio;
    QPointer<QRadioButton> m_updateRadio;
    QPointer<QLabel> m_itemsToExportLabel;
    QPointer<QLineEdit> m_folderField;
    QPointer<QPushButton> m_browseButton;
    QPointer<QPushButton> m_startExportButton;
    QPointer<QDialog> m_changesPanel;
    QPointer<QTableView> m_changesTableView;
    CBMobileExportChangesModel* m_changesModel = nullptr;
    QPointer<QLabel> m_additionsTextField;
    QPointer<QLabel> m_updatesTextField;
    QPointer<QLabel> m_removalsTextField;
    QPointer<QCheckBox> m_additionsCheckboxButton;
    QPointer<QCheckBox> m_updatesCheckboxButton;
    QPointer<QCheckBox> m_removalsCheckboxButton;
    QPointer<QPushButton> m_changesExportButton;
    QPointer<QDialog> m_progressPanel;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLabel> m_progressTextField;
    bool m_changesSheetUp = false;
    bool m_progressSheetUp = false;

    // Last, so it goes first: its threads may still ask the members above.
    std::unique_ptr<CBMobileExport> m_mobileExport;
};
