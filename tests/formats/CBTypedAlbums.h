#pragma once

// Albums holding, in every field a person types on every level, texts that XML, entity forms or
// line breaks could change on the way: one album per text, its Index its number (from 1). Each
// row sets its field and reads it back, so an album and its copy through a file compare field by
// field. Each album has one disc, holding one header, holding one track with one sub-track.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CBAlbum;
class CBCollectible;
class CBManagedObject;
class CBManagedObjectContext;

namespace CBTypedAlbums {

struct Parts
{
    CBAlbum* album = nullptr;
    CBManagedObject* disc = nullptr;
    CBManagedObject* header = nullptr;
    CBManagedObject* track = nullptr;
    CBManagedObject* subTrack = nullptr;
};

struct Row
{
    QString name;
    std::function<void(const Parts&, const QString&)> set;
    std::function<QString(const Parts&)> get;
};

// The texts, in the albums' order.
const QStringList& texts();
const QList<Row>& rows();
// The albums, unsaved, each with its search text.
QList<Parts> build(CBManagedObjectContext* context);
// The album numbered `index` among the albums, with its parts; none when there is none.
Parts find(const QList<CBCollectible*>& albums, int index);
// Every row's value, album by album.
QList<QStringList> values(const QList<Parts>& albums);

} // namespace CBTypedAlbums
