/*
 * Ties one composition to an owner at album, disc, header, track or sub-track level and lets
 * generic code handle the link like other members of an item's sets. Names and XML come from the
 * composition, while questions about the owner are answered from the five relationships, either
 * directly or through the key that currentCollectible() names. Ranking, copying and merge
 * comparison serve links that join or move between items; a copy keeps the source's owners and
 * Rank until its caller changes them.
 */
#include "model/CBCompositionCollectible.h"

#include "foundation/EscapedStrings.h"
#include "model/CBAlbum.h"
#include "model/CBComposition.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"

#include <algorithm>

CB_REGISTER_CLASS(CBCompositionCollectible, CBItem)
{
    using T = CBCompositionCollectible;
    // "toXML:", "collectible" and "collectibles" resolve through the item base's registration,
    // which calls the overrides.
    cls.addKey(QStringLiteral("compositionString"), &T::compositionString, &T::setCompositionString);
    // Nil, not an empty text: a link has no name.
    for (const char* name : {"DisplayName", "SortName", "theSortName"})
        cls.addKey(QString::fromLatin1(name), [](const CBObject*) { return QVariant(); });
    // The text so far in, the text with the element appended out.
    cls.addOperation(QStringLiteral("exportXMLToString:"), [](CBObject* o, const QVariantList& a) {
        QString text = a.value(0).toString();
        static_cast<const T*>(o)->exportXMLToString(text);
        return QVariant(text);
    });
    // Anything but another link compares false.
    cls.addOperation(QStringLiteral("compareForMerge:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<const T*>(o)->compareForMerge(CBCast<T>(a.value(0))));
    });
}

int CBCompositionCollectible::rankForNewLink(const CBManagedObject* owner)
{
    // Starting from 0 makes the first link rank 1, also for a null owner. Ranks 1, 2 and 4 give 5,
    // where a count of the links would give 4 and collide. Members of another class are skipped.
    int highest = 0;
    if (owner) {
        for (const CBManagedObject* member : owner->objectsForKey(QStringLiteral("Compositions"))) {
            if (auto* link = dynamic_cast<const CBCompositionCollectible*>(member))
                highest = std::max(highest, link->Rank().value_or(0));
        }
    }
    return highest + 1;
}

int CBCompositionCollectible::ownerCount() const
{
    // Each comparison counts as 0 or 1. CBComposition::used() sums these values, so a new owner
    // level has to be added here as well.
    return int(Album() != nullptr) + int(Disc() != nullptr) + int(Header() != nullptr) + int(Track() != nullptr)
           + int(SubTrack() != nullptr);
}

// ---- XML ----

QString CBCompositionCollectible::toXML(const QString& elementName) const
{
    const CBComposition* composition = Composition();
    QString xml;
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    // The id element is always present, and empty when the link has no composition. The enclosing
    // element name goes in unescaped, so callers must pass a valid XML name.
    xml += QStringLiteral("<id>%1</id>").arg(composition ? QString::number(composition->UniqueID()) : QString());
    if (composition) {
        const QString displayName = composition->DisplayName();
        if (!displayName.isEmpty())
            xml += QStringLiteral("<displayname>%1</displayname>").arg(EscapedStrings::escapedXMLString(displayName));
        // The pick-list sort name is used here, whereas the composition's own export writes its
        // display name as the sort name.
        const QString sortName = composition->theSortName();
        if (!sortName.isEmpty())
            xml += QStringLiteral("<sortname>%1</sortname>").arg(EscapedStrings::escapedXMLString(sortName));
    }
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

void CBCompositionCollectible::exportXMLToString(QString& exportString) const
{
    if (const CBComposition* composition = Composition())
        composition->exportXMLToString(exportString);
}

void CBCompositionCollectible::exportXMLToString(QString&, const QString&, bool) const {}

// ---- Copies and merging ----

CBCompositionCollectible* CBCompositionCollectible::duplicate(CBCompositionCollectible* source,
                                                              CBManagedObjectContext* context)
{
    auto* copy = dynamic_cast<CBCompositionCollectible*>(CBItem::duplicate(source, context));
    if (!copy)
        return nullptr;
    // Until the caller moves the copy, it shares composition and owners with the source, so
    // compareForMerge finds the two equal whenever the source has an owner.
    copy->setComposition(source->Composition());
    copy->setAlbum(source->Album());
    copy->setTrack(source->Track());
    copy->setSubTrack(source->SubTrack());
    copy->setHeader(source->Header());
    copy->setDisc(source->Disc());
    // Has to come after setComposition, because the edit text is read from the copy's composition.
    copy->loadTransients();
    return copy;
}

bool CBCompositionCollectible::compareForMerge(const CBCompositionCollectible* other) const
{
    // Compares object identity, not names: two compositions with the same title do not match.
    if (!other || Composition() != other->Composition())
        return false;
    // The test for null is essential. Two links on different tracks both have a null album, and
    // without it that alone would make them equal.
    const auto same = [](const CBManagedObject* mine, const CBManagedObject* theirs) { return mine && mine == theirs; };
    return same(Album(), other->Album()) || same(Track(), other->Track()) || same(SubTrack(), other->SubTrack())
           || same(Header(), other->Header()) || same(Disc(), other->Disc());
}

// ---- Owner by level name ----

CBManagedObject* CBCompositionCollectible::collectible() const
{
    // The name doubles as the relationship's key, so "Track" yields the value of Track. With no
    // name set, there is no owner to report.
    const QString& name = currentCollectible();
    return name.isEmpty() ? nullptr : CBCast<CBManagedObject>(valueForKey(name));
}

QList<CBManagedObject*> CBCompositionCollectible::collectibles() const
{
    QList<CBManagedObject*> owners;
    const QString& name = currentCollectible();
    if (name.isEmpty())
        return owners;
    // "Album" is looked up as "Albums". A value that is not a list becomes an empty list, and
    // entries that are not managed objects are left out.
    for (const QVariant& value : valueForKey(name + u's').toList()) {
        if (auto* owner = CBCast<CBManagedObject>(value))
            owners.append(owner);
    }
    return owners;
}

// ---- Editing ----

void CBCompositionCollectible::loadTransients()
{
    // Only a display copy of the name: editing it leaves the Composition relationship alone, and a
    // reload overwrites it.
    const CBComposition* composition = Composition();
    m_compositionString = composition ? composition->DisplayName() : QString();
    CBItem::loadTransients();
}

void CBCompositionCollectible::unloadTransients()
{
    m_compositionString.clear();
    CBItem::unloadTransients();
}

QStringList CBCompositionCollectible::keyPathsNeedsObserving() const
{
    return {QStringLiteral("compositionString")};
}
