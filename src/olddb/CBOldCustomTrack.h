#pragma once

// The levels below an album in a previous-generation collection file: discs hold headers and
// tracks, headers hold tracks, tracks hold sub-tracks. All share the custom-track fields.

#include "olddb/CBOldCollectible.h"

class CBOldDisc;

class CBOldCustomTrack : public CBOldMusicItem
{
public:
    CBOldCustomTrack();
    explicit CBOldCustomTrack(uint32_t oid);
    ~CBOldCustomTrack() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    // Moves the record under another holder. Both the old holder (when there is one) and the new
    // one must already list it among their children; anything else is a programming error.
    void setParent(CBOldMusicItem* newParent);
    // The header text: empty here (only a header has one); setting it is ignored here.
    virtual QString header() const;
    virtual void setHeader(const QString& text);
    // Ignored: a track's position is its place in its holder's list (setMItems numbers them).
    void setPosition(uint32_t newPosition);

    // A track's stored position; 0 on the other levels.
    virtual uint32_t position() const { return 0; }
    const CBOldAlbum* album() const override;
    // The disc above (itself for a disc), none when detached.
    virtual const CBOldDisc* disc() const;

    QString mText1;
    std::shared_ptr<CBOldLookupItem> mLookup1; // person value
    int32_t mBPM = 0;
    QString mLyricsFilePath;
    QString mAudioFilePath;
    // `parent` (CBOldCollectible) is read here as a back-reference.

private:
    static const CBOldKeyTable<CBOldCustomTrack>& keys();
};

class CBOldDisc : public CBOldCustomTrack
{
public:
    CBOldDisc();
    explicit CBOldDisc(uint32_t oid);
    ~CBOldDisc() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;
    const CBOldDisc* disc() const override { return this; }
    // "%08x" of mCddbID.
    QString hexCDDBID() const;
    // The album's answer; false for a disc outside an album.
    bool canSubmitToBP() const;
    // Forgets the online IDs (TOC ID 0, no disc ID), so the disc is looked up again.
    void resetTavID();
    // Marks the disc as not to be looked up online: TOC ID -1 and disc ID "-1".
    void ignoreTavID();

    uint32_t mMsID = 0;
    uint32_t mLeadOutOffset = 0;
    QString mCddbTocString;
    QString mCddbMediaID;
    QString mCddbMuiID;
    QString mCddbTitleUID;
    uint32_t mCddbID = 0;
    uint32_t mCddbRevision = 0;
    int32_t mTocID = 0;    // from version 10
    QString mConnectHash;  // from version 11; an empty one is a new UUID text
    QString mDiscID;       // from version 11

private:
    static const CBOldKeyTable<CBOldDisc>& keys();
};

// No fields of its own: the header text is mTitle.
class CBOldHeader : public CBOldCustomTrack
{
public:
    CBOldHeader();
    explicit CBOldHeader(uint32_t oid);
    ~CBOldHeader() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    // The header text is the title.
    QString header() const override { return mTitle; }
    void setHeader(const QString& text) override { mTitle = text; }
};

class CBOldTrack : public CBOldCustomTrack
{
public:
    CBOldTrack();
    explicit CBOldTrack(uint32_t oid);
    ~CBOldTrack() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;
    qint64 length() const override { return mLength; }
    uint32_t position() const override { return mPosition; }
    // Tells the length observers here and above.
    void setLength(uint32_t seconds);

    uint32_t mLength = 0; // seconds
    uint32_t mOffset = 0;
    uint32_t mPosition = 0;

private:
    static const CBOldKeyTable<CBOldTrack>& keys();
};

class CBOldSubTrack : public CBOldCustomTrack
{
public:
    CBOldSubTrack();
    explicit CBOldSubTrack(uint32_t oid);
    ~CBOldSubTrack() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;
    qint64 length() const override { return mLength; }
    // Tells the length observers here and above.
    void setLength(uint32_t seconds);

    uint32_t mLength = 0; // seconds

private:
    static const CBOldKeyTable<CBOldSubTrack>& keys();
};
