#pragma once

// The music product's collection document: the store is "Music_data" and the user-field data
// version is 6.

#include "shell/CBDocument.h"

#include <memory>
#include <vector>

class CBAlbum;
class CBDisc;
class CBKeyValuePair;
class CBWindowController;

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

    // ---- Defaults, totals, texts, repairs, submission, tags, toolbar (CBMusicDocument*.cpp) ----
    CBMusicDocument();
    ~CBMusicDocument() override;
    static void registerMusicDocumentKeys(CBClass& cls);

    // A new collection's pick lists: formats, genres, SPARS codes, packagings, studios, sounds,
    // extras, countries and conditions (sorted best first), in the main context.
    void initializeDatabase() override;
    void windowDidExpose(const QVariant& notification);
    // Set by whoever adds through the document; false for a new document.
    bool adding() const { return m_adding; }
    void setAdding(bool adding) { m_adding = adding; }
    // The folder group sets of both trees.
    void convertSelectedFolderGroup() override;
    // "8" (the track table's key suffix) while the main window shows the track tree, else null.
    QString getPostFix() const;
    // The templates' labels ("localizedtemplatetexts") and the field metadata ("musicmetadata").
    QString localizedTemplateTextXML() const override;
    QString metadataXML() const override;

    // ---- Totals (CBMusicDocumentTotals.cpp) ----
    // Fifteen rows: counts, averages, lengths and prices of the whole collection, each album
    // counted by its quantity; sums and averages in single precision.
    std::vector<std::unique_ptr<CBKeyValuePair>> databaseTotals() const;
    // The same rows as objects for the totals window; they live until the next call.
    QVariantList databaseTotalsKeyValues() override;

    // ---- Repairs (CBMusicDocumentRepairs.cpp) ----
    // A collection last stored by data-model version 7 or older marks every album for
    // the next cloud sync and blanks every track's ConnectHash; then the base repairs.
    void performPostLoadingProcessing() override;
    // The three retired pick lists move into the user pick lists the old labels name.
    void removeOldUserFields(const QVariantMap& oldFieldLabels) override;
    // The albums holding an old field on any level, found by queries (every album when a query
    // fails).
    QList<CBCollectible*> collectiblesWithOldUserFields() override;
    // Albums and their discs.
    void clearTAVID999() override;
    // Deletes the values of the pick-list entity whose DisplayName is "", detached from every level.
    void removeLookupItemBlanks(const QString& entityName);
    // The same for person values: their role objects (relationship `key`) are detached and handed
    // to `removeSelector` on the person before it goes.
    void removePersonBlanks(const QString& entityName, const QString& key, const QString& removeSelector);
    // Gives every item that a user pick-list or check-list entry lists that entry in its value.
    void fixUDFPickAndCheckLists();

    // ---- Submission (CBMusicDocumentSubmit.cpp) ----
    // The one selected album (or the album of the one selected disc or track).
    void submitToAtlas(CBObject* sender = nullptr);
    // Checks each disc; with one that passes the submission window runs for the album, with none
    // an alert lists each disc's reason.
    void submitAlbums(CBAlbum* album);
    // False with the reason of the last failing check in `error`.
    static bool canSubmitDisc(const CBDisc* disc, QString* error);
    void submitWindowClosed();
    // The running submission window; null when none runs.
    CBWindowController* submitController() const { return m_submitController.get(); }

    // ---- Playing and audio tags (CBMusicDocumentTags.cpp) ----
    void playSelectedMusic(CBObject* sender = nullptr);
    // Asks, then writes the selected items' values into their music files' tags.
    void updateFilesFromDatabase(CBObject* sender = nullptr);
    void continueUpdateFilesFromDatabase(const QList<CBObject*>& items);
    // Asks, then reads the selected items' music files' tags into them.
    void updateDatabaseFromFiles(CBObject* sender = nullptr);
    void continueUpdateDatabaseFromFiles(const QList<CBObject*>& items);
    // Whether the audio-file work that the tag commands need is there.
    static bool canUpdateTags();

    // ---- Toolbar (CBMusicDocumentToolbar.cpp) ----
    // Remove needs a collectible folder (or none) or an album; lend and take back an album; the
    // album and track views switch to the other tree; play needs something playable.
    bool validateToolbarItem(const QString& identifier) override;

private:
    // Asks about the selected items, then updates: into the files' tags, or from them.
    void askAndUpdateTags(bool toFiles);
    void updateTags(bool toFiles, const QList<CBObject*>& items);
    // The main window's list shows the items' new values, the items selected again.
    void reselectAfterTags(const QList<CBObject*>& items);

    bool m_adding = false;
    std::unique_ptr<CBWindowController> m_submitController;
    std::vector<std::unique_ptr<CBKeyValuePair>> m_totalsRows;

public:

};
