#include "olddb/CBOldAlbum.h"

#include "olddb/CBOldLink.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldPartialDate.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBString.h"

#include <QDir>

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldAlbum);

CBOldAlbum::CBOldAlbum() = default;

CBOldAlbum::CBOldAlbum(uint32_t oid) : CBOldMusicItem(oid), mLastEdited(QDateTime::currentDateTimeUtc()) {}

CBOldAlbum::~CBOldAlbum() = default;

void CBOldAlbum::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldMusicItem::initWithCoder(coder);
    const uint32_t version = coder.appVersion();
    mStore = record<CBOldLookupItem>(coder.decodeObject(), "mStore", "a value");
    mOwner = record<CBOldLookupItem>(coder.decodeObject(), "mOwner", "a value");
    mFormat = record<CBOldLookupItem>(coder.decodeObject(), "mFormat", "a value");
    mLocation = record<CBOldLookupItem>(coder.decodeObject(), "mLocation", "a value");
    mPurchaseDate = record<CBOldPartialDate>(coder.decodeObject(), "mPurchaseDate", "a partial date");
    mCondition = record<CBOldLookupItem>(coder.decodeObject(), "mCondition", "a value");
    mQuantity = coder.decodeUInt32();
    mPurchasePrice = coder.decodeFloat();
    mCurrentValue = coder.decodeFloat();
    mSoloists = text(coder.decodeObject(), "mSoloists");
    mTourName = text(coder.decodeObject(), "mTourName");
    mSpars = record<CBOldLookupItem>(coder.decodeObject(), "mSpars", "a value");
    mSound = recordList<CBOldLookupItem>(coder.decodeObject(), "mSound", "a value");
    mCoverFront = text(coder.decodeObject(), "mCoverFront");
    mCoverBack = text(coder.decodeObject(), "mCoverBack");
    mRare = coder.decodeInt32();
    if (version < CBOldVersions::kAppArchiveVersionWithFullCollectionStatus)
        mInCollection = coder.decodeInt32();
    else
        mInCollection = coder.decodeUInt32();
    mText1 = text(coder.decodeObject(), "mText1");
    mText2 = text(coder.decodeObject(), "mText2");
    mLookup1 = record<CBOldLookupItem>(coder.decodeObject(), "mLookup1", "a value");
    mLookup2 = record<CBOldLookupItem>(coder.decodeObject(), "mLookup2", "a value");
    mFromSiblingImport = coder.decodeBool();
    mCountry = record<CBOldLookupItem>(coder.decodeObject(), "mCountry", "a value");
    mPackaging = record<CBOldLookupItem>(coder.decodeObject(), "mPackaging", "a value");
    mExtras = recordList<CBOldLookupItem>(coder.decodeObject(), "mExtras", "a value");
    mUPC = text(coder.decodeObject(), "mUPC");
    mLinks = recordList<CBOldLink>(coder.decodeObject(), "mLinks", "a link");
    if (version >= CBOldVersions::kAppArchiveVersion32) {
        mLastEdited = date(coder.decodeObject(), "mLastEdited");
        if (!mLastEdited.isValid())
            mLastEdited = QDateTime::currentDateTimeUtc();
    }
    if (version >= CBOldVersions::kAppArchiveVersion34)
        mAlbumID = coder.decodeInt32();
    if (version >= CBOldVersions::kAppArchiveVersion35) {
        mConnectHash = text(coder.decodeObject(), "mConnectHash");
        if (mConnectHash.isEmpty())
            mConnectHash = CBString::UUID();
    }
}

namespace {

QString withTilde(const QString& path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace

QString CBOldAlbum::mCoverFrontPath() const
{
    return CBImageStorage::expandTilde(mCoverFront);
}

QString CBOldAlbum::mCoverBackPath() const
{
    return CBImageStorage::expandTilde(mCoverBack);
}

void CBOldAlbum::setMCoverFront(const QString& path)
{
    mCoverFront = withTilde(path);
}

void CBOldAlbum::setMCoverBack(const QString& path)
{
    const QString stored = withTilde(path);
    if (!stored.isEmpty() && stored == mCoverFront)
        return;
    mCoverBack = stored;
}

std::shared_ptr<CBOldAlbum> CBOldApplicationDataNewItemInDatabase(qint64 collectionStatus)
{
    auto album = std::make_shared<CBOldAlbum>(0);
    album->mConnectHash = CBString::UUID();
    album->mInCollection = collectionStatus;
    album->mQuantity = collectionStatus == 1 || collectionStatus == 3 ? 1 : 0;
    return album;
}
