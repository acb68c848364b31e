#pragma once

// A composition; tracks and other levels refer to it through composition links, so its uses, its
// tracks and its owner sets are all reached through those links.

#include "foundation/CBLookupItemMusic.h"

#include <QDateTime>

CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBCompositionCollectible)
CB_STORED_DECLARE(CBCompositionKey)
CB_STORED_DECLARE(CBComposition)

class CBComposition : public CBLookupItemMusic
{
    CB_OBJECT(CBComposition)
public:
    CB_STRING_ATTRIBUTE(Opus)
    CB_STRING_ATTRIBUTE(CompositionDay)
    CB_STRING_ATTRIBUTE(CompositionMonth)
    CB_STRING_ATTRIBUTE(CompositionYear)
    CB_STRING_ATTRIBUTE(Title)
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBCompositionKey, Key)
    CB_TO_ONE(CBComposerPerson, Composer)
    CB_TO_MANY(CBCompositionCollectible, CompositionCollectible)

    // The owners of the links at each level, each once (the stored entity has none of these sets).
    QList<CBAlbum*> Albums() const;
    QList<CBDisc*> Discs() const;
    QList<CBHeader*> Headers() const;
    QList<CBTrack*> Tracks() const;
    QList<CBSubTrack*> SubTracks() const;

    // The links that belong to an item.
    int used() const override;
    // A link on a track gives that track; on a header, disc or album the tracks below it that have
    // no compositions of their own; on a sub-track nothing.
    QList<CBManagedObject*> allTracks() const override;

    // "Name in Key, Opus (Composer)", each part only when set.
    QString displayString() const;
    // Appends the <composition> element.
    void exportXMLToString(QString& exportString) const;
    using CBLookupItem::exportXMLToString;

    // Local midnight of the stored day; invalid when a part is missing or the parts make no date.
    QDateTime CompositionDate() const;
    // Stores day, month and year as plain numbers ("5", "3", "1808"); an invalid date clears them.
    void setCompositionDate(const QDateTime& date);

    // XML rows of a composition: the composer person (found or created from the element) and
    // the key (found or created by the element's text). A null element changes nothing.
    void parseComposer(_xmlNode* element);
    void parseKey(_xmlNode* element);

    // Display texts of the key and the composer while the composition is edited.
    const QString& keyString() const { return m_keyString; }
    void setKeyString(const QString& text) { m_keyString = text; }
    const QString& composerString() const { return m_composerString; }
    void setComposerString(const QString& text) { m_composerString = text; }
    void loadTransients() override;
    void unloadTransients() override;
    QStringList keyPathsNeedsObserving() const override;

    static QStringList editLookupColumns();
    static QStringList editLookupKeys();

private:
    QString m_keyString;
    QString m_composerString;
};
