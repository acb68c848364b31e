// The album as a cloud item: the form it is uploaded in, and the handlers through which a cloud
// item read back (load context 30) changes its artists, composers, discs and tracks.

#include "model/CBAlbum.h"
#include "model/CBMusicQueryTypes.h"
#include "model/CBDisc.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "model/CBTrack.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBOwner.h"
#include "foundation/CBTag.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "model/CBLabel.h"
#include "model/CBLookupItemBoxset.h"
#include "store/CBManagedObjectContext.h"

#include <algorithm>
#include <functional>
#include <libxml/tree.h>

namespace {

using XMLExport::closeElement;
using XMLExport::element;
using XMLExport::openElement;

// "%@" of a number that may be unset: its digits, or nothing.
QString numberText(const std::optional<int>& number)
{
    return number ? QString::number(*number) : QString();
}

// A pick-list value's element with its names, or the empty element when there is none.
void appendLookup(QString& xml, const CBLookupItem* value, const QString& name)
{
    if (value)
        value->exportXMLToString(xml, name, true);
    else
        xml += element(name, QString());
}

// By display name; equal names keep their order.
template<class Value>
QList<Value*> byDisplayName(QList<Value*> values)
{
    std::stable_sort(values.begin(), values.end(),
                     [](const Value* a, const Value* b) { return a->DisplayName() < b->DisplayName(); });
    return values;
}

// By the roles' shown names (refreshed first: a role keeps them only as transient text).
template<class Role>
QList<Role*> byShownName(QList<Role*> roles)
{
    for (Role* role : roles)
        role->loadTransients();
    const auto shown = [](const Role* role) { return role->valueForKey(role->kind().displayKey).toString(); };
    std::stable_sort(roles.begin(), roles.end(), [&shown](const Role* a, const Role* b) { return shown(a) < shown(b); });
    return roles;
}

template<class Role>
void appendRolesByShownName(QString& xml, const QList<Role*>& roles, QStringView list)
{
    xml += openElement(list);
    for (const Role* role : byShownName(roles))
        role->exportXMLToString(xml);
    xml += closeElement(list);
}

QString price(const std::optional<double>& value)
{
    return value.value_or(0) > 0 ? QString::asprintf("%.2f", *value) : QString();
}

// ---- Reading ----

// The last child element of that name; nullptr when there is none.
xmlNode* lastChild(xmlNode* parent, const char* name)
{
    xmlNode* found = nullptr;
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST name))
            found = child;
    return found;
}

// Its text, entities decoded; null when there is no such child.
QString childText(xmlNode* parent, const char* name)
{
    return CBItem::stringFromXMLNode(lastChild(parent, name));
}

CBDisc* discWithConnectHash(const QList<CBDisc*>& candidates, const QString& hash)
{
    if (hash.trimmed().isEmpty())
        return nullptr;
    for (CBDisc* disc : candidates)
        if (disc->ConnectHash().compare(hash, Qt::CaseInsensitive) == 0)
            return disc;
    return nullptr;
}

// Each element's "hash" against the local objects: the first object that matches is updated
// from the element, an element matching none (an empty hash matches nothing) makes a new one.
// Two elements never update one object. Answers the objects no element matched.
template<class Local>
QList<Local*> mergeByHash(QList<Local*> locals, const QList<xmlNode*>& elements,
                          const std::function<Local*(const QList<Local*>&, const QString&)>& find,
                          const std::function<void(xmlNode*, const QString&)>& create,
                          const std::function<void(Local*, xmlNode*)>& update)
{
    for (xmlNode* cloud : elements) {
        const QString hash = childText(cloud, "hash");
        if (Local* local = find(locals, hash)) {
            locals.removeOne(local);
            update(local, cloud);
        } else {
            create(cloud, hash);
        }
    }
    return locals;
}

// Deletes what the cloud no longer has and saves, in the context the objects live in. An album
// added from the cloud lives in a context of its own, which its owner saves (the sync many albums
// at once, the comparison's download all in one): only the collection's main context is saved here.
template<class Local>
void deleteAndSave(const QList<Local*>& objects, CBManagedObjectContext* context)
{
    for (Local* object : objects)
        context->deleteObject(object);
    if (CBDocumentState::mainContextFor(context) != context)
        return;
    QString error;
    if (!context->save(&error))
        CBSystemLog(QStringLiteral("Save threadedContexterror: %1").arg(error));
}

// Role objects go; their persons stay, for other items may name them.
template<class Role>
void deleteRoles(const QList<Role*>& roles, CBManagedObjectContext* context,
                 const std::function<void(Role*)>& removeFromOwner)
{
    for (Role* role : roles) {
        removeFromOwner(role);
        if (context)
            context->deleteObject(role);
    }
}

} // namespace

// ---- The cloud item ----

