#pragma once

// The link-tracks window: the scanned files beside the tracks of an album already stored, put in
// order by the person (dragging or buttons) and linked by position; files beyond the existing
// tracks become new tracks. A child window of the add and link files window, or of the album
// sheet that linked its album's music files.

#include "audiofiles/CBAddFilesItem.h"

#include <QDialog>
#include <QList>

class CBAddFilesController;
class CBAlbum;
class CBLinkTracksFilesModel;
class CBLinkTracksExistingModel;
class CBTrack;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

class CBLinkTracksWindow : public QDialog
{
public:
    CBLinkTracksWindow(CBAddFilesController* controller, QWidget* parent);
    ~CBLinkTracksWindow() override;

    // Shows the external album (or the chooser's selection) beside the scanned files and comes
    // to the front.
    void selectItemToLink();
    // Hides the window and detaches it from a parent window it was given.
    void cancelLinkingWindow();

    // The Up (tag 0) and Down (any other tag) buttons: the dragged rows move by one.
    void moveToRow(int senderTag);
    // Moves the dragged rows to `row` (-1: one up for tag 0, one down otherwise); false, and
    // nothing moved, for a target outside the list.
    bool moveToRow(int row, int tag);
    // Pairs files and tracks by position, makes tracks of the files beyond them, and closes.
    void linkFilesToTracks();

    // The existing album shown; null when none was taken.
    CBAlbum* existingAlbum() const { return m_existingAlbum; }
    const CBAddFilesItemList& musicFilesArray() const { return m_musicFilesArray; }
    const QList<CBTrack*>& existingTracksArray() const { return m_existingTracksArray; }
    const QList<int>& draggedRows() const { return m_draggedRows; }

    QTableView* musicFilesTable() const { return m_musicFilesTable; }
    QTableView* existingTracksTable() const { return m_existingTracksTable; }
    QLabel* artistName() const { return m_artistName; }
    QLabel* albumTitle() const { return m_albumTitle; }
    QLabel* filesCoverImageView() const { return m_filesCoverImageView; }
    QLabel* existingArtistName() const { return m_existingArtistName; }
    QLabel* existingAlbumTitle() const { return m_existingAlbumTitle; }
    QLabel* albumCoverImageView() const { return m_albumCoverImageView; }
    QCheckBox* editAfterLinkButton() const { return m_editAfterLinkButton; }
    QPushButton* linkButton() const { return m_linkButton; }
    QPushButton* upButton() const { return m_upButton; }
    QPushButton* downButton() const { return m_downButton; }

    // A drop on the files table at `row` (the files model calls it).
    bool dropRows(int row);

private:
    void updateDraggedRows();
    void selectFileRows(const QList<int>& rows);

    CBAddFilesController* m_controller;
    CBAlbum* m_existingAlbum = nullptr;
    CBAddFilesItemList m_musicFilesArray;
    QList<CBTrack*> m_existingTracksArray;
    QList<int> m_draggedRows;

    CBLinkTracksFilesModel* m_filesModel;
    CBLinkTracksExistingModel* m_existingModel;
    QTableView* m_musicFilesTable;
    QTableView* m_existingTracksTable;
    QLabel* m_artistName;
    QLabel* m_albumTitle;
    QLabel* m_filesCoverImageView;
    QLabel* m_existingArtistName;
    QLabel* m_existingAlbumTitle;
    QLabel* m_albumCoverImageView;
    QCheckBox* m_editAfterLinkButton;
    QPushButton* m_upButton;
    QPushButton* m_downButton;
    QPushButton* m_linkButton;
    QPushButton* m_cancelButton;
};
