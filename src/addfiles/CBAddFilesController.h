#pragma once

// The add and link files window: the person picks a folder of audio files (or an iTunes Library
// XML file), scans it, sees the files grouped into albums with discs and tracks, corrects the
// grouping by dragging, and adds the albums or links the files to an album already stored. Made
// by class name by the document's add-files command and the album sheet's link-music-files
// command, which speak to it by selector; made bare (no window) for the tag commands and the bit
// rate of one file.
//
// The scan itself is CBAudioFileScanner's: it runs on a worker thread while the scanning window
// shows its progress and offers Cancel, and scan: returns when it has ended, as its callers
// expect. The chooser of an existing album, the scanning window, the link-tracks window and the
// track-order window are classes of their own; they reach the lists and the adding through the
// operations below.

#include "audiofiles/CBAudioFileScanner.h"
#include "audiofiles/CBTagWriter.h"
#include "shell/CBWindowController.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>

namespace CBWholeFile {
class Batch;
}

class CBAddFilesChooserWindow;
class CBAddFilesOutlineModel;
class CBAddFilesScanningWindow;
class CBCollectible;
class CBLinkTracksWindow;
class CBTrackOrderWindow;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;

class CBAddFilesController : public CBWindowController
{
    CB_OBJECT(CBAddFilesController)

public:
    CBAddFilesController();
    ~CBAddFilesController() override;

    static QString windowNibName() { return QStringLiteral("AddLinkFiles"); }
    // The pasteboard type of drags inside the outline and the link-tracks window.
    static QString dragType() { return QStringLiteral("BasicTableViewDragAndDropDataType"); }

    // ---- Set up by the openers (selectors) ----
    CBObject* addFilesdelegate() const { return m_addFilesdelegate; }
    void setAddFilesdelegate(CBObject* delegate) { m_addFilesdelegate = delegate; }
    // 0 a folder of audio files, 1 an iTunes Library XML file.
    int viewMode() const { return m_scanner.viewMode; }
    void setViewMode(int mode);
    CBCollectible* externalCollectible() const { return m_externalCollectible; }
    void setExternalCollectible(CBCollectible* collectible) { m_externalCollectible = collectible; }
    // The key under which the folder to scan is remembered.
    QString getLatestPathToScan() const;

    // ---- The lists (the scanner's) ----
    CBAddFilesItemList& items() { return m_scanner.items; }
    // Null: not filtered.
    std::optional<CBAddFilesItemList>& filteredItems() { return m_scanner.filteredItems; }
    CBAddFilesItemList& folderItems() { return m_scanner.folderItems; }
    QList<CBCollectible*>& justAddedCollectibles() { return m_justAddedCollectibles; }
    int itemsCount() const { return int(m_scanner.items.size()); }
    CBAddFilesItemPtr firstCheckedItem() const;
    // Flat mode: the files of the selected rows in row order; grouped mode: the children of
    // every selected group, groups in list order.
    CBAddFilesItemList getSelectionList() const;
    // The nodes of the selected outline rows, in row order.
    CBAddFilesItemList selectedNodes() const;
    // Every handled node leaves items, filteredItems and folderItems.
    void removeNodes(const QSet<const CBAddFilesItem*>& nodes);

    // ---- Actions ----
    void browseForFile(CBObject* sender = nullptr);
    // Scans the remembered folder (or library file); returns when the scan has ended. With a
    // sender (the two scan buttons) its tag 0 hides files already linked, any other shows them.
    void scan(CBObject* sender = nullptr);
    void changeView(CBObject* sender = nullptr);
    void toggleHideLinkedFiles(CBObject* sender = nullptr);
    void switchGetTitleFrom(CBObject* sender = nullptr);
    void selectAll(CBObject* sender = nullptr);
    void expand(CBObject* sender = nullptr);
    void collapse(CBObject* sender = nullptr);
    void addCheckedFiles(CBObject* sender = nullptr);
    // Opens the track-order window on the selected album.
    void addSelectedFiles(CBObject* sender = nullptr);
    // "Select Existing Album".
    void openLinkingWindow(CBObject* sender = nullptr);
    void searchTitle(CBObject* sender = nullptr);
    // Opens the link-tracks window on the chosen (or external) album.
    void selectItemToLink(CBObject* sender = nullptr);
    void cancelLinkingWindow(CBObject* sender = nullptr);
    void closeWindow(CBObject* sender = nullptr);
    // By selector from the album sheet: closes the window and its child windows.
    void close();
    void showAddFilesHelp(CBObject* sender = nullptr);
    void showAddBatchHelp(CBObject* sender = nullptr);
    void showLinkSelectedFileHelp(CBObject* sender = nullptr);
    // Opens the web page of TagLib (kAddFilesTagLibURL).
    void visitTagLib(CBObject* sender = nullptr);

    // ---- Adding ----
    void proceedAdding(const CBAddFilesItemList& nodes, CBCollectible* collectible);
    // Saves every few albums on the way; `covers` are made lasting before each of those saves, and
    // the first write-back error of that goes to `coverError`.
    CBAddFilesItemList addItems(const CBAddFilesItemList& nodes, CBCollectible* collectible, CBWholeFile::Batch& covers,
                                QString& coverError);
    // False for a node without title, and when the person answers "No" to "Already in
    // Collection".
    bool checkAlreadyInCollection(const CBAddFilesItem& node);
    // Saves the collection (a failure is shown) and reloads the main window's list.
    void saveAndReloadMainTable();
    // With kAddFilesEditAfterLink set: closes the window and opens the edit sheet on the main
    // window's selection. Answers whether it did.
    bool closeAndEditAfterLinkIfSet();
    // The main window shows and selects these albums.
    void selectInMainWindow(const QList<CBCollectible*>& collectibles);
    // The outline shows the lists again: deselected, groups expanded or collapsed.
    void reloadOutline(bool expandGroups);

