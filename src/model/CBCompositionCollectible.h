#pragma once

// A composition link: one composition on one item, ordered among the item's links by Rank. It
// stands in an item's Compositions where a role object stands in its person sets, and answers
// the questions put to members of those sets; it has no name of its own.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBComposition)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBCompositionCollectible)

class CBCompositionCollectible : public CBItem
{
    CB_OBJECT(CBCompositionCollectible)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBComposition, Composition)

    // The Rank for a link about to join the owner's Compositions: one above the highest Rank
    // there (a link without one counts as 0), 1 for none. Counting the links instead would tie
    // with an existing one once a link in the middle was removed.
    static int rankForNewLink(const CBManagedObject* owner);

    // How many of the five owner relationships are set (1 for a link in use).
    int ownerCount() const;

    // "<name><id>composition's number</id><displayname>…</displayname><sortname>…</sortname></name>",
    // the names only when not empty, no enclosing element for an empty name.
    QString toXML(const QString& elementName) const override;
    // Appends the composition's own element; nothing without a composition.
    void exportXMLToString(QString& exportString) const;
    // A link has no pick-list element of its own: writes nothing.
    void exportXMLToString(QString& exportString, const QString& nodeName, bool withDisplayElement) const;

    // A copy with the attributes (Rank too), the composition and the owner relationships taken
    // over as they are, so it must go into the source's context; the new owner's copy then moves
    // it into its own Compositions. Nullptr for a null source or context.
    static CBCompositionCollectible* duplicate(CBCompositionCollectible* source, CBManagedObjectContext* context);
    // Same composition object, and the same object in at least one owner relationship.
    bool compareForMerge(const CBCompositionCollectible* other) const;

    // The owner under the current-collectible name ("Album"), and the value of that name with "s".
    CBManagedObject* collectible() const override;
    QList<CBManagedObject*> collectibles() const override;

    // No names of its own: generic code asking a member of an item's sets gets nil.
    QString DisplayName() const { return {}; }
    QString SortName() const { return {}; }
    QString theSortName() const { return {}; }

    // The composition's display name while the owner is edited.
    const QString& compositionString() const { return m_compositionString; }
    void setCompositionString(const QString& text) { m_compositionString = text; }
    void loadTransients() override;
    void unloadTransients() override;
    QStringList keyPathsNeedsObserving() const override;

private:
    QString m_compositionString;
};
