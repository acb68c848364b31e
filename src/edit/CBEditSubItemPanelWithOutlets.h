#pragma once

// The sub-item panel: edits the discs, headers, tracks and sub-tracks of the album being edited,
// one outline row or several at once (multiple edit), through their edit wrappers. A window-modal
// dialog over the album sheet, made once per sheet and reused for every opening; its frame is
// remembered between openings. Each widget's objectName is its outlet name.
//
// The class is large, so each part lives in a file of its own, with its own section below and its
// own register function: the life cycle, the single-value fields, multiple edit, next and
// previous and OK in CBEditSubItemPanelWithOutlets.cpp; the role lists, check lists and pick-list
// buttons in CBEditSubItemPanelWithOutletsLists.cpp; the music and lyrics files and the tag
// commands in CBEditSubItemPanelWithOutletsFiles.cpp. The user-fields tab is a tab object of its
// own (CBMusicUserDefinedTabViewItem), reached by selector.

#include "shell/CBWindowController.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

class CBClass;
class CBDocument;
class CBEditItemWithOutlets;
class CBMusicCollectibleWrapper;
class QTabWidget;
class QWidget;

class CBEditSubItemPanelWithOutlets : public CBWindowController
{
    CB_OBJECT(CBEditSubItemPanelWithOutlets)

public:
    // Each part adds its keys and operations to the class record from its own file.
    static void registerPanelKeys(CBClass& cls);
    static void registerListKeys(CBClass& cls);
    static void registerFileKeys(CBClass& cls);

    CBEditSubItemPanelWithOutlets();
    ~CBEditSubItemPanelWithOutlets() override;

    // The widget of the panel with that outlet name, or null.
    QWidget* outlet(const QString& name) const;

    // ---- Life cycle, fields, multiple edit, moving, OK (CBEditSubItemPanelWithOutlets.cpp) ----

protected:
    void windowDidLoad() override;

public:
    // ---- Role lists, check lists, pick-list buttons (CBEditSubItemPanelWithOutletsLists.cpp) ----
    // Builds the role lists' tab ("tabPersons") and the check lists' tab ("tabGenres").
    void buildPersonPage(QWidget* page);
    void buildListPage(QWidget* page);
    // The panel's life cycle calls these at its steps.
    // Begin: the role lists (single edit), the musicians observation (one registration at any
    // time), genres and studios, the sorting, the editable tables' columns.
    void beginLists();
    // First step of the store.
    void stopObservingMusicians();
    // Multiple-edit store: a role table's clear mark removes that role from every wrapper.
    void storeListClears();
    // Commit: the role rows commit their edits.
    void commitListRows();
    // End: rows applied (multiple edit) and ended, lists emptied, editable columns removed.
    void endLists();

    // ---- Music and lyrics files, tag commands (CBEditSubItemPanelWithOutletsFiles.cpp) ----
    // Builds the files tab ("tabFiles"): musicFileField, bitrateField, fileSizeField,
    // lyricsFileField, lyricsView and their buttons.
    void buildFilesPage(QWidget* page);
    // Load (single edit): the two file fields accept dropped files and tell the panel.
    void prepareFileFields();
};
