/*
 * Reads the levels below an album (disc, header, track and sub-track) and gives key-value access
 * to their fields. Each reader runs its base class's reader first and then decodes its own fields
 * in stream order, some of them only from a certain application version on. Key lookups go the
 * same way in reverse, from the class's own table up to the base class. The parent pointer, which
 * is not owned, links the levels: album() and disc() climb it, and length changes are passed up to
 * the records above.
 */
#include "olddb/CBOldCustomTrack.h"

#include "olddb/CBOldAlbum.h"
#include "olddb/CBOldKeyValue.h"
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
    // The stream is sequential, so the music item's fields must be consumed first and the fields
    // below in exactly this order; a skipped or swapped decode would shift everything after it.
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

namespace {

// Looks for the very same object, not an equal one, and only among the holder's direct children.
bool lists(const CBOldMusicItem& holder, const CBOldMusicItem* child)
{
    for (const auto& listed : holder.mItems) {
        if (listed.get() == child)
            return true;
    }
    return false;
}

} // namespace

void CBOldCustomTrack::setParent(CBOldMusicItem* newParent)
{
    // Both lists must contain this record at the time of the call. To move a track, add it to the
    // new holder's mItems, call setParent, and only then take it out of the old list. The first
    // check is skipped for a record without a parent, the second when null is passed to detach it.
    if (parent && !lists(*parent, this))
        CBRaise(QStringLiteral("NSInternalInconsistencyException"),
                QStringLiteral("The old parent of \"%1\" does not list it").arg(mTitle));
    if (newParent && !lists(*newParent, this))
        CBRaise(QStringLiteral("NSInternalInconsistencyException"),
                QStringLiteral("The new parent of \"%1\" does not list it").arg(mTitle));
    parent = newParent;
}

QString CBOldCustomTrack::header() const
{
    return {};
}

// Drops the text: header() at this level answers an empty string whatever is set here.
void CBOldCustomTrack::setHeader(const QString&) {}

void CBOldCustomTrack::setPosition(uint32_t) {}

CBOldValue CBOldCustomTrack::valueForKey(const QString& key) const
{
    // The lambda hands keys that this class's table lacks to the music item.
    return keys().get(*this, key, [&] { return CBOldMusicItem::valueForKey(key); });
}

void CBOldCustomTrack::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldMusicItem::setValueForKey(value, key); });
}

const CBOldKeyTable<CBOldCustomTrack>& CBOldCustomTrack::keys()
{
    using T = CBOldCustomTrack;
    // Built once, on the first call, and shared by all records of the class. "position" has a
    // getter only, as it is computed by position() and not held in a field of this class.
    static const CBOldKeyTable<T> table = CBOldKeyTable<T>()
                                              .field("mText1", &T::mText1)
                                              .field("mLookup1", &T::mLookup1)
                                              .field("mBPM", &T::mBPM)
                                              .field("mLyricsFilePath", &T::mLyricsFilePath)
                                              .field("mAudioFilePath", &T::mAudioFilePath)
                                              .readOnly<uint32_t>("position", [](const T& t) { return t.position(); });
    return table;
}

const CBOldAlbum* CBOldCustomTrack::album() const
{
    // Climbs one level per call: a sub-track asks its track, the track its disc, the disc the
    // album, which answers itself. A gap anywhere in that chain gives null.
    return parent ? parent->album() : nullptr;
}

const CBOldDisc* CBOldCustomTrack::disc() const
{
    // The cast gives null both for a missing parent and for an album, which is a music item but no
    // custom track, so the climb ends there without a disc.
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
    // Older files do not contain this number. Decoding it anyway would consume data that belongs
    // to the next field, so mTocID keeps the value it had.
    if (version >= CBOldVersions::kAppArchiveVersion34)
        mTocID = coder.decodeInt32();
    if (version >= CBOldVersions::kAppArchiveVersion35) {
        mConnectHash = text(coder.decodeObject(), "mConnectHash");
        // An empty stored hash is replaced by a fresh UUID, so a disc read from version 35 on has
        // a hash. It is random: reading the same file again gives another one. Discs of earlier
        // versions get none here.
        if (mConnectHash.isEmpty())
            mConnectHash = CBString::UUID();
        mDiscID = text(coder.decodeObject(), "mDiscID");
    }
}

QString CBOldDisc::hexCDDBID() const
{
    // Eight hexadecimal digits in lower case, padded with zeros: 48879 gives "0000beef". A 32-bit
    // number needs eight digits at most, so the width is constant.
    return QStringLiteral("%1").arg(mCddbID, 8, 16, QLatin1Char('0'));
}

bool CBOldDisc::canSubmitToBP() const
{
    const CBOldAlbum* owner = album();
    // A disc that is not attached to an album answers false.
    return owner && owner->canSubmitToBP();
}

void CBOldDisc::resetTavID()
{
    // The number and the text form one state and change together: 0 with an empty text here, -1
    // with "-1" in ignoreTavID. mConnectHash is left alone by both.
    mTocID = 0;
    mDiscID.clear();
}

