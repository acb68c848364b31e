#pragma once

// An album of a previous-generation collection file: the root of an album tree (its mItems are
// its discs).

#include "olddb/CBOldCollectible.h"

class CBOldDisc;
class CBOldLink;

class CBOldAlbum : public CBOldMusicItem
{
public:
    CBOldAlbum();
    explicit CBOldAlbum(uint32_t oid);
    ~CBOldAlbum() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;
    const CBOldAlbum* album() const override { return this; }
    // Empty: an album is shown by its columns, not by one line.
    QString displayName() const override;

    // The release year's display name; the barcode.
    QString getSubTitle1() const;
    QString getSubTitle2() const;
    // The artists' display names joined by ", ".
    QString getArtist() const;
    QString getAuthor() const;
    // The request for the album's cover on the sync service, naming it by its sync hash.
    QString uploadCoverXML() const;

    // Whether the front cover file exists.
    bool hasCover() const;
    // Whether a path is stored; "Yes" or "No" by the same.
    bool hasCoverFront() const;
    bool hasCoverBack() const;
    QString coverFrontText() const;
    QString coverBackText() const;

    // The disc at `index`; none past the end (or before the start, or for a child that is no disc).
    std::shared_ptr<CBOldDisc> discAtIndex(qsizetype index) const;
    // Every track, disc by disc; each disc's children from the last to the first, a header
    // contributing its own tracks in their order.
    QList<std::shared_ptr<CBOldMusicItem>> tracks() const;
    // Whether the online database knows the album: without discs its album ID above 0 or -1
    // (ignored); with discs some disc's TOC ID above 1 or -1, or a disc ID.
    bool hasValidTavID() const;
    // Another album of the same title ignoring case and equal artist lists.
    bool isEquivalent(const CBOldAlbum& other) const;
    // Whether the album may be submitted to the online database; an album of the old files never
    // may (its discs ask it).
    bool canSubmitToBP() const { return false; }

    // The cover paths with a leading "~" expanded to the home folder (the stored fields keep "~").
    QString mCoverFrontPath() const;
    QString mCoverBackPath() const;
    // Store a path with the home folder written as "~"; the back cover refuses the front's value.
    void setMCoverFront(const QString& path);
    void setMCoverBack(const QString& path) override;

    std::shared_ptr<CBOldLookupItem> mStore;     // value with a web address
    std::shared_ptr<CBOldLookupItem> mOwner;     // person value
    std::shared_ptr<CBOldLookupItem> mFormat;    // sortable value
    std::shared_ptr<CBOldLookupItem> mLocation;  // sortable value
    std::shared_ptr<CBOldPartialDate> mPurchaseDate;
    std::shared_ptr<CBOldLookupItem> mCondition;
    uint32_t mQuantity = 0;
    float mPurchasePrice = 0;
    float mCurrentValue = 0;
    QString mSoloists;
    QString mTourName;
    std::shared_ptr<CBOldLookupItem> mSpars;
    QList<std::shared_ptr<CBOldLookupItem>> mSound;
    QString mCoverFront; // as stored, home folder as "~"
    QString mCoverBack;
    int32_t mRare = 0;    // 1 rare, anything else not
    // 0 not in the collection, 1 in it, 2 wanted, 3 for sale, 4 on order; signed before version 7.
    qint64 mInCollection = 0;
    QString mText1;
    QString mText2;
    std::shared_ptr<CBOldLookupItem> mLookup1;   // person value
    std::shared_ptr<CBOldLookupItem> mLookup2;   // person value
    bool mFromSiblingImport = false;
    std::shared_ptr<CBOldLookupItem> mCountry;
    std::shared_ptr<CBOldLookupItem> mPackaging;
    QList<std::shared_ptr<CBOldLookupItem>> mExtras;
    // mUPC (the barcode) is the collectible's.
    QList<std::shared_ptr<CBOldLink>> mLinks;
    QDateTime mLastEdited;  // from version 9; an empty one is the time of reading
    int32_t mAlbumID = 0;   // from version 10
    QString mConnectHash;   // from version 11; an empty one is a new UUID text

private:
    static const CBOldKeyTable<CBOldAlbum>& keys();
};

// A new album record in memory: the next ID, a new sync hash, quantity 1 for the collection
// statuses 1 and 3, else 0.
std::shared_ptr<CBOldAlbum> CBOldApplicationDataNewItemInDatabase(qint64 collectionStatus);
