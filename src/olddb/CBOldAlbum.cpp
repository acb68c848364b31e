/*
 * Reads the album at the root of an old collection tree and answers questions about it: covers,
 * discs, tracks, database identity and fields by key name. When a file is read, the base class
 * takes the shared fields and the discs first, then the album takes its own values in stream
 * order, passing over those an older archive version lacks. Cover paths are stored with the home
 * folder as "~" and expanded when asked for, so setters and path getters work as pairs, by key
 * name too.
 */
#include "olddb/CBOldAlbum.h"

#include "olddb/CBOldCustomTrack.h"
#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldLink.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldPartialDate.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBString.h"
#include "foundation/EscapedStrings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldAlbum);

CBOldAlbum::CBOldAlbum() = default;

// Of the two constructors only this one stamps the edit time; the default one leaves mLastEdited
// invalid.
CBOldAlbum::CBOldAlbum(uint32_t oid) : CBOldMusicItem(oid), mLastEdited(QDateTime::currentDateTimeUtc()) {}

CBOldAlbum::~CBOldAlbum() = default;

// The values are read without names: each decode call takes the next one, so adding, dropping or
// swapping a line shifts everything read after it.
void CBOldAlbum::initWithCoder(CBTypedStreamReader& coder)
{
    // Must come first: the title, the artists and the discs precede the album's own values in the
    // stream.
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
    // The field is 64 bits wide so that both forms fit: a signed -1 stays -1, and an unsigned
    // value above 2147483647 does not turn negative.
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
    // The field belongs to CBOldCollectible, but its initWithCoder does not read it; the barcode
    // has its place here, among the album's values.
    mUPC = text(coder.decodeObject(), "mUPC");
    mLinks = recordList<CBOldLink>(coder.decodeObject(), "mLinks", "a link");
    // The version tests guard values that older files do not hold; reading them regardless would
    // take whatever follows the album in the stream.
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

// The "/" after the home folder keeps a sibling from matching: with the home "/home/u",
// "/home/u/a.jpg" becomes "~/a.jpg" while "/home/u2/a.jpg" stays whole. The home folder itself, a
// path already starting with "~" and an empty path come back unchanged.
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
    // Compared in stored form, so "~/a.jpg" and its full path count as the same file. On a match
    // the previous back cover stays. An empty path is let through even when the front is empty
    // too, so the back cover can be cleared.
    if (!stored.isEmpty() && stored == mCoverFront)
        return;
    mCoverBack = stored;
}

QString CBOldAlbum::displayName() const
{
    return {};
}

QString CBOldAlbum::getSubTitle1() const
{
    return mReleaseDate ? mReleaseDate->yearText() : QString();
}

QString CBOldAlbum::getSubTitle2() const
{
    return mUPC;
}

QString CBOldAlbum::getArtist() const
{
    QStringList names;
    for (const auto& artist : mArtists)
        names.append(artist->displayName);
    return names.join(QStringLiteral(", "));
}

QString CBOldAlbum::getAuthor() const
{
    return getArtist();
}

QString CBOldAlbum::uploadCoverXML() const
{
    // The hash can come from a file, so it is escaped: a "&" or "<" in it would break the XML.
    return QStringLiteral("<musicinfo><musiclist><music><hash>%1</hash></music></musiclist></musicinfo>")
        .arg(EscapedStrings::escapedXMLStringAsTyped(mConnectHash));
}

// Unlike hasCoverFront this looks on the disk, and with the expanded path, since QFileInfo does
// not resolve "~".
bool CBOldAlbum::hasCover() const
{
    return !mCoverFront.isEmpty() && QFileInfo::exists(mCoverFrontPath());
}

bool CBOldAlbum::hasCoverFront() const
{
    return !mCoverFront.isEmpty();
}

bool CBOldAlbum::hasCoverBack() const
{
    return !mCoverBack.isEmpty();
}

