#pragma once

// The album tree of a previous-generation collection file: the collectible base and the music
// item every level of the tree derives from (album, and through the custom track the disc,
// header, track and sub-track). Fields are public and named as the file's classes named them;
// which of them a file holds depends on its application version (the reader's appVersion()).

#include "olddb/CBOldDatabaseObject.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class CBOldCreditItem;
class CBOldCreditItemMusician;
class CBOldLoanInfo;
class CBOldLookupItem;
class CBOldPartialDate;
class CBOldAlbum;

class CBOldCollectible : public CBOldDatabaseObject
{
public:
    CBOldCollectible();
    explicit CBOldCollectible(uint32_t oid);
    ~CBOldCollectible() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    std::shared_ptr<CBOldLoanInfo> loanInfo; // the loan attached to the item, or none
    uint32_t index = 0;                      // the user's index number
};

class CBOldMusicItem : public CBOldCollectible
{
public:
    CBOldMusicItem();
    // A record made in memory: empty lists, rating 5 (initWithID:).
    explicit CBOldMusicItem(uint32_t oid);
    ~CBOldMusicItem() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    QString itemTitle() const override { return mTitle; }
    // mTitleSort when not empty, else the title.
    QString titleSort() const;
    // Length in seconds: a track's own, else the sum over mItems.
    virtual qint64 length() const;
    // Tracks below: a track child counts 1, any other child its own count.
    int trackCount() const;
    // The artists' display names joined by "; ".
    QString artistName() const;
    bool isRated() const { return mRating >= 0; }
    // The album the record belongs to (itself for an album), none when detached.
    virtual const CBOldAlbum* album() const;

    // Stores the children, points them back here and numbers the tracks 1, 2, 3 in list order.
    void setMItems(QList<std::shared_ptr<CBOldMusicItem>> children);

    QString mTitle;
    QString mTitleSort;
    QString mTitleThe;
    QList<std::shared_ptr<CBOldLookupItem>> mArtists;     // person values
    std::shared_ptr<CBOldPartialDate> mReleaseDate;
    std::shared_ptr<CBOldPartialDate> mRecordingDate;
    QList<std::shared_ptr<CBOldLookupItem>> mGenres;
    int32_t mGenreCddbID = 0;
    int32_t mSecondaryGenreCddbID = 0;
    QString mNotes;
    std::shared_ptr<CBOldLookupItem> mStudio;             // value with a web address
    std::shared_ptr<CBOldLookupItem> mConductor;          // person value
    std::shared_ptr<CBOldLookupItem> mOrchestra;          // value with a web address
    int32_t mRating = -1;                                 // -1 not rated; 0-10 once read
    int32_t mLive = 0;
    std::shared_ptr<CBOldLookupItem> mLabel;              // value with a web address
    QString mLabelNumber;                                 // a version-4 number becomes its text
    QList<std::shared_ptr<CBOldCreditItemMusician>> mMusicians;
    QList<std::shared_ptr<CBOldCreditItem>> mCredits;
    QList<std::shared_ptr<CBOldMusicItem>> mItems;        // children
    // From application version 8:
    QString mSubtitle;
    QList<std::shared_ptr<CBOldLookupItem>> mComposers;   // person values
    std::shared_ptr<CBOldLookupItem> mComposition;        // value with a web address
    std::shared_ptr<CBOldLookupItem> mChorus;             // value with a web address
    std::shared_ptr<CBOldPartialDate> mOriginalReleaseDate;
    QList<std::shared_ptr<CBOldLookupItem>> mTags;

    // The record that holds this one (not owned; set by the holder's setMItems and after reading).
    CBOldMusicItem* parent = nullptr;

private:
    // Musician credits whose person the credit refused become credits of a musician value of
    // that person's names, shared by every later reference to the person.
    void repairMusicians(CBTypedStreamReader& coder);
};
