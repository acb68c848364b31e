#pragma once

// The album tree of a previous-generation collection file: the collectible base and the music
// item every level of the tree derives from (album, and through the custom track the disc,
// header, track and sub-track). Fields are public and named as the file's classes named them;
// which of them a file holds depends on its application version (the reader's appVersion()).

#include "olddb/CBOldDatabaseObject.h"
#include "olddb/CBOldObservers.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class CBOldCreditItem;
class CBOldCreditItemMusician;
class CBOldLoanInfo;
class CBOldLookupItem;
class CBOldPartialDate;
class CBOldAlbum;
class CBOldMusicItem;
template<typename C>
class CBOldKeyTable;

class CBOldCollectible : public CBOldDatabaseObject
{
public:
    CBOldCollectible();
    explicit CBOldCollectible(uint32_t oid);
    ~CBOldCollectible() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    // Empty here; each level answers its own.
    virtual QString displayName() const;
    virtual QString userName() const;
    virtual QString displayNameForLoan() const;

    const CBOldCollectible* item() const { return this; }
    CBOldCollectible* item() { return this; }
    // The records below; none here.
    virtual QList<std::shared_ptr<CBOldMusicItem>> children() const;
    // The record whose covers and format stand for the item: none here, the album in an album tree.
    virtual const CBOldAlbum* volume() const { return nullptr; }
    // The volume's format images. No record of the old files holds one, and the album, its own
    // volume, answers none rather than asking itself again.
    QImage formatImageSmall() const;
    QImage formatImageLarge() const;

    // The role number of a role name: 0 for every name here (music items know their roles).
    static uint32_t roleFromString(const QString& role);
    // The credits of `credits` whose role is `role`, in list order.
    static QList<std::shared_ptr<CBOldCreditItem>> creditItems(const QList<std::shared_ptr<CBOldCreditItem>>& credits,
                                                               uint32_t role);
    // Only a record with covers can store one: anything else raises a programming error.
    virtual void setMCoverBack(const QString& path);

    std::shared_ptr<CBOldLoanInfo> loanInfo; // the loan attached to the item, or none
    uint32_t index = 0;                      // the user's index number
    // The barcode; the album reads it, the other levels have none.
    QString mUPC;
    // The record that holds this one: none for an album. Not owned; set by the holder's setMItems
    // and after reading.
    CBOldMusicItem* parent = nullptr;

private:
    static const CBOldKeyTable<CBOldCollectible>& keys();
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
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    QString itemTitle() const override { return mTitle; }
    // "title - artist ; artist (mm:ss)"; without artists "title (mm:ss)".
    QString displayName() const override;
    QList<std::shared_ptr<CBOldMusicItem>> children() const override { return mItems; }
    // Every level of an album tree stands under its album.
    const CBOldAlbum* volume() const override { return album(); }
    // For the field tag "title" the sort titles, ignoring case and with numbers compared by value
    // in the current locale; any other field through its field descriptor.
    int compareTo(const CBOldMusicItem& other, const QString& fieldTag) const;
    // mTitleSort when not empty, else the title.
    QString titleSort() const;
    // Length in seconds: a track's own, else the sum over mItems.
    virtual qint64 length() const;
    // Tracks below: a track child counts 1, any other child its own count.
    int trackCount() const;
    // The artists' display names joined by "; ".
    QString artistName() const;
    bool isRated() const { return mRating >= 0; }
    // On sets the rating 50, off -1 (not rated).
    void setIsRated(bool rated);
    // The rating, or 50 while not rated.
    int32_t visibleRating() const;
    void setVisibleRating(int32_t rating);

    // The credit roles by name: "Musician" 0, "Producer" 1, "Engineer" 2, "Songwriter" 3,
    // "UserCredit1" 4, "UserCredit2" 5; any other name 0.
    static uint32_t roleFromString(const QString& role);
    // The persons of the credits and musician credits of that role, in list order.
    QList<std::shared_ptr<CBOldLookupItem>> creditsForRole(const QString& role) const;
    QList<std::shared_ptr<CBOldLookupItem>> songwriters() const;
    QList<std::shared_ptr<CBOldLookupItem>> producers() const;
    QList<std::shared_ptr<CBOldLookupItem>> engineers() const;
    QList<std::shared_ptr<CBOldLookupItem>> usercredits1() const;
    QList<std::shared_ptr<CBOldLookupItem>> usercredits2() const;
    QList<std::shared_ptr<CBOldLookupItem>> musicians() const;

    // Observers of length(): told when mItems changes here or below, and when a track's length
    // below (or its own) is set.
    CBOldObservers& lengthObservers() { return m_lengthObservers; }
    // Tells this record's length observers and those of every record above it.
    void lengthChanged() const;
    // The album the record belongs to (itself for an album), none when detached.
    virtual const CBOldAlbum* album() const;

    // Stores the children, points them back here, numbers the tracks 1, 2, 3 in list order and
    // tells the length observers.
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

private:
    static const CBOldKeyTable<CBOldMusicItem>& keys();
    CBOldObservers m_lengthObservers;
    // Musician credits whose person the credit refused become credits of a musician value of
    // that person's names, shared by every later reference to the person.
    void repairMusicians(CBTypedStreamReader& coder);
};
