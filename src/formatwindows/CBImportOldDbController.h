#pragma once

// The window that converts a collection file of the previous generation (".qdb") into the open
// collection or a new one: the file, the target, then a progress sheet while the albums are
// converted one per turn of the event loop (so the sheet stays live and Cancel works between two
// albums; every few albums a turn saves them), then the returned loans, the closing saves, one
// sync of the saves to the disk and a closing message over the main window.
//
// Albums converted before a cancel stay and are saved. An unreadable file ends with the reader's
// own alert; a failed save or an exception ends with an alert saying so, never with the success
// message.

#include "shell/CBWindowController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CBDocument;
class CBOldDatabase;
class CBOldDatabaseConversion;
class CBXMLImportProgressSheet;
class QButtonGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CBImportOldDbController : public CBWindowController
{
    CB_OBJECT(CBImportOldDbController)

public:
    CBImportOldDbController();
    ~CBImportOldDbController() override;

    QString windowNibName() const { return QStringLiteral("ImportFromOldDb"); }

    // ---- Actions ----
    void browseForFile(CBObject* sender = nullptr);
    void startImport(CBObject* sender = nullptr);
    void closeButtonClicked(CBObject* sender = nullptr);
    void progressCancelButtonClicked(CBObject* sender = nullptr);
    void openImportV3FAQLink(CBObject* sender = nullptr);

    // Whether a file is chosen.
    bool enableImport() const { return !m_oldDbFilePath.isEmpty(); }
    // Shows the message (when not null) and sets the bar to `percent` (0 to 100).
    void setProgress(double percent, const QString& message);

    // ---- State ----
    QString oldDbFilePath() const { return m_oldDbFilePath; }
    void setOldDbFilePath(const QString& path);
    bool shouldStop() const { return m_shouldStop; }
    void setShouldStop(bool stop) { m_shouldStop = stop; }
    int databaseSelection() const { return m_databaseSelection; }
    void setDatabaseSelection(int selection);
    double oneItemProgress() const { return m_oneItemProgress; }
    void setOneItemProgress(double progress) { m_oneItemProgress = progress; }
    double allItemsProgress() const { return m_allItemsProgress; }
    void setAllItemsProgress(double progress) { m_allItemsProgress = progress; }
    QString oneItemValue() const { return m_oneItemValue; }
    void setOneItemValue(const QString& value) { m_oneItemValue = value; }
    QString allItemsValue() const { return m_allItemsValue; }
    void setAllItemsValue(const QString& value) { m_allItemsValue = value; }
    int processAlbumIdx() const { return m_processAlbumIdx; }
    CBOldDatabase* oldDb() const;
    const CBOldDatabaseConversion* conversion() const { return m_conversion.get(); }
    // Whether a run is between its start and its closing message.
    bool isImporting() const { return m_phase == Phase::Converting || m_phase == Phase::Ending; }
    bool isFinished() const { return m_phase == Phase::Finished; }

    QDialog* progressWindow() const;
    QDialog* endingWindow() const { return m_endingWindow; }
    QLabel* progressMessage() const;
    QProgressBar* progressIndicator() const;

    // Screenshots: asked before each album; while it answers true the run waits a turn.
    static void setHoldForTesting(std::function<bool()> hold);

protected:
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    enum class Phase { Idle, Converting, Ending, Finished };

    // The collection the albums go to: made first when a new one is asked for. Null when there
    // is none (the user has been told, or cancelled the new collection).
    CBDocument* targetDocument(bool* closeWindow);
    void schedule(std::function<void()> step, double delaySeconds = 0);
    // Runs a step; an exception there ends the run with an alert instead of leaving the sheet up.
    void guarded(const std::function<void()>& step);
    void importNext();
    void importDone();
    void endProgressSheet();
    void saveAndClose();
    // The saves hold the loop for seconds at thousands of albums: they start once the ending
    // sheet is on the screen, or after a short wait for it.
    void saveOnceShown(int waited);
    void saveAndReport();
    // Saves the context and the document; false after the failure alert.
    bool saveAll(QString* error);
    void logSaveError(const QString& error);
    // Puts what the run saved on the disk and has later saves wait for it again; false with the
    // reason when the disk refused.
    bool endDeferredSync(QString* error);
    void endRun(const QString& messageText, const QString& informativeText, bool critical);
    void alertDidEnd();

    QString m_oldDbFilePath;
    bool m_shouldStop = false;
    int m_databaseSelection = 0;
    double m_oneItemProgress = 0;
    double m_allItemsProgress = 0;
    QString m_oneItemValue;
    QString m_allItemsValue;
    int m_processAlbumIdx = 0;
    Phase m_phase = Phase::Idle;
    // The collection the run writes to; held weakly, a document may be closed meanwhile.
    std::weak_ptr<CBDocument> m_target;
    std::unique_ptr<CBOldDatabaseConversion> m_conversion;

    QPointer<QLineEdit> m_pathField;
    QPointer<QPushButton> m_importButton;
    QButtonGroup* m_selection = nullptr;
    QPointer<CBXMLImportProgressSheet> m_progressWindow;
    QPointer<QDialog> m_endingWindow;
    bool m_sheetUp = false;
    bool m_endingUp = false;
    // The run's saves are not waiting for the disk.
    bool m_defersSync = false;
    // Scheduled steps find nothing once the controller has gone.
    std::shared_ptr<CBImportOldDbController*> m_alive;
};
