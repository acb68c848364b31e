#pragma once

// The window that lists the image files of the collection's image folder (the user's own image
// folder when images are stored there) that no record names, as rows or as thumbnails, and moves
// the ticked ones to the trash. A file is named by a record when the record's stored path, taken
// as the full path the storage rule gives it (a bare name lies in the collection's "Images"
// folder), is the file's path; so a cover relinked by full path into "Images" keeps its file.
// Only what reached the trash leaves the list; nothing is ever deleted outright.

#include "shell/CBWindowController.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class CBOrphanImagesTableModel;
class CBThumbnailBrowserView;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableView;

// One image file of the scanned folder that no record names.
class CBOrphanImageItem : public CBObject
{
    CB_OBJECT(CBOrphanImageItem)

public:
    CBOrphanImageItem() = default;

    bool isChecked() const { return m_isChecked; }
    void setIsChecked(bool checked) { m_isChecked = checked; }
    // The file as shown: its bare name for the internal folder, its full path for the external one.
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    // The scanned folder, where a bare `path` lies.
    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }
    // Size in MB (bytes / 1,000,000).
    double size() const { return m_size; }
    void setSize(double size) { m_size = size; }

    QString fileName() const;
    // The file's full path in the scanned folder.
    QString fullPath() const;

    // As the thumbnail browser asks.
    QString imageUID() const { return fileName(); }
    QString imageTitle() const { return fileName(); }
    // Loaded once, on first request.
    QImage getImage();
    QImage image() const { return m_image; }

private:
    bool m_isChecked = false;
    QString m_path;
    QString m_folder;
    double m_size = 0.0;
    QImage m_image;
    bool m_imageLoaded = false;
};

class CBOrphanImagesController : public CBWindowController
{
    CB_OBJECT(CBOrphanImagesController)

public:
    using Items = QList<std::shared_ptr<CBOrphanImageItem>>;
    // Moves one file to the trash; false when the trash did not take it. Tests put in their own.
    using TrashMover = std::function<bool(const QString& path)>;

    CBOrphanImagesController();
    ~CBOrphanImagesController() override;

    // ---- Actions ----
    void scan();
    // Every item takes the state of the "select all" box.
    void selectAll();
    void removeImages();
    // Shows the list (segment 0) or the thumbnails (segment 1).
    void changeView();
    void showHelp();

    // ---- The list's cells ----
    int numberOfRowsInTableView() const;
    // Column keys "isChecked", "filename", "path", "size".
    QVariant objectValue(const QString& columnKey, int row) const;
    // Ticking (column "isChecked"): the clicked row, and every selected row when the clicked
    // one is among them, take the new state.
    void setObjectValue(const QVariant& value, const QString& columnKey, int row);

    // ---- The thumbnails ----
    int numberOfItemsInImageBrowser() const;
    CBOrphanImageItem* imageBrowserItemAtIndex(int index) const;

    // ---- State ----
    // Null before the first scan.
    const Items* imagesToRemove() const { return m_scanned ? &m_imagesToRemove : nullptr; }
    double progressValue() const { return m_progressValue; }
    void setProgressValue(double value) { m_progressValue = value; }
    QString directoryPath() const { return m_directoryPath; }
    void setDirectoryPath(const QString& path) { m_directoryPath = path; }
    // The folder the scan lists: the user's image folder when images are stored there, else the
    // collection's "Images" folder.
    QString folderToScan() const;
    // The full, clean paths every record of the collection names (bare names inside "Images").
    QSet<QString> getImagesList() const;
    // The summaries' texts and whether the delete button is enabled.
    QString countText() const;
    QString sizeText() const;
    bool canDelete() const;
    void updateLabels();

    // The selected rows, shared by the list and the thumbnails.
    QList<int> selectedRows() const;
    void selectRows(const QList<int>& rows);

    void setTrashMover(TrashMover mover) { m_trashMover = std::move(mover); }
    static QString helpPath();

    // Widgets (for tests and screenshots).
    QTableView* imagesTableView() const { return m_imagesTableView; }
    CBThumbnailBrowserView* imagesBrowserView() const { return m_imagesBrowserView; }
    QTabBar* segmentedControl() const { return m_segmentedControl; }
    QCheckBox* selectAllButton() const { return m_selectAllButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QLabel* countLabel() const { return m_countLabel; }
    QLabel* sizeLabel() const { return m_sizeLabel; }

protected:
    void windowDidLoad() override;

private:
    void reloadViews();
    void reloadBrowser();
    void copySelectionToBrowser();
    void copySelectionToTable();

    Items m_imagesToRemove;
    bool m_scanned = false;
    double m_progressValue = 0.0;
    QString m_directoryPath;
    TrashMover m_trashMover;
    bool m_browserLoaded = false;
    bool m_syncingSelection = false;

    CBOrphanImagesTableModel* m_tableModel = nullptr;
    QTableView* m_imagesTableView = nullptr;
    CBThumbnailBrowserView* m_imagesBrowserView = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QCheckBox* m_selectAllButton = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QStackedWidget* m_tabView = nullptr;
    QTabBar* m_segmentedControl = nullptr;
    QLabel* m_warningField = nullptr;
    QLabel* m_warningField2 = nullptr;
    QPushButton* m_deleteButton = nullptr;
};
