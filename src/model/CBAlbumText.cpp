// The album's texts: sort forms and credits by Rank, pick-list joins, its list title and its
// links, and the values the levels below inherit from it.

#include "model/CBAlbum.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "foundation/CBString.h"
#include "model/CBDisc.h"
#include "model/CBLabel.h"
#include "model/CBLinkAlbum.h"
#include "model/CBRoles.h"
#include "model/CBStorageDevice.h"
#include "platform/CBUserDefaults.h"

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral("; ");

template<class Ranked>
QList<Ranked*> byRank(QList<Ranked*> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const Ranked* a, const Ranked* b) { return a->Rank().value_or(0) < b->Rank().value_or(0); });
    return items;
}

// The texts of the items in Rank order, null texts left out, joined by "; ".
template<class Ranked, class Text>
QString joinedByRank(const QList<Ranked*>& items, Text text)
{
    QStringList parts;
    for (const Ranked* item : byRank(items))
        if (const QString part = text(item); !part.isNull())
            parts.append(part);
    return parts.join(kSeparator);
}

template<class Role>
QString sortNamesByRank(const QList<Role*>& roles)
{
    return joinedByRank(roles, [](const Role* role) {
        const CBPerson* person = role->person();
        return person ? person->theSortName() : QString();
    });
}

QList<CBManagedObject*> managed(const QList<CBLookupItemMusic*>& values)
{
    return QList<CBManagedObject*>(values.begin(), values.end());
}

QString urlsByRank(const QList<CBLinkAlbum*>& links)
{
    return joinedByRank(links, [](const CBLinkAlbum* link) { return link->URL(); });
}

} // namespace

// ---- Sort forms by Rank ----

QString CBAlbum::allMusiciansStringSort() const
{
    return sortNamesByRank(Musicians());
}

QString CBAlbum::allComposersStringSort() const
{
    return sortNamesByRank(Composers());
}

QString CBAlbum::allConductorsStringSort() const
{
    return sortNamesByRank(Conductors());
}

QString CBAlbum::allOrchestrasStringSort() const
{
    return sortNamesByRank(Orchestras());
}

QString CBAlbum::allChorusesStringSort() const
{
    return sortNamesByRank(Choruses());
}

// ---- Credits ----

namespace {

QList<CBCredit*> creditsOfRole(const QList<CBCredit*>& credits, int roleID)
{
    if (roleID <= 0)
        return credits;
    QList<CBCredit*> chosen;
    for (CBCredit* credit : credits)
        if (credit->RoleID().value_or(0) == roleID)
            chosen.append(credit);
    return chosen;
}

} // namespace

QString CBAlbum::creditStringWithRoleID(int roleID) const
{
    return joinedByRank(creditsOfRole(Credits(), roleID), [](const CBCredit* credit) {
        const CBPerson* person = credit->person();
        return person && !person->DisplayName().isNull() ? person->DisplayNameOrFirstLastName() : QString();
    });
}

QString CBAlbum::creditStringSortWithRoleID(int roleID) const
{
    return sortNamesByRank(creditsOfRole(Credits(), roleID));
}

// ---- Pick lists and storage ----

QString CBAlbum::extrasString() const
{
    return getLookupItemListString(managed(Extras()));
}

QString CBAlbum::extrasStringSort() const
{
    return getLookupItemListStringSort(managed(Extras()));
}

QString CBAlbum::soundString() const
{
    return getLookupItemListString(managed(Sounds()));
}

QString CBAlbum::soundStringSort() const
{
    return getLookupItemListStringSort(managed(Sounds()));
}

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

QString CBAlbum::inheritedFormatSort() const
{
    return Format() ? Format()->theSortName() : QString();
}

QString CBAlbum::inheritedLabelSort() const
{
    return Label() ? Label()->theSortName() : QString();
}

// ---- Titles ----

QString CBAlbum::firstLetter() const
{
    return CBString::getFirstLetter(allArtistsStringSort());
}

QString CBAlbum::artistStringWithoutSemiColon() const
{
    const QString artists = allArtistsString();
    return artists.isEmpty() ? QString() : artists;
}

QString CBAlbum::outlineTitle() const
{
    QString who = theComposers();
    if (who.isEmpty())
        who = theArtists();
    const bool titleFirst =
        CBUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("kPreferencesDisplayFormatForAlbums")) == 0;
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
    QList<CBLinkAlbum*> files = LocalLinks();
    if (typeID >= 0)
        files.removeIf([typeID](const CBLinkAlbum* link) { return link->TypeID().value_or(0) != typeID; });
    return urlsByRank(files);
}

