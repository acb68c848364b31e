#pragma once

// Turns the albums of a previous-generation collection file into stored albums of an open
// collection, one album a call, with their discs, headers, tracks and sub-tracks, persons,
// credits, pick-list values, user fields, covers and loans. Pick-list values and persons are
// found or made by display name, so a value repeated across albums becomes one stored value.
//
// Nothing here stops a conversion: an empty name becomes "<No Name>", an unknown credit role a
// credit without role, a misplaced child is left out, each with a debug line.

#include "store/CBRunOfSaves.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class CBAlbum;
class CBCollectible;
class CBDisc;
class CBHeader;
class CBItem;
class CBManagedObject;
class CBManagedObjectContext;
class CBMusicCollectible;
class CBOldAlbum;
class CBOldCustomTrack;
class CBOldDatabase;
class CBOldDatabaseObject;
class CBOldDisc;
class CBOldHeader;
class CBOldLoanInfo;
class CBOldLookupItem;
class CBOldMusicItem;
class CBOldPartialDate;
class CBOldTrack;
class CBPerson;
class CBSubTrack;
class CBTrack;

class CBOldDatabaseConversion
{
public:
    explicit CBOldDatabaseConversion(CBManagedObjectContext* context);
    ~CBOldDatabaseConversion();
    CBOldDatabaseConversion(const CBOldDatabaseConversion&) = delete;
    CBOldDatabaseConversion& operator=(const CBOldDatabaseConversion&) = delete;

    // ---- The file ----

    // Reads a whole file; false when it cannot be read (the reader has told the user why).
    bool readFile(const QByteArray& bytes);
    // The same for the file at `path`: only a regular file of a size the reader accepts; anything
    // else gets the reader's alert with the reason.
    bool readFilePath(const QString& path);
    // Takes a root read elsewhere (tests build one in memory).
    void setOldDb(std::shared_ptr<CBOldDatabase> root);
    CBOldDatabase* oldDb() const { return m_oldDb.get(); }
    // The number of albums of the file; 0 without one.
    int count() const;

    // ---- One album ----

    // A new stored album of `entityName` for the old album at `position`, with its unique ID and
    // sync hash, filled, a "Disc 1" when it has no disc, its transients loaded and its old ID
    // recorded in albumIDMap. Null when there is no such album or the entity cannot be made.
    CBAlbum* importAlbumAt(int position, const QString& entityName);
    // Fills a new album from the old one (every field, discs down to sub-tracks, covers, the
    // attached loan).
    void loadFromOldDb(CBAlbum* album, const CBOldAlbum& oldAlbum);

    // ---- Saving while converting ----

    // A run saves after every kAlbumsPerSave albums (CBRunOfSaves).
    static constexpr int kAlbumsPerSave = CBRunOfSaves::kItemsPerSave;
    // Whether that many albums were converted since the last save.
    bool saveIsDue() const { return m_saves.saveIsDue(); }
    // Saves the context and keeps the store's log short (the run's saves may not wait for the
    // disk, see CBManagedObjectContext::setDefersDiskSync). False with the store's error; what
    // was not saved stays in the context for the next save.
    bool saveConverted(QString* error) { return m_saves.save(error); }

    // ---- After the albums ----

    // Adds every returned loan of the file to the loan history of the album converted from its
    // item; the number added. Loans whose album was not converted are logged only.
    int addReturnedLoans(const QList<CBCollectible*>& albums);

    // "oldid:%d" of an old album's OID → the stored album's UniqueID.
    const QHash<QString, qint64>& albumIDMap() const { return m_albumIDMap; }
    CBDisc* currentDisc() const { return m_currentDisc; }

    // ---- Value conversions (each answers nothing for no value) ----

    // Current collection status for an old one; nullopt (keep the new album's) for 5 and above.
    static std::optional<int> collectionStatusFromOld(qint64 oldStatus);
    // "dfMusician" … "dfUserCredit2"; empty text, with a debug line, for any other number.
    static QString roleFromOldRoleID(qint64 oldRole);
    // "05" → "2005", "99" → "1999", "1985" → "1985"; null for "985", "19-5", empty, long texts.
    static QString yearFromOldText(const QString& text);
    // The day 1-31 and month 1-12 as text; null otherwise.
    static QString dayFromOld(qint64 day);
    static QString monthFromOld(qint64 month);

private:
    CBManagedObject* insert(const QString& entityName) const;

    CBManagedObject* lookupItemFromOldDb(const CBOldLookupItem* value, const QString& entityName);
    CBManagedObject* sortableLookupItemFromOldDb(const CBOldLookupItem* value, const QString& entityName);
    CBPerson* personFromOldDb(const CBOldLookupItem* value, const QString& entityName, bool withFirstName,
                              bool withURL);
    CBItem* roleWithPerson(const QString& roleEntity, const QString& personEntity, CBPerson* person);

    void loadOldMusicItemFromDb(const CBOldMusicItem& old, CBMusicCollectible* item);
    void loadOldCustomTrackFromDb(const CBOldCustomTrack& old, CBMusicCollectible* item, int position);
    void loadTrackUserFields(const CBOldCustomTrack& old, CBMusicCollectible* item);
    void loadOldDiscFromDb(const CBOldDisc& old, CBDisc* disc);
    void loadOldHeaderFromDb(const CBOldHeader& old, CBHeader* header);
    void loadOldTrackFromDb(const CBOldTrack& old, CBTrack* track);
    // The stored object made for an old child below `parent`; null when none is made.
    CBMusicCollectible* loadOldSubItemFromDb(const CBOldDatabaseObject* child, CBMusicCollectible* parent);
    void loadOldLoan(const CBOldLoanInfo& loan, CBAlbum* album, bool asLastLoan);
    // Whether an album of the collection other than `album` already has the sync hash.
    bool hashNamesOtherAlbum(const QString& hash, const CBAlbum* album);

    CBManagedObjectContext* m_context;
    std::shared_ptr<CBOldDatabase> m_oldDb;
    CBDisc* m_currentDisc = nullptr;
    QHash<QString, qint64> m_albumIDMap;
    // Sync hashes given in this run, and those the collection held when it began.
    QSet<QString> m_hashesGiven;
    QSet<QString> m_storedHashes;
    bool m_storedHashesRead = false;
    CBRunOfSaves m_saves;
};
