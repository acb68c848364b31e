#pragma once

// The music product's collection document: the store is "Music_data" and the user-field data
// version is 6.

#include "shell/CBDocument.h"

class CBMusicDocument : public CBDocument
{
    CB_OBJECT(CBMusicDocument)

public:
    QString databaseName() const override;  // "Music"
    QString databaseClass() const override; // "CBMusicDocument"
    int getUDFDBVersion() const override;   // 6
    QString mainWindowControllerClassName() const override; // "CBLayoutWindowControllerMusic"

    // Each part registers its own selectors and keys with the class.
    static void registerMusicAddingKeys(CBClass& cls);
    static void registerMusicEditingKeys(CBClass& cls);

    // ---- Adding (CBMusicDocumentAdding.cpp) ----
    // A new album's first disc: "Disc 1", Rank 1.
    void updateNewObject(CBCollectible* collectible) override;
    // The end of an add: with addAsMultiDiscAlbum the add's albums become the first one's discs;
    // the flag is cleared whatever the add was; the first album's discs are renumbered and the
    // main window rebuilt.
    void performOperationsAfterAdd() override;
    // Same online id, artists and title, or the same non-empty barcode.
    bool equivalentInDatabase(const CBAddSearchResult* result) const override;
    // Whether the next add's albums merge into one; kept in the collection's state, which album
    // loading reads.
    bool addAsMultiDiscAlbum() const;
    void setAddAsMultiDiscAlbum(bool merge);

    // ---- Editing, linking and updating (CBMusicDocumentEditing.cpp) ----
    // The discs of the albums that are not linked (while the cloud sync offers links, also not
    // those marked never to be linked), in album and disc order.
    QList<CBObject*> getObjectsToLink(const QList<CBObject*>& collectibles) override;
    // Unlinks the selected albums and their discs, then saves ("Save error" logged).
    void unlinkSelectedRootItems(CBObject* sender = nullptr) override;
    // One search per disc of an album (a disc: its own).
    QList<std::shared_ptr<CBObject>> generateSearches(CBObject* item) override;
    // Albums, discs, headers and tracks.
    bool isEditableItem(CBObject* item) const override;
    // Nothing in the track tree: the tracks stay selected.
    void updateSelectionWhenEdit(const QList<CBObject*>& items) override;
    // In the track tree the sheet edits the album of the last selected track.
    void loadEditItems() override;
    // The album sheet on the album of the one selected track, opened at that track.
    void editSelectedTrack(CBObject* sender = nullptr);
    static bool canEditSelectedTrack();

private:
    // 1 while the main window shows the track tree.
    int currentTreeType() const;

public:

    // ---- Defaults, totals, texts, repairs, submission, tags, toolbar (CBMusicDocument*.cpp) ----

};