void CBAlbum::registerAlbumTexts(CBClass& cls)
{
    using T = CBAlbum;
    const std::initializer_list<std::pair<const char*, QString (T::*)() const>> texts = {
        {"allCreditsString", &T::allCreditsString},
        {"allCreditsStringSort", &T::allCreditsStringSort},
        {"engineerString", &T::engineerString},
        {"engineerStringSort", &T::engineerStringSort},
        {"producerString", &T::producerString},
        {"producerStringSort", &T::producerStringSort},
        {"songwriterString", &T::songwriterString},
        {"songwriterStringSort", &T::songwriterStringSort},
        {"userCredit1String", &T::userCredit1String},
        {"userCredit1StringSort", &T::userCredit1StringSort},
        {"userCredit2String", &T::userCredit2String},
        {"userCredit2StringSort", &T::userCredit2StringSort},
        {"extrasString", &T::extrasString},
        {"extrasStringSort", &T::extrasStringSort},
        {"soundString", &T::soundString},
        {"soundStringSort", &T::soundStringSort},
        {"allStorageDevicesString", &T::allStorageDevicesString},
        {"artistStringWithoutSemiColon", &T::artistStringWithoutSemiColon},
        {"allLinks", &T::allLinks},
        {"allOnlineLinks", &T::allOnlineLinks},
        {"allFiles", &T::allFiles},
        {"imageFiles", &T::imageFiles},
        {"movieFiles", &T::movieFiles},
        {"playlistFiles", &T::playlistFiles},
        {"otherFiles", &T::otherFiles},
        {"inheritedArtist", &T::inheritedArtist},
        {"inheritedArtistSort", &T::inheritedArtistSort},
        {"inheritedArtistFirstLetter", &T::inheritedArtistFirstLetter},
        {"inheritedChorus", &T::inheritedChorus},
        {"inheritedChorusSort", &T::inheritedChorusSort},
        {"inheritedComposer", &T::inheritedComposer},
        {"inheritedComposerSort", &T::inheritedComposerSort},
        {"inheritedComposition", &T::inheritedComposition},
        {"inheritedCompositionSort", &T::inheritedCompositionSort},
        {"inheritedConductor", &T::inheritedConductor},
        {"inheritedConductorSort", &T::inheritedConductorSort},
        {"inheritedEngineer", &T::inheritedEngineer},
        {"inheritedEngineerSort", &T::inheritedEngineerSort},
        {"inheritedFormat", &T::inheritedFormat},
        {"inheritedFormatSort", &T::inheritedFormatSort},
        {"inheritedGenre", &T::inheritedGenre},
        {"inheritedGenreSort", &T::inheritedGenreSort},
        {"inheritedLabel", &T::inheritedLabel},
        {"inheritedLabelSort", &T::inheritedLabelSort},
        {"inheritedMusician", &T::inheritedMusician},
        {"inheritedMusicianSort", &T::inheritedMusicianSort},
        {"inheritedOrchestra", &T::inheritedOrchestra},
        {"inheritedOrchestraSort", &T::inheritedOrchestraSort},
        {"inheritedProducer", &T::inheritedProducer},
        {"inheritedProducerSort", &T::inheritedProducerSort},
        {"inheritedSongwriter", &T::inheritedSongwriter},
        {"inheritedSongwriterSort", &T::inheritedSongwriterSort},
        {"inheritedStudio", &T::inheritedStudio},
        {"inheritedStudioSort", &T::inheritedStudioSort},
        {"inheritedUserCredit1", &T::inheritedUserCredit1},
        {"inheritedUserCredit1Sort", &T::inheritedUserCredit1Sort},
        {"inheritedUserCredit2", &T::inheritedUserCredit2},
        {"inheritedUserCredit2Sort", &T::inheritedUserCredit2Sort},
    };
    for (const auto& [name, getter] : texts)
        cls.addKey(QString::fromLatin1(name), getter);
    cls.addOperation(QStringLiteral("creditStringWithRoleID:"), &T::creditStringWithRoleID);
    cls.addOperation(QStringLiteral("creditStringSortWithRoleID:"), &T::creditStringSortWithRoleID);
    cls.addOperation(QStringLiteral("filesWithTypeID:"), &T::filesWithTypeID);
}
