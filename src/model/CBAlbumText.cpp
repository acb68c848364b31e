// The album's texts: pick-list joins, its list title and its links, and its own answers of the
// inherited texts.

#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBString.h"
#include "model/CBDisc.h"
#include "model/CBLevelFamily.h"
#include "model/CBLinkAlbum.h"
#include "model/CBStorageDevice.h"
#include "platform/CBUserDefaults.h"

namespace {

// QList of a derived pointer does not convert to a QList of the base pointer, so the pointers are
// copied one by one into a new list; the objects themselves are shared.
QList<CBManagedObject*> managedValues(const QList<CBLookupItemMusic*>& values)
{
    return QList<CBManagedObject*>(values.begin(), values.end());
}

// The URLs of the links by Rank, links without one left out, joined by "; ".
QString urlsByRank(const QList<CBLinkAlbum*>& links)
{
    QStringList urls;
    // Only a null URL is left out. URLs "a", null and "b" give "a; b", while an empty URL that is
    // not null keeps its place and gives "a; ; b".
    for (const CBLinkAlbum* link : CBLevelFamily::byRank(links))
        if (const QString url = link->URL(); !url.isNull())
            urls.append(url);
    return urls.join(QStringLiteral("; "));
}

} // namespace

// ---- Pick lists and storage ----

QString CBAlbum::extrasString() const
{
    return getLookupItemListString(managedValues(Extras()));
}

QString CBAlbum::extrasStringSort() const
{
    return getLookupItemListStringSort(managedValues(Extras()));
}

QString CBAlbum::soundString() const
{
    return getLookupItemListString(managedValues(Sounds()));
}

QString CBAlbum::soundStringSort() const
{
    return getLookupItemListStringSort(managedValues(Sounds()));
}

// Each named device is followed by ";", the last one too, and a device is repeated for each disc
// that names it: two discs on "Shelf" give "Shelf;Shelf;". The text is empty, not null, when no
// disc has a named device.
QString CBAlbum::allStorageDevicesString() const
{
    QString names = QStringLiteral("");
    for (const CBDisc* disc : Discs()) {
        const CBStorageDevice* device = disc->StorageDevice();
        if (const QString name = device ? device->DisplayName() : QString(); !name.isEmpty())
            names += name + u';';
    }
    return names;
}

// Routes the inherited texts that albums work out in their own way to the album's methods; a kind
// without a case here goes to ownInheritedText.
QString CBAlbum::inheritedText(CBInheritedText which) const
{
    using W = CBInheritedText;
    switch (which) {
    case W::Chorus: return chorusesString();
    case W::ChorusSort: return chorusesStringSort();
    case W::Composer: return composerString();
    case W::Composition: return compositionsString();
    case W::CompositionSort: return compositionsStringSort();
    case W::Conductor: return conductorsString();
    case W::ConductorSort: return conductorsStringSort();
    case W::Format: return formatString();
    case W::Label: return labelString();
    case W::Orchestra: return orchestrasString();
    case W::OrchestraSort: return orchestrasStringSort();
    default: return ownInheritedText(which);
    }
}

// ---- Titles ----

QString CBAlbum::firstLetter() const
{
    return CBString::getFirstLetter(allArtistsStringSort());
}

QString CBAlbum::artistStringWithoutSemiColon() const
{
    // The artists' text is passed on unchanged, except that an empty one becomes null.
    const QString artists = allArtistsString();
    return artists.isEmpty() ? QString() : artists;
}

// Composers take the place of artists when there are any. With the option at 1 the result reads
// "Artist - Title 1999", otherwise "Title - Artist 1999"; without a year the space before it
// stays. The three texts are filled in by one arg call, so a "%2" inside a title is kept as typed.
QString CBAlbum::outlineTitle() const
{
    QString who = theComposers();
    if (who.isEmpty())
        who = theArtists();
    // The preferences store the option's tag: 1 "Artist - Title", 2 "Title - Artist"; 0 (never
    // chosen) has always meant the title first.
    const bool titleFirst =
        CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesDisplayFormatForAlbums) != 1;
    return titleFirst ? QStringLiteral("%1 - %2 %3").arg(theTitle(), who, theReleaseYear())
                      : QStringLiteral("%1 - %2 %3").arg(who, theTitle(), theReleaseYear());
}

// ---- Links ----

QString CBAlbum::allLinks() const
{
    return urlsByRank(OnlineLinks());
}

QString CBAlbum::filesWithTypeID(int typeID) const
{
    // The filter works on a local list, so the album's own links stay as they are. A negative type
    // keeps every file, and a link without a type counts as type 0.
    QList<CBLinkAlbum*> files = LocalLinks();
    if (typeID >= 0)
        files.removeIf([typeID](const CBLinkAlbum* link) { return link->TypeID().value_or(0) != typeID; });
    return urlsByRank(files);
}

void CBAlbum::registerAlbumTexts(CBClass& cls)
{
    using T = CBAlbum;
    // Spelling out the member pointer type lets one loop register all of these getters, which take
    // no argument. filesWithTypeID needs one, so it is registered as an operation below.
    const std::initializer_list<std::pair<const char*, QString (T::*)() const>> texts = {
        {"extrasString", &T::extrasString},
        {"extrasStringSort", &T::extrasStringSort},
        {"soundString", &T::soundString},
        {"soundStringSort", &T::soundStringSort},
        {"artistStringWithoutSemiColon", &T::artistStringWithoutSemiColon},
        {"allLinks", &T::allLinks},
        {"allOnlineLinks", &T::allOnlineLinks},
        {"allFiles", &T::allFiles},
        {"imageFiles", &T::imageFiles},
        {"movieFiles", &T::movieFiles},
        {"playlistFiles", &T::playlistFiles},
        {"otherFiles", &T::otherFiles},
    };
    for (const auto& [name, getter] : texts)
        cls.addKey(QString::fromLatin1(name), getter);
    CBMusicCollectible::registerRoleCreditTexts(cls);
    cls.addOperation(QStringLiteral("filesWithTypeID:"), &T::filesWithTypeID);
}