void CBAlbum::exportConnectXMLToString(QString& xml)
{
    xml += openElement(u"music");
    xml += element(u"id", QString::number(UniqueID()));
    xml += element(u"bpalbumid", checkedTavID());
    xml += element(u"index", numberText(Index()));
    xml += element(u"hash", ConnectHash());
    if (const QString cover = frontCoverImageLocation(); !cover.isEmpty())
        xml += XMLExport::fileURLElement(u"coverfront", cover);
    xml += element(u"title", Title());
    xml += element(u"sorttitle", TitleSort());
    xml += element(u"subtitle", SubTitle());
    xml += Notes().isEmpty() ? element(u"notes", QString()) : XMLExport::cdataElement(u"notes", Notes());
    xml += element(u"myrating", numberText(MyRating()));
    const int status = CollectionStatus().value_or(0);
    xml += QStringLiteral("<collectionstatus listid=\"%1\">%2</collectionstatus>")
               .arg(QString::number(status + 1), EscapedStrings::escapedXMLString(collectionStatusName(status)));
    appendLookup(xml, Format(), QStringLiteral("format"));
    xml += openElement(u"genres");
    for (const CBLookupItemMusic* genre : byDisplayName(Genres()))
        genre->exportXMLToString(xml, QStringLiteral("genre"), true);
    xml += closeElement(u"genres");
    if (const QList<CBDisc*> discs = discsByRank(); !discs.isEmpty()) {
        xml += openElement(u"discs");
        for (CBDisc* disc : discs)
            disc->exportConnectXMLToString(xml);
        xml += closeElement(u"discs");
    }
    appendRolesByShownName(xml, Artists(), u"artists");
    appendRolesByShownName(xml, Composers(), u"composers");
    appendLookup(xml, Store(), QStringLiteral("store"));
    xml += element(u"purchaseprice", price(PurchasePrice()));
    xml += element(u"currentvalue", price(CurrentValue()));
    exportDateToXMLString(xml, PurchaseYear(), PurchaseMonth(), PurchaseDay(), QStringLiteral("purchasedate"));
    appendLookup(xml, Condition(), QStringLiteral("condition"));
    if (const CBOwner* owner = Owner())
        owner->exportXMLToString(xml, QStringLiteral("owner"));
    else
        xml += element(u"owner", QString());
    xml += element(u"upc", UPC());
    appendLookup(xml, Location(), QStringLiteral("location"));
    xml += element(u"bpmusicid", TAVID());
    xml += openElement(u"tags");
    for (const CBTag* tag : byDisplayName(Tags()))
        tag->exportXMLToString(xml, QStringLiteral("tag"), true);
    xml += closeElement(u"tags");
    exportDateToXMLString(xml, ReleaseYear(), ReleaseMonth(), ReleaseDay(), QStringLiteral("releasedate"));
    xml += element(u"labelnumber", CatNr());
    appendLookup(xml, Label(), QStringLiteral("label"));
    appendLookup(xml, Country(), QStringLiteral("country"));
    xml += element(u"quantity", numberText(Quantity()));
    xml += closeElement(u"music");
}

// ---- Taking cloud changes ----

void CBAlbum::connectArtists(_xmlNode* element)
{
    CBManagedObjectContext* context = managedObjectContext();
    if (!element || !context || (!shouldOverrideExistingValues() && !Artists().isEmpty()))
        return;
    for (xmlNode* child : nodesForXPath(element, QStringLiteral("artist"))) {
        const QList<CBArtist*> roles = Artists();
        // A person the album already names (letter case aside) is updated, never named twice.
        // It is matched before anything is found or created, so no stray person is made, and
        // no person is ever deleted here: others may name it.
        const QString name = childText(child, "displayname").toLower();
        QList<CBPerson*> named;
        if (!name.trimmed().isEmpty())
            for (const CBArtist* role : roles)
                if (CBPerson* who = role->person(); who && !named.contains(who) && who->DisplayName().toLower() == name)
                    named.append(who);
        for (CBPerson* who : named) {
            who->loadFromXMLRootItemNode(child, CBMusicQueryType::kPerson, true);
            who->updateSortName();
        }
        if (!named.isEmpty())
            continue;

        auto* person = dynamic_cast<CBArtistPerson*>(
            objectWithEntityNameFromXMLElement(QStringLiteral("ArtistPerson"), child, CBMusicQueryType::kPerson, context));
        if (!person || std::any_of(roles.begin(), roles.end(), [person](const CBArtist* r) { return r->person() == person; }))
            continue;
        auto* role = dynamic_cast<CBArtist*>(newObjectWithEntityName(QStringLiteral("Artist"), context));
        if (!role)
            continue;
        role->setRank(int(roles.size()) + 1);
        role->setArtistPerson(person);
        role->loadTransients();
        addArtistsObject(role);
    }
}

void CBAlbum::connectComposers(_xmlNode* element)
{
    deleteRoles<CBComposer>(Composers(), managedObjectContext(), [this](CBComposer* role) { removeComposersObject(role); });
    if (!element)
        return;
    const QString handler = QStringLiteral("parseComposers:");
    if (!objectClass()->operation(handler)) {
        CBDebugLog(QStringLiteral("CBAlbum has no handler %1; cloud composers not read").arg(handler));
        return;
    }
    for (xmlNode* child : nodesForXPath(element, QStringLiteral("composer")))
        performSelector(handler, {variantFromXMLNode(child)});
}

