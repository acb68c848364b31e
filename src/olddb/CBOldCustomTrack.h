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
    // `parent` (CBOldMusicItem) is read here as a back-reference.
};

class CBOldDisc : public CBOldCustomTrack
{
public:
    CBOldDisc();
    explicit CBOldDisc(uint32_t oid);
    ~CBOldDisc() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    const CBOldDisc* disc() const override { return this; }
    // "%08x" of mCddbID.
    QString hexCDDBID() const;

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
};

class CBOldTrack : public CBOldCustomTrack
{
public:
    CBOldTrack();
    explicit CBOldTrack(uint32_t oid);
    ~CBOldTrack() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    qint64 length() const override { return mLength; }
    uint32_t position() const override { return mPosition; }

    uint32_t mLength = 0; // seconds
    uint32_t mOffset = 0;
    uint32_t mPosition = 0;
};

class CBOldSubTrack : public CBOldCustomTrack
{
public:
    CBOldSubTrack();
    explicit CBOldSubTrack(uint32_t oid);
    ~CBOldSubTrack() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    qint64 length() const override { return mLength; }

    uint32_t mLength = 0; // seconds
};