QString CBOldAlbum::coverFrontText() const
{
    return hasCoverFront() ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString CBOldAlbum::coverBackText() const
{
    return hasCoverBack() ? QStringLiteral("Yes") : QStringLiteral("No");
}

std::shared_ptr<CBOldDisc> CBOldAlbum::discAtIndex(qsizetype index) const
{
    // QList::at requires an index within the list, and qsizetype is signed, so both ends are
    // tested. The cast below gives null for a child of another class.
    if (index < 0 || index >= mItems.size())
        return nullptr;
    return std::dynamic_pointer_cast<CBOldDisc>(mItems.at(index));
}

// Children T1, header (T2, T3), T4 of one disc come out as T4, T2, T3, T1: the walk runs
// backwards, but a header's list is appended whole. Headers themselves are left out, and only one
// level of them is opened.
QList<std::shared_ptr<CBOldMusicItem>> CBOldAlbum::tracks() const
{
    QList<std::shared_ptr<CBOldMusicItem>> all;
    for (const auto& disc : mItems) {
        for (auto child = disc->mItems.crbegin(); child != disc->mItems.crend(); ++child) {
            if (dynamic_cast<const CBOldHeader*>(child->get()))
                all.append((*child)->mItems);
            else
                all.append(*child);
        }
    }
    return all;
}

// Once the album has children mAlbumID no longer counts, and one matching disc is enough. A TOC ID
// of 0 or 1 does not qualify by itself; such a disc needs a disc ID.
bool CBOldAlbum::hasValidTavID() const
{
    if (mItems.isEmpty())
        return mAlbumID > 0 || mAlbumID == -1;
    for (const auto& child : mItems) {
        const auto* disc = dynamic_cast<const CBOldDisc*>(child.get());
        if (disc && (disc->mTocID > 1 || disc->mTocID == -1 || !disc->mDiscID.isEmpty()))
            return true;
    }
    return false;
}

bool CBOldAlbum::isEquivalent(const CBOldAlbum& other) const
{
    // The sizes are compared here so that the loop can index both lists with the same i. Artists
    // are matched place by place: the same names in another order are not equivalent.
    if (mTitle.compare(other.mTitle, Qt::CaseInsensitive) != 0 || mArtists.size() != other.mArtists.size())
        return false;
    for (qsizetype i = 0; i < mArtists.size(); ++i) {
        if (!mArtists.at(i)->isEqual(other.mArtists.at(i).get()))
            return false;
    }
    return true;
}

CBOldValue CBOldAlbum::valueForKey(const QString& key) const
{
    // The lambda is the way to the base class for a key that is not in this table; CBOldMusicItem
    // passes on to CBOldCollectible in the same manner.
    return keys().get(*this, key, [&] { return CBOldMusicItem::valueForKey(key); });
}

void CBOldAlbum::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldMusicItem::setValueForKey(value, key); });
}

// Built once, on first use, and shared by all albums. The two covers are properties instead of
// plain fields so that a read by key gives the expanded path, and a write goes through the setter
// with its "~" form and the back cover's check.
const CBOldKeyTable<CBOldAlbum>& CBOldAlbum::keys()
{
    using A = CBOldAlbum;
    static const CBOldKeyTable<A> table =
        CBOldKeyTable<A>()
            .field("mStore", &A::mStore)
            .field("mOwner", &A::mOwner)
            .field("mFormat", &A::mFormat)
            .field("mLocation", &A::mLocation)
            .field("mPurchaseDate", &A::mPurchaseDate)
            .field("mCondition", &A::mCondition)
            .field("mQuantity", &A::mQuantity)
            .field("mPurchasePrice", &A::mPurchasePrice)
            .field("mCurrentValue", &A::mCurrentValue)
            .field("mSoloists", &A::mSoloists)
            .field("mTourName", &A::mTourName)
            .field("mSpars", &A::mSpars)
            .field("mSound", &A::mSound)
            .property<QString>("mCoverFront", [](const A& album) { return album.mCoverFrontPath(); },
                               [](A& album, QString path) { album.setMCoverFront(path); })
            .property<QString>("mCoverBack", [](const A& album) { return album.mCoverBackPath(); },
                               [](A& album, QString path) { album.setMCoverBack(path); })
            .field("mRare", &A::mRare)
            .field("mInCollection", &A::mInCollection)
            .field("mText1", &A::mText1)
            .field("mText2", &A::mText2)
            .field("mLookup1", &A::mLookup1)
            .field("mLookup2", &A::mLookup2)
            .field("mFromSiblingImport", &A::mFromSiblingImport)
            .field("mCountry", &A::mCountry)
            .field("mPackaging", &A::mPackaging)
            .field("mExtras", &A::mExtras)
            .field("mLinks", &A::mLinks)
            .field("mLastEdited", &A::mLastEdited)
            .field("mAlbumID", &A::mAlbumID)
            .field("mConnectHash", &A::mConnectHash);
    return table;
}

std::shared_ptr<CBOldAlbum> CBOldApplicationDataNewItemInDatabase(qint64 collectionStatus)
{
    auto album = std::make_shared<CBOldAlbum>(0);
    album->mConnectHash = CBString::UUID();
    album->mInCollection = collectionStatus;
    // The condition groups as (1 or 3) ? 1 : 0, so statuses 0, 2 and 4 start with no copy.
    album->mQuantity = collectionStatus == 1 || collectionStatus == 3 ? 1 : 0;
    return album;
}
