/*
 * Holds what albums, discs, headers and tracks of the old files share: reading the common fields,
 * walking the tree, credits by role, comparison and access by key name. Parents own their children
 * through mItems, and each child points back with a plain pointer; the walk up to the album and
 * the length notices follow those pointers, while lengths and track counts are summed downwards.
 * Two places set the pointers: initWithCoder, which also refuses an item with two holders, and
 * setMItems, which also numbers tracks and tells the length observers. Reading repairs musician
 * credits before it links the children.
 */
#include "olddb/CBOldCollectible.h"

#include "olddb/CBOldAlbum.h"
#include "olddb/CBOldCreditItem.h"
#include "olddb/CBOldCustomTrack.h"
#include "olddb/CBOldFieldInfo.h"
#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldLoanInfo.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldPartialDate.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBString.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QStringList>

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldCollectible);
CB_OLD_ARCHIVED_CLASS(CBOldMusicItem);

CBOldCollectible::CBOldCollectible() = default;

CBOldCollectible::CBOldCollectible(uint32_t oid) : CBOldDatabaseObject(oid) {}

CBOldCollectible::~CBOldCollectible() = default;

void CBOldCollectible::initWithCoder(CBTypedStreamReader& coder)
{
    // The base class's values lie ahead of these in the stream, so its reading has to run first.
    CBOldDatabaseObject::initWithCoder(coder);
    loanInfo = record<CBOldLoanInfo>(coder.decodeObject(), "loanInfo", "a loan");
    index = coder.decodeUInt32();
}

CBOldValue CBOldCollectible::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldDatabaseObject::valueForKey(key); });
}

void CBOldCollectible::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldDatabaseObject::setValueForKey(value, key); });
}

const CBOldKeyTable<CBOldCollectible>& CBOldCollectible::keys()
{
    // displayName is virtual, so reading it by key gives the subclass's text, not the empty
    // default below. Both names are computed, hence read-only.
    static const CBOldKeyTable<CBOldCollectible> table =
        CBOldKeyTable<CBOldCollectible>()
            .field("loanInfo", &CBOldCollectible::loanInfo)
            .field("index", &CBOldCollectible::index)
            .field("mUPC", &CBOldCollectible::mUPC)
            .readOnly<QString>("displayName", [](const CBOldCollectible& item) { return item.displayName(); })
            .readOnly<QString>("userName", [](const CBOldCollectible& item) { return item.userName(); });
    return table;
}

QString CBOldCollectible::displayName() const
{
    return {};
}

QString CBOldCollectible::userName() const
{
    return {};
}

QString CBOldCollectible::displayNameForLoan() const
{
    return {};
}

QList<std::shared_ptr<CBOldMusicItem>> CBOldCollectible::children() const
{
    return {};
}

// The picture is the one of the volume the item belongs to. The test against `this` ends the
// recursion at an item that is its own volume; without it the call would repeat forever. With no
// volume the result is a null image.
QImage CBOldCollectible::formatImageSmall() const
{
    const CBOldCollectible* owner = volume();
    return owner && owner != this ? owner->formatImageSmall() : QImage();
}

QImage CBOldCollectible::formatImageLarge() const
{
    const CBOldCollectible* owner = volume();
    return owner && owner != this ? owner->formatImageLarge() : QImage();
}

// Knows no role names; CBOldMusicItem::roleFromString uses this 0 as its answer for a name missing
// from its table.
uint32_t CBOldCollectible::roleFromString(const QString&)
{
    return 0;
}

// Keeps the order of `credits`. The role must be equal as a whole number; it is not tested as a
// set of bits.
QList<std::shared_ptr<CBOldCreditItem>> CBOldCollectible::creditItems(const QList<std::shared_ptr<CBOldCreditItem>>& credits,
                                                                      uint32_t role)
{
    QList<std::shared_ptr<CBOldCreditItem>> matching;
    for (const auto& credit : credits) {
        if (credit->role == role)
            matching.append(credit);
    }
    return matching;
}

// Only a class with a back cover can store one, as CBOldAlbum does in its override; reaching this
// version is a programming error and raises.
void CBOldCollectible::setMCoverBack(const QString&)
{
    CBRaise(QStringLiteral("NSInternalInconsistencyException"), QStringLiteral("You will need to override this method!"));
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
    // The type codes are those of Objective-C, "f" for float and "d" for double. Seventeen
    // significant digits are enough to tell any two doubles apart, and the "g" format drops
    // trailing zeros: 42.0 gives "42" and 12.5 gives "12.5". Other number types are written as
    // whole numbers.
    switch (value.numberType()) {
    case 'f':
    case 'd':
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return QString::number(value.toInteger());
    }
}

} // namespace

