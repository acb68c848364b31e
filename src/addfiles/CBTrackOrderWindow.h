#pragma once

// The track-order window: one scanned album with its tracks, moved up and down by the person,
// then added as a new album. A child window of the add and link files window.

#include "audiofiles/CBAddFilesItem.h"

#include <QDialog>
#include <QList>

class CBAddFilesController;
class CBAddFilesOutlineModel;
class QLabel;
class QPushButton;
class QTreeView;

class CBTrackOrderWindow : public QDialog
{
public:
    CBTrackOrderWindow(CBAddFilesController* controller, QWidget* parent);
    ~CBTrackOrderWindow() override;

    // Shows the album of the controller's selected outline row and comes to the front.
    void addSelectedFiles();
    // Up (tag 0) or down (any other tag): the selected rows move by one among their siblings.
    void moveToRowReorderingTable(int senderTag);
    // Every index moved by `offset`.
    static QList<int> shitIndexSet(const QList<int>& indexes, int offset);
    // Adds the album in the order shown, unless the person declines a second copy.
    void addAlbum();
    // Hides the window.
    void cancelReorderingTracksWindow();

    // The one album node shown.
    const CBAddFilesItemList& musicFilesArray() const { return m_musicFilesArray; }
    QTreeView* reorderingTracksTable() const { return m_reorderingTracksTable; }
    CBAddFilesOutlineModel* reorderingModel() const { return m_model; }
    QLabel* reorderingArtistName() const { return m_reorderingArtistName; }
    QLabel* reorderingAlbumTitle() const { return m_reorderingAlbumTitle; }
    QLabel* reorderingAlbumCoverImageView() const { return m_reorderingAlbumCoverImageView; }
    QPushButton* upButton() const { return m_upButton; }
    QPushButton* downButton() const { return m_downButton; }
    QPushButton* addAlbumButton() const { return m_addAlbumButton; }

private:
    void reloadExpanded();

    CBAddFilesController* m_controller;
    CBAddFilesItemList m_musicFilesArray;
    CBAddFilesOutlineModel* m_model;
    QTreeView* m_reorderingTracksTable;
    QLabel* m_reorderingArtistName;
    QLabel* m_reorderingAlbumTitle;
    QLabel* m_reorderingAlbumCoverImageView;
    QPushButton* m_upButton;
    QPushButton* m_downButton;
    QPushButton* m_addAlbumButton;
    QPushButton* m_cancelButton;
};
