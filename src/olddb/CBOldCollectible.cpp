#include "olddb/CBOldCollectible.h"

#include "olddb/CBOldAlbum.h"
#include "olddb/CBOldCreditItem.h"
#include "olddb/CBOldCustomTrack.h"
#include "olddb/CBOldLoanInfo.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldPartialDate.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "foundation/CBDebugger.h"

#include <QHash>
#include <QStringList>

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldCollectible);
CB_OLD_ARCHIVED_CLASS(CBOldMusicItem);

CBOldCollectible::CBOldCollectible() = default;

CBOldCollectible::CBOldCollectible(uint32_t oid) : CBOldDatabaseObject(oid) {}

CBOldCollectible::~CBOldCollectible() = default;

void CBOldCollectible::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldDatabaseObject::initWithCoder(coder);
    loanInfo = record<CBOldLoanInfo>(coder.decodeObject(), "loanInfo", "a loan");
    index = coder.decodeUInt32();
}

CBOldMusicItem::CBOldMusicItem() = default;

CBOldMusicItem::CBOldMusicItem(uint32_t oid) : CBOldCollectible(oid), mRating(5) {}

CBOldMusicItem::~CBOldMusicItem() = default;

namespace {

// Version-4 files store the label number as a number.
QString labelNumberText(const CBOldValue& value)
{
    if (!value.isNumber())
        return text(value, "mLabelNumber");
    switch (value.numberType()) {
    case 'f':
    case 'd':
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return QString::number(value.toInteger());
    }
}

} // namespace

void CBOldMusicItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCollectible::initWithCoder(coder);
    const uint32_t version = coder.appVersion();
    mTitle = text(coder.decodeObject(), "mTitle");
    mTitleSort = text(coder.decodeObject(), "mTitleSort");
    mTitleThe = text(coder.decodeObject(), "mTitleThe");
    mArtists = recordList<CBOldLookupItem>(coder.decodeObject(), "mArtists", "a value");
    mReleaseDate = record<CBOldPartialDate>(coder.decodeObject(), "mReleaseDate", "a partial date");
    mRecordingDate = record<CBOldPartialDate>(coder.decodeObject(), "mRecordingDate", "a partial date");
    mGenres = recordList<CBOldLookupItem>(coder.decodeObject(), "mGenres", "a value");
    mGenreCddbID = coder.decodeInt32();
    mSecondaryGenreCddbID = coder.decodeInt32();
    mNotes = text(coder.decodeObject(), "mNotes");
    mStudio = record<CBOldLookupItem>(coder.decodeObject(), "mStudio", "a value");
    mConductor = record<CBOldLookupItem>(coder.decodeObject(), "mConductor", "a value");
    mOrchestra = record<CBOldLookupItem>(coder.decodeObject(), "mOrchestra", "a value");
    mRating = coder.decodeInt32();
    mLive = coder.decodeInt32();
    mLabel = record<CBOldLookupItem>(coder.decodeObject(), "mLabel", "a value");
    mLabelNumber = labelNumberText(coder.decodeObject());
    mMusicians = recordList<CBOldCreditItemMusician>(coder.decodeObject(), "mMusicians", "a musician credit");
    mCredits = recordList<CBOldCreditItem>(coder.decodeObject(), "mCredits", "a credit");
    mItems = recordList<CBOldMusicItem>(coder.decodeObject(), "mItems", "a music item");
    if (version >= CBOldVersions::kAppArchiveVersion21b3) {
        mSubtitle = text(coder.decodeObject(), "mSubtitle");
        mComposers = recordList<CBOldLookupItem>(coder.decodeObject(), "mComposers", "a value");
        mComposition = record<CBOldLookupItem>(coder.decodeObject(), "mComposition", "a value");
        mChorus = record<CBOldLookupItem>(coder.decodeObject(), "mChorus", "a value");
        mOriginalReleaseDate =
            record<CBOldPartialDate>(coder.decodeObject(), "mOriginalReleaseDate", "a partial date");
        mTags = recordList<CBOldLookupItem>(coder.decodeObject(), "mTags", "a value");
    }
    // Older files rated 0 to 100; halves round away from zero (55 is 6).
    if (version < CBOldVersions::kAppArchiveVersion35 && mRating >= 11)
        mRating = int32_t((qint64(mRating) + 5) / 10);
    repairMusicians(coder);
    // The tree is what the holders list; a child's own stored parent is not trusted. Each record
    // has one holder: a child listed twice would make every walk of the tree (lengths, the
    // conversion) grow with the number of paths instead of the number of records.
    for (const auto& child : std::as_const(mItems)) {
        if (child->parent)
            CBRaiseTypedStream(QStringLiteral("The collection file lists the item \"%1\" twice in its album tree.")
                                   .arg(child->mTitle));
        child->parent = this;
    }
}

void CBOldMusicItem::repairMusicians(CBTypedStreamReader& coder)
{
    // One musician value for each refused person, however many credits name it.
    QHash<const CBOldLookupItem*, std::shared_ptr<CBOldMusicianLookupItem>> made;
    for (const auto& credit : std::as_const(mMusicians)) {
        if (dynamic_cast<const CBOldMusicianLookupItem*>(credit->person.get()))
            continue;
        std::shared_ptr<CBOldLookupItem> refused = std::move(credit->refusedPerson);
        credit->refusedPerson.reset();
        // A credit read without any person keeps none: the conversion leaves it out rather than
        // inventing a nameless musician.
        if (!refused)
            continue;
        std::shared_ptr<CBOldMusicianLookupItem>& musician = made[refused.get()];
        if (!musician) {
            musician = std::make_shared<CBOldMusicianLookupItem>(0, refused->displayName);
            if (const auto* sortable = dynamic_cast<const CBOldSortableLookupItem*>(refused.get())) {
                musician->name = sortable->name;
                musician->the = sortable->the;
            }
            if (const auto* url = dynamic_cast<const CBOldURLLookupItem*>(refused.get()))
                musician->URL = url->URL;
            if (const auto* person = dynamic_cast<const CBOldPersonLookupItem*>(refused.get()))
                musician->firstName = person->firstName;
            coder.replaceObject(CBOldValue::record(refused), CBOldValue::record(musician));
            CBDebugLog(QStringLiteral("replaced %1 by %2").arg(refused->displayName, musician->displayName));
        }
        // Set directly: the credit's own instrument stays, not the new value's (empty) default.
        credit->person = musician;
    }
}

QString CBOldMusicItem::titleSort() const
{
    return mTitleSort.isEmpty() ? mTitle : mTitleSort;
}

qint64 CBOldMusicItem::length() const
{
    qint64 total = 0;
    for (const auto& child : mItems)
        total += child->length();
    return total;
}

int CBOldMusicItem::trackCount() const
{
    int count = 0;
    for (const auto& child : mItems)
        count += dynamic_cast<const CBOldTrack*>(child.get()) ? 1 : child->trackCount();
    return count;
}

QString CBOldMusicItem::artistName() const
{
    QStringList names;
    for (const auto& artist : mArtists)
        names.append(artist->displayName);
    return names.join(QStringLiteral("; "));
}

const CBOldAlbum* CBOldMusicItem::album() const
{
    return parent ? parent->album() : nullptr;
}

void CBOldMusicItem::setMItems(QList<std::shared_ptr<CBOldMusicItem>> children)
{
    mItems = std::move(children);
    uint32_t position = 1;
    for (const auto& child : std::as_const(mItems)) {
        child->parent = this;
        if (auto* track = dynamic_cast<CBOldTrack*>(child.get()))
            track->mPosition = position++;
    }
}