// As in the other classes, the order of the calls is the file format: each one takes the next
// value of the stream. Reading mItems reads whole subtrees, so the children have their own fields,
// and their own children linked, before this item goes on.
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
    // Does not go through text() directly, because the value may be a number here.
    mLabelNumber = labelNumberText(coder.decodeObject());
    mMusicians = recordList<CBOldCreditItemMusician>(coder.decodeObject(), "mMusicians", "a musician credit");
    mCredits = recordList<CBOldCreditItem>(coder.decodeObject(), "mCredits", "a credit");
    mItems = recordList<CBOldMusicItem>(coder.decodeObject(), "mItems", "a music item");
    // Older files end the item's values at mItems; reading on would take values that belong to the
    // subclass.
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
    // Needs mMusicians, so it has to follow the reading of that list.
    repairMusicians(coder);
    // The tree is what the holders list; a child's own stored parent is not trusted. Each record
    // has one holder: a child listed twice would make every walk of the tree (lengths, the
    // conversion) grow with the number of paths instead of the number of records.
    for (const auto& child : std::as_const(mItems)) {
        // A parent already set means some holder has claimed the child. With the list (D, D) the
        // first pass sets D's parent and the second finds it and raises; an item listed under two
        // discs is caught when the second disc is read.
        if (child->parent)
            CBRaiseTypedStream(QStringLiteral("The collection file lists the item \"%1\" twice in its album tree.")
                                   .arg(child->mTitle));
        // A plain pointer that owns nothing: the list owns the child, and an owning pointer back
        // would form a cycle that is never freed.
        child->parent = this;
    }
}

// Makes sure that a musician credit refers to a CBOldMusicianLookupItem. A credit whose person was
// of another class holds that value in refusedPerson; it is exchanged for a musician with the same
// names and address. Two credits naming the same refused person end up sharing one new musician.
void CBOldMusicItem::repairMusicians(CBTypedStreamReader& coder)
{
    // One musician value for each refused person, however many credits name it.
    QHash<const CBOldLookupItem*, std::shared_ptr<CBOldMusicianLookupItem>> made;
    for (const auto& credit : std::as_const(mMusicians)) {
        // A fitting person is kept as it is; a null person fails the cast and goes on to the
        // refused one.
        if (dynamic_cast<const CBOldMusicianLookupItem*>(credit->person.get()))
            continue;
        // Moved out, so the credit no longer holds the refused value; the local pointer keeps it
        // alive while its fields are copied.
        std::shared_ptr<CBOldLookupItem> refused = std::move(credit->refusedPerson);
        credit->refusedPerson.reset();
        // A credit read without any person keeps none: the conversion leaves it out rather than
        // inventing a nameless musician.
        if (!refused)
            continue;
        // operator[] inserts a null pointer for a person met for the first time, which the next
        // test takes as the sign to build the musician. The key is the object's address, so two
        // separate values with the same name give two musicians.
        std::shared_ptr<CBOldMusicianLookupItem>& musician = made[refused.get()];
        if (!musician) {
            musician = std::make_shared<CBOldMusicianLookupItem>(0, refused->displayName);
            // The three checks are independent, not alternatives: whatever fields the refused
            // value's class offers are carried over.
            if (const auto* sortable = dynamic_cast<const CBOldSortableLookupItem*>(refused.get())) {
                musician->name = sortable->name;
                musician->the = sortable->the;
            }
            if (const auto* url = dynamic_cast<const CBOldURLLookupItem*>(refused.get()))
                musician->URL = url->URL;
            if (const auto* person = dynamic_cast<const CBOldPersonLookupItem*>(refused.get()))
                musician->firstName = person->firstName;
            // Told to the reader as well, once for each refused person, since it dealt out the old
            // value.
            coder.replaceObject(CBOldValue::record(refused), CBOldValue::record(musician));
            CBDebugLog(QStringLiteral("replaced %1 by %2").arg(refused->displayName, musician->displayName));
        }
        // Set directly: the credit's own instrument stays, not the new value's (empty) default.
        credit->person = musician;
    }
}

// Used for sorting, so an item without a sort title is placed by its plain title, not ahead of all
// others as an empty text would be.
QString CBOldMusicItem::titleSort() const
{
    return mTitleSort.isEmpty() ? mTitle : mTitleSort;
}

// In seconds, as displayName divides it. Nothing is cached: each call walks the children again,
// and an item without children gives 0 here.
qint64 CBOldMusicItem::length() const
{
    qint64 total = 0;
    for (const auto& child : mItems)
        total += child->length();
    return total;
}

