#pragma once

// The "Move Images" window: moves every image of the open collection that lies in the wrong
// storage place (the collection's "Images" folder or the user's image folder) to the place the
// setting names and rewrites its stored path. It collects the images in three passes (album
// covers, pick-list images, box-set covers), then moves one file per turn of the event loop, so
// the progress sheet stays live and its Cancel works.
//
// A file that several records share is copied once and every owner is updated. Originals are
// only removed by the save that records the new paths (CBImageStorage::removeAfterSave), so an
// interrupted run never leaves a record naming a deleted file.

#include "shell/CBWindowController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class CBFileLink;
class CBItem;
class CBXMLImportProgressSheet;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

class CBMoveFilesController : public CBWindowController
{
    CB_OBJECT(CBMoveFilesController)

public:
    CBMoveFilesController();
    ~CBMoveFilesController() override;

    // ---- Actions ----
    void startMove(CBObject* sender = nullptr);
    void browseForFolder(CBObject* sender = nullptr);
    void closeButtonClicked(CBObject* sender = nullptr);
    void progressCancelButtonClicked(CBObject* sender = nullptr);

    // Appends a link to filesToMove when the owner's image at `valueKey` exists and lies in the
    // other place than the setting asks for; true when it did.
    virtual bool shouldMoveFile(CBItem* owner, const QString& key, const QString& valueKey, const QString& setSelector);
    // Shows the message (when not null) and sets the bar to `value` (0 to 100).
    void setProgress(double value, const QString& message);

    // ---- State ----
    bool deleteOriginalFile() const { return m_deleteOriginalFile; }
    void setDeleteOriginalFile(bool remove) { m_deleteOriginalFile = remove; }
    const QList<CBFileLink*>& filesToMove() const { return m_filesToMove; }
    int filesMoved() const { return m_filesMoved; }
    bool shouldStop() const { return m_shouldStop; }
    void setShouldStop(bool stop) { m_shouldStop = stop; }
    double oneItemProgress() const { return m_oneItemProgress; }
    double allItemsProgress() const { return m_allItemsProgress; }
    QString oneItemValue() const { return m_oneItemValue; }
    QString allItemsValue() const { return m_allItemsValue; }
    // Whether the run has reached its closing message.
    bool isFinished() const { return m_phase == Phase::Finished; }

    QWidget* progressWindow() const;
    QLabel* progressMessage() const;
    QProgressBar* progressIndicator() const;

    // Screenshots: asked before each move step; while it answers true the run waits a turn.
    static void setHoldForTesting(std::function<bool()> hold);

protected:
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    enum class Phase { Idle, Collecting, Moving, Finished };

    // Runs a step; an exception there ends the run with its closing message.
    void runFirstStep(const std::function<void()>& step);
    void schedule(std::function<void()> step);

    void findNextCollectible();
    void findCollectibleDone();
    void findNextLookupItem();
    void findLookupItemDone();
    void findNextOtherItem();
    void findOtherItemDone();
    void setCollectingProgress(qsizetype done, qsizetype total, const char* line, const char* status);
    void startNextPass(const QString& status);

    void startMoving();
    void moveNext();
    void moveDone();
    // Copies one distinct file once and stores its new path in every owner; true when moved.
    bool moveOneFile(const QList<CBFileLink*>& owners, const QString& destination);
    QString destinationFolder() const;

    void endProgressSheet();
    void saveAndClose();
    void alertDidEnd();

    bool externalWanted() const;
    QString imagesFolder() const;
    QList<CBObject*> fetchAll(const QString& entityName) const;

    bool m_deleteOriginalFile = true;
    QList<CBFileLink*> m_filesToMove;
    // filesToMove grouped by source file, in the order found.
    QList<QList<CBFileLink*>> m_moveGroups;
    qsizetype m_processFileIdx = 0;
    qsizetype m_processCollectibleIdx = 0;
    qsizetype m_processLookupItemIdx = 0;
    qsizetype m_currentLookupItemIdx = 0;
    qsizetype m_processOtherItemIdx = 0;
    qsizetype m_currentOtherItemIdx = 0;
    QList<CBObject*> m_objects;
    QStringList m_keys;
    int m_filesMoved = 0;
    bool m_shouldStop = false;
    double m_oneItemProgress = 0;
    double m_allItemsProgress = 0;
    QString m_oneItemValue;
    QString m_allItemsValue;
    Phase m_phase = Phase::Idle;

    QPointer<CBXMLImportProgressSheet> m_progressWindow;
    bool m_sheetUp = false;
    QPointer<QCheckBox> m_deleteBox;
    QPointer<QLineEdit> m_folderField;
    QPointer<QLabel> m_statusLabel;
    // Scheduled steps find nothing once the controller has gone.
    std::shared_ptr<CBMoveFilesController*> m_alive;
};
