#include "audiofiles/CBAddFilesAlbums.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPerson.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBLabel.h"
#include "model/CBRoles.h"
#include "model/CBTrack.h"
#include "platform/CBSystemLog.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <algorithm>

namespace {

bool cbAlbumsHasProperty(const CBManagedObject* record, const char* key)
{
    return record->entity() && record->entity()->propertyNamed(QLatin1String(key)) != nullptr;
}

QList<CBManagedObject*> cbAlbumsByRank(QList<CBManagedObject*> objects)
{
    std::stable_sort(objects.begin(), objects.end(), [](CBManagedObject* a, CBManagedObject* b) {
        return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
    });
    return objects;
}

} // namespace

void CBAddFilesAlbums::addEntityPerson(const QString& role, const QString& value, CBMusicCollectible* record)
{
    if (!record || value.isEmpty())
        return;
    CBManagedObjectContext* context = record->managedObjectContext();
    const QString rolesKey = role + QLatin1Char('s');
    const QString personKey = role + QStringLiteral("Person");
    for (const QString& part : value.split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        const QList<CBManagedObject*> roles = record->objectsForKey(rolesKey);
        const bool credited = std::any_of(roles.begin(), roles.end(), [&](CBManagedObject* existing) {
            auto* person = CBCast<CBPerson>(existing->valueForKey(personKey));
            return person && person->DisplayName() == name;
        });
        if (credited)
            continue;
        bool added = false;
        auto* person = dynamic_cast<CBPerson*>(
            CBItem::objectWithEntityName(personKey, QStringLiteral("DisplayName"), name, context, &added));
        if (!person)
            continue;
        // A person already in the collection keeps the sort name the user gave it.
        if (added)
            person->setSortName(name);
        auto* credit = CBItem::newObjectWithEntityName(role, context);
        if (!credit)
            continue;
        credit->setValueForKey(int(roles.size()) + 1, QStringLiteral("Rank"));
        credit->setValueForKey(CBVariant(person), personKey);
        if (auto* item = dynamic_cast<CBItem*>(credit))
            item->loadTransients();
        record->addObject(rolesKey, credit);
    }
}

void CBAddFilesAlbums::setValuesForCollectible(CBMusicCollectible* record, CBAddFilesMusicItem& node, bool isAdding)
{
    if (!record)
        return;
    CBManagedObjectContext* context = record->managedObjectContext();
    addEntityPerson(QStringLiteral("Artist"), node.artist(), record);
    addEntityPerson(QStringLiteral("Composer"), node.composer(), record);
    addEntityPerson(QStringLiteral("Conductor"), node.conductor(), record);
    if (!node.length().isEmpty())
        record->setLengthFromSecs(node.length().toInt());
    if (!node.genre().isEmpty() && record->Genres().isEmpty()) {
        for (const QString& part : node.genre().split(QLatin1Char(';'))) {
            auto* genre = dynamic_cast<CBLookupItemMusic*>(
                CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"), part.trimmed(), context));
            if (genre)
                record->addGenresObject(genre);
        }
    }
    if (!node.releaseYear().isEmpty())
        record->setReleaseYear(node.releaseYear());
    if (!node.label().isEmpty()) {
        if (auto* label = dynamic_cast<CBLabel*>(
                CBItem::objectWithEntityName(QStringLiteral("Label"), QStringLiteral("DisplayName"), node.label(), context)))
            record->setLabel(label);
    }
    if (!node.notes().isEmpty())
        record->setNotes(node.notes());
    if (!node.fileSize().isEmpty() && cbAlbumsHasProperty(record, "FileSize"))
        record->setFileSize(node.fileSize());
    if (!node.BPM().isEmpty() && cbAlbumsHasProperty(record, "BPM"))
        record->setBPM(node.BPM().toInt());
    if (!node.bitRate().isEmpty() && cbAlbumsHasProperty(record, "Bitrate"))
        record->setBitrate(node.bitRate());
    if (!node.rating().isEmpty() && cbAlbumsHasProperty(record, "MyRating"))
        record->setMyRating(node.rating().toInt() / 20 * 2);
    if (!node.cover().isEmpty()) {
        if (CBAlbum* album = record->getAlbum()) {
            CBImageStorage::storeImageData(node.cover(), [album](const QByteArray& data, const QString& folder, bool internal) {
                return album->saveCoverData(data, folder, 1, internal);
            });
        }
    }
    if (cbAlbumsHasProperty(record, "Format")) {
        if (auto* format = CBItem::objectWithEntityName(QStringLiteral("Format"), QStringLiteral("DisplayName"),
                                                        QStringLiteral("Files"), context))
            record->setValueForKey(CBVariant(format), QStringLiteral("Format"));
    }
    if (!node.children().isEmpty()) {
        if (isAdding) {
            if (auto* album = dynamic_cast<CBAlbum*>(record)) {
                CBAddFilesItemList& children = node.mutableChildren();
                const bool hasDiscs = std::any_of(children.begin(), children.end(), [](const CBAddFilesItemPtr& child) {
                    auto* music = CBAddFilesMusicItem::from(child);
                    return music && !music->isTrack();
                });
                if (hasDiscs) {
                    CBAddFilesItemList loose;
                    for (qsizetype i = children.size() - 1; i >= 0; --i) {
                        auto* music = CBAddFilesMusicItem::from(children.at(i));
                        if (music && music->isTrack())
                            loose.prepend(children.takeAt(i));
                    }
                    if (!children.isEmpty())
                        children.first()->mutableChildren().append(loose);
                }
                addTracksFromItem(node, album);
            }
        } else {
            QList<CBManagedObject*> records;
            if (cbAlbumsHasProperty(record, "Discs"))
                records = cbAlbumsByRank(record->objectsForKey(QStringLiteral("Discs")));
            else if (cbAlbumsHasProperty(record, "Tracks"))
                records = cbAlbumsByRank(record->objectsForKey(QStringLiteral("Tracks")));
            const CBAddFilesItemList& children = node.children();
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (i >= children.size()) {
                    CBSystemLog(QStringLiteral("Something wrong!!!"));
                    break;
                }
                auto* child = CBAddFilesMusicItem::from(children.at(i));
                if (auto* level = dynamic_cast<CBMusicCollectible*>(records.at(i)); level && child)
                    setValuesForCollectible(level, *child, false);
            }
        }
    }
    record->setTitle(node.title());
}