void CBAlbum::parseAndUpdateWithConnectDiscsAndTracks(_xmlNode* element)
{
    CBManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    const QList<xmlNode*> elements = element ? nodesForXPath(element, QStringLiteral("disc")) : QList<xmlNode*>();
    const auto create = [this, context](xmlNode* cloud, const QString& hash) {
        auto* disc = dynamic_cast<CBDisc*>(
            insertObjectWithEntityNameFromXMLElement(QStringLiteral("Disc"), cloud, CBMusicQueryType::kDiscOfAlbumDetails, context, true));
        if (!disc) {
            CBSystemLog(QStringLiteral("No disc added: %1").arg(hash));
            return;
        }
        // Without a hash of its own the disc keeps the identity it was made with.
        if (!hash.isEmpty())
            disc->setConnectHash(hash);
        addDiscsObject(disc);
        updateTracksForDisc(disc, cloud);
    };
    const auto update = [this](CBDisc* disc, xmlNode* cloud) {
        disc->loadFromXMLRootItemNode(cloud, CBMusicQueryType::kDiscUpdate, true);
        if (const QString index = childText(cloud, "index"); !index.isEmpty())
            disc->setRank(integerValue(index));
        // As the disc's own id handler does: an item without an id leaves it, and a disc never
        // to be linked stays so ("-999" goes out as "0").
        const QString id = childText(cloud, "bpdiscid");
        if (!id.isNull() && !(id == QLatin1String("0") && disc->TAVDiscID() == QLatin1String("-999")))
            disc->setTAVDiscID(id);
        updateTracksForDisc(disc, cloud);
    };
    const QList<CBDisc*> gone = mergeByHash<CBDisc>(Discs(), elements, &discWithConnectHash, create, update);
    deleteAndSave(gone, context);
}

void CBAlbum::updateTracksForDisc(CBDisc* disc, _xmlNode* discElement)
{
    CBManagedObjectContext* context = disc ? disc->managedObjectContext() : nullptr;
    if (!context)
        return;
    const QList<xmlNode*> elements =
        discElement ? nodesForXPath(discElement, QStringLiteral("tracks/track")) : QList<xmlNode*>();
    const auto create = [disc, context](xmlNode* cloud, const QString& hash) {
        auto* track = dynamic_cast<CBTrack*>(
            insertObjectWithEntityNameFromXMLElement(QStringLiteral("Track"), cloud, CBMusicQueryType::kTrack, context, true));
        if (!track) {
            CBSystemLog(QStringLiteral("No track added: %1").arg(hash));
            return;
        }
        track->setRank(track->Position().value_or(0));
        if (!hash.isEmpty())
            track->setConnectHash(hash);
        disc->addTracksObject(track);
    };
    const auto update = [context](CBTrack* track, xmlNode* cloud) {
        deleteRoles<CBArtist>(track->Artists(), context, [track](CBArtist* role) { track->removeArtistsObject(role); });
        track->loadFromXMLRootItemNode(cloud, CBMusicQueryType::kCloudTrack, true);
        track->setRank(track->Position().value_or(0));
    };
    const QList<CBTrack*> gone =
        mergeByHash<CBTrack>(disc->allDiscTracks(), elements, &CBTrack::trackWithConnectHash, create, update);
    deleteAndSave(gone, context);
}

void CBAlbum::addEmptyDisc(_xmlNode* element)
{
    CBManagedObjectContext* context = managedObjectContext();
    if (!context || !Discs().isEmpty())
        return;
    auto* disc = dynamic_cast<CBDisc*>(
        insertObjectWithEntityNameFromXMLElement(QStringLiteral("Disc"), element, CBMusicQueryType::kDiscUpdate, context, true));
    if (!disc)
        return;
    disc->setRank(1);
    disc->setTitle(Title().isEmpty() ? QStringLiteral("Disc 1") : QStringLiteral("%1 - Disc 1").arg(Title()));
    addDiscsObject(disc);
}

void CBAlbum::registerCloud(CBClass& cls)
{
    auto handler = [&cls](const char* selector, void (CBAlbum::*method)(_xmlNode*)) {
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<CBAlbum*>(o)->*method)(xmlNodeFromVariant(a.value(0)));
            return QVariant();
        });
    };
    handler("connectArtists:", &CBAlbum::connectArtists);
    handler("connectComposers:", &CBAlbum::connectComposers);
    handler("parseAndUpdateWithConnectDiscsAndTracks:", &CBAlbum::parseAndUpdateWithConnectDiscsAndTracks);
    handler("addEmptyDisc:", &CBAlbum::addEmptyDisc);
    cls.addOperation(QStringLiteral("updateTracksForDisc:withCloudDiscXML:"), [](CBObject* o, const QVariantList& a) {
        static_cast<CBAlbum*>(o)->updateTracksForDisc(CBCast<CBDisc>(a.value(0)), xmlNodeFromVariant(a.value(1)));
        return QVariant();
    });
}