// A track counts as 1 and is not searched further; any other child is asked for its own count. A
// disc with three tracks and a header of two gives 3 + 2 = 5, the header itself adding nothing.
int CBOldMusicItem::trackCount() const
{
    int count = 0;
    for (const auto& child : mItems)
        count += dynamic_cast<const CBOldTrack*>(child.get()) ? 1 : child->trackCount();
    return count;
}

// Joined with "; ", whereas displayName uses " ; " and CBOldAlbum::getArtist uses ", "; the three
// texts are not interchangeable.
QString CBOldMusicItem::artistName() const
{
    QStringList names;
    for (const auto& artist : mArtists)
        names.append(artist->displayName);
    return names.join(QStringLiteral("; "));
}

// Climbs parent by parent until CBOldAlbum's override returns itself. Null when the topmost item
// is no album, as for a track not yet put into a tree.
const CBOldAlbum* CBOldMusicItem::album() const
{
    return parent ? parent->album() : nullptr;
}

// Replaces the children and links them to this item. Only tracks take a number: track, header,
// track become positions 1 and 2 with the header skipped, and tracks inside a header are numbered
// when the header gets its own list. initWithCoder fills mItems without this method, so reading
// does not renumber.
void CBOldMusicItem::setMItems(QList<std::shared_ptr<CBOldMusicItem>> children)
{
    mItems = std::move(children);
    uint32_t position = 1;
    for (const auto& child : std::as_const(mItems)) {
        child->parent = this;
        if (auto* track = dynamic_cast<CBOldTrack*>(child.get()))
            track->mPosition = position++;
    }
    // Comes last, so that observers who ask for the length find the new children already in place
    // and linked.
    lengthChanged();
}

void CBOldMusicItem::lengthChanged() const
{
    // Every length above is a sum over this one, so each of them changed too.
    for (const CBOldMusicItem* level = this; level; level = level->parent)
        level->m_lengthObservers.tell();
}

// A title "A" by X and Y lasting 3725 seconds gives "A - X ; Y (62:05)": minutes run past 59
// instead of turning into hours. Without artists the dash is left out as well.
QString CBOldMusicItem::displayName() const
{
    QString artists;
    if (!mArtists.isEmpty()) {
        QStringList names;
        for (const auto& artist : mArtists)
            names.append(artist->displayName);
        artists = QStringLiteral(" - ") + names.join(QStringLiteral(" ; "));
    }
    const qint64 seconds = length();
    // All four texts go into one arg() call, which fills the places in a single pass; with chained
    // calls a "%2" inside a title would be taken for a place to fill.
    return QStringLiteral("%1%2 (%3:%4)")
        .arg(mTitle, artists, CBString::twoDigits(int(seconds / 60)), CBString::twoDigits(int(seconds % 60)));
}