void CBAddFilesAlbums::setValuesForDisc(CBDisc* disc, CBAddFilesMusicItem& node)
{
    if (!disc)
        return;
    disc->setTitle(node.title());
    if (!node.artist().isEmpty())
        addEntityPerson(QStringLiteral("Artist"), node.artist(), disc);
}

void CBAddFilesAlbums::addTracksFromItem(CBAddFilesMusicItem& album, CBAlbum* record)
{
    if (!record)
        return;
    CBDisc* current = record->discWithLowestRank();
    if (!current) {
        // Tracks need a disc: an album made outside the document has none yet.
        current = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), record->managedObjectContext()));
        if (!current)
            return;
        current->setRank(1);
        record->addDiscsObject(current);
    }
    bool sawDisc = false;
    for (const CBAddFilesItemPtr& childPtr : album.children()) {
        auto* child = CBAddFilesMusicItem::from(childPtr);
        if (!child)
            continue;
        if (child->isTrack()) {
            addTrack(*child, current);
            continue;
        }
        sawDisc = true;
        if (!current->Tracks().isEmpty()) {
            auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), record->managedObjectContext()));
            if (!disc)
                continue;
            record->addDiscsObject(disc);
            disc->setRank(int(record->Discs().size()));
            current = disc;
        }
        setValuesForDisc(current, *child);
        for (const CBAddFilesItemPtr& trackPtr : child->children())
            if (auto* track = CBAddFilesMusicItem::from(trackPtr))
                addTrack(*track, current);
    }
    if (!sawDisc)
        setValuesForDisc(current, album);
}

void CBAddFilesAlbums::addTrack(CBAddFilesMusicItem& node, CBDisc* disc)
{
    if (!disc)
        return;
    auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), disc->managedObjectContext()));
    if (!track)
        return;
    disc->addTracksObject(track);
    const int tracks = int(disc->Tracks().size());
    track->setRank(tracks + int(disc->Headers().size()));
    track->setOriginalOrder(tracks);
    track->setPosition(tracks);
    setValuesForCollectible(track, node, true);
    track->setMusicFile(node.trackPath());
    track->updateSearchField();
}

QList<CBAlbum*> CBAddFilesAlbums::filterMoreAlreadyInCollection(const QList<CBAlbum*>& candidates,
                                                                 const CBAddFilesMusicItem& node)
{
    QList<CBAlbum*> kept;
    for (CBAlbum* candidate : candidates) {
        const bool candidateHasArtist = !candidate->artistStringWithoutSemiColon().isEmpty();
        if (!candidateHasArtist && node.artist().isEmpty())
            kept.append(candidate);
        else if (candidate->allArtistsString() == node.artist())
            kept.append(candidate);
    }
    return kept;
}

QString CBAddFilesAlbums::alreadyInCollectionItem(const CBAddFilesMusicItem& node)
{
    const QString artist = node.artist().isEmpty() ? QString() : node.artist() + QStringLiteral(" -");
    const QString title = node.title().isEmpty() ? QString() : node.title();
    const QString year = node.releaseYear().isEmpty() ? QString() : QStringLiteral("(%1) ").arg(node.releaseYear());
    return QStringLiteral("%1 %2 %3").arg(artist, title, year);
}