void CBOldDisc::ignoreTavID()
{
    mTocID = -1;
    mDiscID = QStringLiteral("-1");
}

CBOldValue CBOldDisc::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldCustomTrack::valueForKey(key); });
}

void CBOldDisc::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldCustomTrack::setValueForKey(value, key); });
}

const CBOldKeyTable<CBOldDisc>& CBOldDisc::keys()
{
    using D = CBOldDisc;
    // "hexCDDBID" is derived from mCddbID and has no setter; write "mCddbID" to change it.
    static const CBOldKeyTable<D> table = CBOldKeyTable<D>()
                                              .field("mMsID", &D::mMsID)
                                              .field("mLeadOutOffset", &D::mLeadOutOffset)
                                              .field("mCddbTocString", &D::mCddbTocString)
                                              .field("mCddbMediaID", &D::mCddbMediaID)
                                              .field("mCddbMuiID", &D::mCddbMuiID)
                                              .field("mCddbTitleUID", &D::mCddbTitleUID)
                                              .field("mCddbID", &D::mCddbID)
                                              .field("mCddbRevision", &D::mCddbRevision)
                                              .field("mTocID", &D::mTocID)
                                              .field("mConnectHash", &D::mConnectHash)
                                              .field("mDiscID", &D::mDiscID)
                                              .readOnly<QString>("hexCDDBID", [](const D& d) { return d.hexCDDBID(); });
    return table;
}

CBOldHeader::CBOldHeader() = default;
CBOldHeader::CBOldHeader(uint32_t oid) : CBOldCustomTrack(oid) {}
CBOldHeader::~CBOldHeader() = default;

void CBOldHeader::initWithCoder(CBTypedStreamReader& coder)
{
    // A header stores no fields beyond those of a custom track, so nothing more may be decoded
    // here.
    CBOldCustomTrack::initWithCoder(coder);
}

CBOldTrack::CBOldTrack() = default;
CBOldTrack::CBOldTrack(uint32_t oid) : CBOldCustomTrack(oid) {}
CBOldTrack::~CBOldTrack() = default;

void CBOldTrack::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCustomTrack::initWithCoder(coder);
    // Assigned directly rather than through setLength, so reading tells no length observers; the
    // holder sets the parent link only after its children are read.
    mLength = coder.decodeUInt32();
    mOffset = coder.decodeUInt32();
    mPosition = coder.decodeUInt32();
}

void CBOldTrack::setLength(uint32_t seconds)
{
    // Stored before the notification, so an observer that asks for the length gets the new value.
    // Observers are told even when the value is the same as before.
    mLength = seconds;
    lengthChanged();
}

CBOldValue CBOldTrack::valueForKey(const QString& key) const
{
    // "mBPM" asked of a track, for example, is not in the track's table and is answered by the
    // custom track's.
    return keys().get(*this, key, [&] { return CBOldCustomTrack::valueForKey(key); });
}

void CBOldTrack::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldCustomTrack::setValueForKey(value, key); });
}

const CBOldKeyTable<CBOldTrack>& CBOldTrack::keys()
{
    using T = CBOldTrack;
    // "mLength" goes through setLength, so a key-value write tells the length observers as a
    // direct call does. A plain field entry would change the number silently, which is enough for
    // the offset and position.
    static const CBOldKeyTable<T> table =
        CBOldKeyTable<T>()
            .property<uint32_t>("mLength", [](const T& t) { return t.mLength; },
                                [](T& t, uint32_t seconds) { t.setLength(seconds); })
            .field("mOffset", &T::mOffset)
            .field("mPosition", &T::mPosition);
    return table;
}

CBOldSubTrack::CBOldSubTrack() = default;
CBOldSubTrack::CBOldSubTrack(uint32_t oid) : CBOldCustomTrack(oid) {}
CBOldSubTrack::~CBOldSubTrack() = default;

void CBOldSubTrack::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCustomTrack::initWithCoder(coder);
    // A sub-track stores its length only; unlike a track it has no offset or position in the
    // stream.
    mLength = coder.decodeUInt32();
}

void CBOldSubTrack::setLength(uint32_t seconds)
{
    // As for a track, the value must be in place before the records above are told, since their
    // lengths are sums over their children.
    mLength = seconds;
    lengthChanged();
}

CBOldValue CBOldSubTrack::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldCustomTrack::valueForKey(key); });
}

void CBOldSubTrack::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldCustomTrack::setValueForKey(value, key); });
}

const CBOldKeyTable<CBOldSubTrack>& CBOldSubTrack::keys()
{
    using T = CBOldSubTrack;
    // The setter is used here too, so that a write by key reaches the length observers above the
    // sub-track.
    static const CBOldKeyTable<T> table = CBOldKeyTable<T>().property<uint32_t>(
        "mLength", [](const T& t) { return t.mLength; }, [](T& t, uint32_t seconds) { t.setLength(seconds); });
    return table;
}