    // ---- Without a window: the tag commands and the track panel ----
    CBTagWriter::Report updateFilesFromDatabase(const QList<CBCollectible*>& records);
    void updateDatabaseFromFiles(const QList<CBCollectible*>& records);
    static QString getBitrateFromFilepath(const QString& path);

    // ---- The chooser and child windows ----
    // The chooser's list and its selected album (null when none).
    const QList<CBCollectible*>& filteredCollectibles() const { return m_filteredCollectibles; }
    void updateFilteredCollectibles();
    CBCollectible* chooserSelection() const;
    void hideChooser();
    // Null until the window has loaded.
    CBAddFilesChooserWindow* linkingWindow() const { return m_linkingWindow; }
    CBAddFilesScanningWindow* scanningWindow() const { return m_scanningWindow; }
    CBLinkTracksWindow* linkingTracksWindow() const { return m_linkingTracksWindow; }
    CBTrackOrderWindow* reorderingTracksWindow() const { return m_reorderingTracksWindow; }

    // ---- Outlets ----
    QLineEdit* filePathField() const { return m_filePathField; }
    QLineEdit* iTunesPathField() const { return m_iTunesPathField; }
    QLabel* filesFound() const { return m_filesFound; }
    QTreeView* filesOutlineView() const { return m_filesOutlineView; }
    CBAddFilesOutlineModel* outlineModel() const { return m_outlineModel; }
    QCheckBox* hideLinkedFilesButton() const { return m_hideLinkedFilesButton; }
    QCheckBox* selectAllButton() const { return m_selectAllButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* linkButton() const { return m_linkButton; }
    QPushButton* batchAddCheckedButton() const { return m_batchAddCheckedButton; }
    QPushButton* chooseButton() const { return m_chooseButton; }
    QPushButton* scanNewButton() const { return m_scanNewButton; }
    QPushButton* scanAllButton() const { return m_scanAllButton; }
    QLabel* fieldLabel() const { return m_fieldLabel; }

    bool fromFileName() const { return m_fromFileName; }
    bool isExpanded() const { return m_isExpanded; }
    bool alreadyScannedOnce() const { return m_alreadyScannedOnce; }
    void updateButtonsAvailability();
    void updateLayout();

    // The scan buttons: tag 0 hides the files already linked, any other shows them.
    void scanWithTag(int tag);
    // Whether a scan is running (its worker thread has not ended).
    bool isScanning() const { return m_scanning; }
    // The paths hiding leaves out: every LocalLink's URL and every Track's MusicFile.
    QStringList linkedPaths() const;
    // Tests see each progress report of a scan on its worker thread, before the window does.
    using ScanProgressHook = std::function<void(const CBAudioFileScanner::Progress& progress)>;
    static void setScanProgressHookForTesting(ScanProgressHook hook);
    // Adding runs in turns of the event loop of this many milliseconds (0: one album a turn);
    // a negative value gives the usual length back.
    static void setTurnLengthForTesting(int milliseconds);

protected:
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void runScan(std::optional<int> tag);
    void continueToggleHideLinkedFiles(bool hide);
    void changeViewTo(int mode);
    // Stores the chosen folder or library file under the key of the view mode.
    void updateSearchField(const QString& path);
    void regroup();
    void showFilesFound();
    void expandAll();
    void collapseAll();
    // The flat list (filteredItems when filtered) or the groups.
    CBAddFilesItemList& shownList();
    void selectNodes(const CBAddFilesItemList& nodes, bool collapse);
    void openHelpPage(const QString& format);
    QWidget* alertParent() const;
    // Runs `step` again and again in short turns of the event loop, until it answers false.
    static void runInTurns(const std::function<bool()>& step);

    CBAudioFileScanner m_scanner;
    // The scanner of the scan in progress, on its worker thread; its lists become the scanner's
    // lists when it ends, so the outline never reads a list being filled.
    std::unique_ptr<CBAudioFileScanner> m_runningScanner;
    bool m_scanning = false;
    QPointer<QToolButton> m_folderModeButton;
    QPointer<QToolButton> m_libraryModeButton;
    QPointer<QPushButton> m_expandButton;
    QPointer<QPushButton> m_collapseButton;
    CBObject* m_addFilesdelegate = nullptr;
    CBCollectible* m_externalCollectible = nullptr;
    QList<CBCollectible*> m_justAddedCollectibles;
    QList<CBCollectible*> m_filteredCollectibles;
    bool m_fromFileName = false;
    bool m_isExpanded = true;
    bool m_alreadyScannedOnce = false;

    QPointer<QLineEdit> m_filePathField;
    QPointer<QLineEdit> m_iTunesPathField;
    QPointer<QLabel> m_fieldLabel;
    QPointer<QLabel> m_filesFound;
    QPointer<QTreeView> m_filesOutlineView;
    CBAddFilesOutlineModel* m_outlineModel = nullptr;
    QPointer<QCheckBox> m_hideLinkedFilesButton;
    QPointer<QCheckBox> m_selectAllButton;
    QPointer<QPushButton> m_addButton;
    QPointer<QPushButton> m_linkButton;
    QPointer<QPushButton> m_batchAddCheckedButton;
    QPointer<QPushButton> m_chooseButton;
    QPointer<QPushButton> m_scanNewButton;
    QPointer<QPushButton> m_scanAllButton;
    QPointer<CBAddFilesChooserWindow> m_linkingWindow;
    QPointer<CBAddFilesScanningWindow> m_scanningWindow;
    QPointer<CBLinkTracksWindow> m_linkingTracksWindow;
    QPointer<CBTrackOrderWindow> m_reorderingTracksWindow;
};
