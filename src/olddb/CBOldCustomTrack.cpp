#include "olddb/CBOldCustomTrack.h"

#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "foundation/CBString.h"

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldCustomTrack);
CB_OLD_ARCHIVED_CLASS(CBOldDisc);
CB_OLD_ARCHIVED_CLASS(CBOldHeader);
CB_OLD_ARCHIVED_CLASS(CBOldTrack);
CB_OLD_ARCHIVED_CLASS(CBOldSubTrack);

CBOldCustomTrack::CBOldCustomTrack() = default;
CBOldCustomTrack::CBOldCustomTrack(uint32_t oid) : CBOldMusicItem(oid) {}
CBOldCustomTrack::~CBOldCustomTrack() = default;

void CBOldCustomTrack::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldMusicItem::initWithCoder(coder);
    mText1 = text(coder.decodeObject(), "mText1");
    mLookup1 = record<CBOldLookupItem>(coder.decodeObject(), "mLookup1", "a value");
    mBPM = coder.decodeInt32();
    mLyricsFilePath = text(coder.decodeObject(), "mLyricsFilePath");
    mAudioFilePath = text(coder.decodeObject(), "mAudioFilePath");
    // The stored parent is only checked: the holder points its children back at itself once it
    // has read them, so a child never keeps a record nothing owns.
    record<CBOldMusicItem>(coder.decodeBackReference(), "parent", "a music item");
}

const CBOldAlbum* CBOldCustomTrack::album() const
{
    return parent ? parent->album() : nullptr;
}

const CBOldDisc* CBOldCustomTrack::disc() const
{
    const auto* above = dynamic_cast<const CBOldCustomTrack*>(parent);
    return above ? above->disc() : nullptr;
}

CBOldDisc::CBOldDisc() = default;
CBOldDisc::CBOldDisc(uint32_t oid) : CBOldCustomTrack(oid) {}
CBOldDisc::~CBOldDisc() = default;

void CBOldDisc::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCustomTrack::initWithCoder(coder);
    const uint32_t version = coder.appVersion();
    mMsID = coder.decodeUInt32();
    mLeadOutOffset = coder.decodeUInt32();
    mCddbTocString = text(coder.decodeObject(), "mCddbTocString");
    mCddbMediaID = text(coder.decodeObject(), "mCddbMediaID");
    mCddbMuiID = text(coder.decodeObject(), "mCddbMuiID");
    mCddbTitleUID = text(coder.decodeObject(), "mCddbTitleUID");
    mCddbID = coder.decodeUInt32();
    mCddbRevision = coder.decodeUInt32();
    if (version >= CBOldVersions::kAppArchiveVersion34)
        mTocID = coder.decodeInt32();
    if (version >= CBOldVersions::kAppArchiveVersion35) {
        mConnectHash = text(coder.decodeObject(), "mConnectHash");
        if (mConnectHash.isEmpty())
            mConnectHash = CBString::UUID();
        mDiscID = text(coder.decodeObject(), "mDiscID");
    }
}

QString CBOldDisc::hexCDDBID() const
{
    return QStringLiteral("%1").arg(mCddbID, 8, 16, QLatin1Char('0'));
}

CBOldHeader::CBOldHeader() = default;
CBOldHeader::CBOldHeader(uint32_t oid) : CBOldCustomTrack(oid) {}
CBOldHeader::~CBOldHeader() = default;

void CBOldHeader::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCustomTrack::initWithCoder(coder);
}

CBOldTrack::CBOldTrack() = default;
CBOldTrack::CBOldTrack(uint32_t oid) : CBOldCustomTrack(oid) {}
CBOldTrack::~CBOldTrack() = default;

void CBOldTrack::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCustomTrack::initWithCoder(coder);
    mLength = coder.decodeUInt32();
    mOffset = coder.decodeUInt32();
    mPosition = coder.decodeUInt32();
}

CBOldSubTrack::CBOldSubTrack() = default;
CBOldSubTrack::CBOldSubTrack(uint32_t oid) : CBOldCustomTrack(oid) {}
CBOldSubTrack::~CBOldSubTrack() = default;

void CBOldSubTrack::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCustomTrack::initWithCoder(coder);
    mLength = coder.decodeUInt32();
}