// Only "title" is compared here, by sort title in the user's language; other tags are left to
// CBOldFieldInfo, with the tag serving as the field name too.
int CBOldMusicItem::compareTo(const CBOldMusicItem& other, const QString& fieldTag) const
{
    if (fieldTag == QLatin1String("title")) {
        const QLocale locale;
        // The C locale's collator compares code points and ignores both settings; the program's
        // own comparison does what they ask there.
        if (locale.language() == QLocale::C)
            return CBString::alphaNumericCompare(titleSort(), other.titleSort());
        // Numeric mode compares runs of digits by value, so "Part 2" comes before "Part 10".
        QCollator collator{locale};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        const int order = collator.compare(titleSort(), other.titleSort());
        // QCollator promises only the sign of its result, so it is brought down to -1, 0 or 1.
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    CBOldFieldInfo field;
    field.fieldTag = fieldTag;
    field.fieldName = fieldTag;
    return field.compareItem(*this, other);
}

void CBOldMusicItem::setIsRated(bool rated)
{
    mRating = rated ? 50 : -1;
}

int32_t CBOldMusicItem::visibleRating() const
{
    return isRated() ? mRating : 50;
}

void CBOldMusicItem::setVisibleRating(int32_t rating)
{
    mRating = rating;
}

// Names match exactly, letter case included. The table is built on the first call and kept.
uint32_t CBOldMusicItem::roleFromString(const QString& role)
{
    static const QHash<QString, uint32_t> roles = {
        {QStringLiteral("Musician"), CBOldCreditItem::Musician},
        {QStringLiteral("Producer"), CBOldCreditItem::Producer},
        {QStringLiteral("Engineer"), CBOldCreditItem::Engineer},
        {QStringLiteral("Songwriter"), CBOldCreditItem::Songwriter},
        {QStringLiteral("UserCredit1"), CBOldCreditItem::UserCredit1},
        {QStringLiteral("UserCredit2"), CBOldCreditItem::UserCredit2},
    };
    return roles.value(role, CBOldCollectible::roleFromString(role));
}

// Gathers persons from both lists, mCredits first and then mMusicians, each in its own order. A
// person credited twice for the role appears twice.
QList<std::shared_ptr<CBOldLookupItem>> CBOldMusicItem::creditsForRole(const QString& role) const
{
    const uint32_t number = roleFromString(role);
    QList<std::shared_ptr<CBOldCreditItem>> credits = creditItems(mCredits, number);
    // creditItems cannot take this list: a QList of musician credits does not convert to a QList
    // of credits, though each single pointer does.
    for (const auto& musician : mMusicians) {
        if (musician->role == number)
            credits.append(musician);
    }
    QList<std::shared_ptr<CBOldLookupItem>> persons;
    for (const auto& credit : std::as_const(credits)) {
        // A musician credit may have no person after repairMusicians, so the result can be shorter
        // than the list of credits.
        if (credit->person)
            persons.append(credit->person);
    }
    return persons;
}

// This and the next five getters depend on the exact spelling in roleFromString; a name changed in
// one place must be changed in both.
QList<std::shared_ptr<CBOldLookupItem>> CBOldMusicItem::songwriters() const
{
    return creditsForRole(QStringLiteral("Songwriter"));
}

QList<std::shared_ptr<CBOldLookupItem>> CBOldMusicItem::producers() const
{
    return creditsForRole(QStringLiteral("Producer"));
}

QList<std::shared_ptr<CBOldLookupItem>> CBOldMusicItem::engineers() const
{
    return creditsForRole(QStringLiteral("Engineer"));
}

QList<std::shared_ptr<CBOldLookupItem>> CBOldMusicItem::usercredits1() const
{
    return creditsForRole(QStringLiteral("UserCredit1"));
}

QList<std::shared_ptr<CBOldLookupItem>> CBOldMusicItem::usercredits2() const
{
    return creditsForRole(QStringLiteral("UserCredit2"));
}

QList<std::shared_ptr<CBOldLookupItem>> CBOldMusicItem::musicians() const
{
    return creditsForRole(QStringLiteral("Musician"));
}

CBOldValue CBOldMusicItem::valueForKey(const QString& key) const
{
    // Keys not found here go on to CBOldCollectible, so "index" or "mUPC" can be asked of any
    // music item.
    return keys().get(*this, key, [&] { return CBOldCollectible::valueForKey(key); });
}

void CBOldMusicItem::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldCollectible::setValueForKey(value, key); });
}

// Setting "mItems" by key runs through setMItems; as a plain field it would leave parents, track
// positions and length observers behind. "mTitleSort" is the stored text, while the read-only
// "titleSort" falls back to the title when that text is empty.
const CBOldKeyTable<CBOldMusicItem>& CBOldMusicItem::keys()
{
    using Item = CBOldMusicItem;
    using Children = QList<std::shared_ptr<CBOldMusicItem>>;
    static const CBOldKeyTable<Item> table =
        CBOldKeyTable<Item>()
            .field("mTitle", &Item::mTitle)
            .field("mTitleSort", &Item::mTitleSort)
            .field("mTitleThe", &Item::mTitleThe)
            .field("mArtists", &Item::mArtists)
            .field("mReleaseDate", &Item::mReleaseDate)
            .field("mRecordingDate", &Item::mRecordingDate)
            .field("mGenres", &Item::mGenres)
            .field("mGenreCddbID", &Item::mGenreCddbID)
            .field("mSecondaryGenreCddbID", &Item::mSecondaryGenreCddbID)
            .field("mNotes", &Item::mNotes)
            .field("mStudio", &Item::mStudio)
            .field("mConductor", &Item::mConductor)
            .field("mOrchestra", &Item::mOrchestra)
            .field("mRating", &Item::mRating)
            .field("mLive", &Item::mLive)
            .field("mLabel", &Item::mLabel)
            .field("mLabelNumber", &Item::mLabelNumber)
            .field("mMusicians", &Item::mMusicians)
            .field("mCredits", &Item::mCredits)
            .property<Children>("mItems", [](const Item& item) { return item.mItems; },
                                [](Item& item, Children children) { item.setMItems(std::move(children)); })
            .field("mSubtitle", &Item::mSubtitle)
            .field("mComposers", &Item::mComposers)
            .field("mComposition", &Item::mComposition)
            .field("mChorus", &Item::mChorus)
            .field("mOriginalReleaseDate", &Item::mOriginalReleaseDate)
            .field("mTags", &Item::mTags)
            .readOnly<QString>("titleSort", [](const Item& item) { return item.titleSort(); })
            .readOnly<qint64>("length", [](const Item& item) { return item.length(); });
    return table;
}
