/*
 * Does the work the header and the sub-track share through CB_LEVEL_FAMILY and registerLevel: it
 * writes the compact XML of their people, copies one level's roles and pick-list values to
 * another, and fills the display names of label and track pick list. Roles belong to one level, so
 * a copy gets new ones, while genres, studios, label and pick-list entry are the source's own
 * objects. The file-local templates serve each role class alike.
 */
#include "model/CBLevelFamily.h"

#include "foundation/CBLookupItemMusic.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBAlbum.h"
#include "model/CBLabel.h"
#include "model/CBMusicCollectible.h"
#include "model/CBRoles.h"

namespace {

template<class Role>
QString compactList(const QList<Role*>& roles, const QString& list, const QString& element)
{
    // No roles gives an empty string rather than an empty element, so the caller can join the
    // lists without testing them.
    if (roles.isEmpty())
        return {};
    QString xml = QStringLiteral("<%1>").arg(list);
    for (const Role* role : CBLevelFamily::byRank(roles))
        xml += role->toXML(element);
    return xml + QStringLiteral("</%1>").arg(list);
}

// New roles like the source's (each role class copies its own), added to the copy.
template<class Role>
void copyRoles(const QList<Role*>& roles, CBMusicCollectible* copy, void (CBMusicCollectible::*add)(Role*),
               CBManagedObjectContext* context)
{
    // A role whose duplicate comes back null is left out of the copy, and the rest still follow.
    for (Role* role : roles)
        if (Role* duplicate = Role::duplicate(role, context))
            (copy->*add)(duplicate);
}

} // namespace

namespace CBLevelFamily {

QString compactPeople(const CBMusicCollectible* level)
{
    return compactList(level->Artists(), QStringLiteral("artists"), QStringLiteral("artist"))
           + compactList(level->Composers(), QStringLiteral("composers"), QStringLiteral("composer"));
}

void copyPeopleAndValues(const CBMusicCollectible* source, CBMusicCollectible* copy, CBManagedObjectContext* context,
                         const std::function<void()>& children)
{
    copyRoles(source->Artists(), copy, &CBMusicCollectible::addArtistsObject, context);
    copyRoles(source->Composers(), copy, &CBMusicCollectible::addComposersObject, context);
    copyRoles(source->Compositions(), copy, &CBMusicCollectible::addCompositionsObject, context);
    copyRoles(source->Credits(), copy, &CBMusicCollectible::addCreditsObject, context);
    copy->addGenres(source->Genres());
    copy->setLabel(source->Label());
    copyRoles(source->Musicians(), copy, &CBMusicCollectible::addMusiciansObject, context);
    copy->addStudios(source->Studios());
    copy->setTrackLookup1(source->TrackLookup1());
    if (children)
        children();
    copyRoles(source->Choruses(), copy, &CBMusicCollectible::addChorusesObject, context);
    copyRoles(source->Conductors(), copy, &CBMusicCollectible::addConductorsObject, context);
    copyRoles(source->Orchestras(), copy, &CBMusicCollectible::addOrchestrasObject, context);
    // Has to come last: the display names are read from the label and pick list set above.
    copy->loadTransients();
}

void showAlbumInWebview(const CBMusicCollectible* level, const QVariantList& arguments)
{
    const QString selector = QStringLiteral("showInWebview:template:");
    // The selector is tested first because the album may not implement it; the result of the call
    // is dropped.
    if (CBAlbum* album = level->getAlbum(); album && album->respondsToSelector(selector))
        album->performSelector(selector, arguments);
}

void loadLabelTransients(CBMusicCollectible* level)
{
    const CBLabel* label = level->Label();
    // Without a label or pick-list entry the text is set to a null string, so that a name loaded
    // earlier does not outlive its relation.
    level->setLabelString(label ? label->DisplayName() : QString());
    const CBLookupItemMusic* lookup = level->TrackLookup1();
    level->setTrackLookup1String(lookup ? lookup->DisplayName() : QString());
}

QStringList labelKeyPathsNeedsObserving()
{
    // These are the two texts loadLabelTransients fills; a display name added there belongs here
    // too if edits to it are to be observed.
    return {QStringLiteral("labelString"), QStringLiteral("trackLookup1String")};
}

} // namespace CBLevelFamily
