/*
 * Registers the storage device entry and answers from its Discs relationship how many discs use it
 * and which albums they belong to. The class stores no result, so each call goes back to the
 * discs.
 */
#include "model/CBStorageDevice.h"

#include "foundation/CBMergeAdder.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"

#include <QSet>

CB_REGISTER_CLASS(CBStorageDevice, CBLookupItem)
{
    using T = CBStorageDevice;
    CBAddMergeAdder(cls, QStringLiteral("addDiscs:"), QStringLiteral("Discs"));
    cls.addKey(QStringLiteral("used"), &T::used);
    cls.addKey(QStringLiteral("description"), &T::description);
    cls.addKey(QStringLiteral("Movies"), &T::Movies);
    cls.addOperation(QStringLiteral("toXML:"), &T::toXML);
}

int CBStorageDevice::used() const
{
    return int(objectsForKey(QStringLiteral("Discs")).size());
}

QString CBStorageDevice::description() const
{
    return QStringLiteral("%1 (%2) (Use Count: %3)").arg(className(), DisplayName(), QString::number(used()));
}

QList<CBAlbum*> CBStorageDevice::Movies() const
{
    QList<CBAlbum*> albums;
    // The set only tests membership; the list keeps the order. Discs of albums A, B, A give A, B,
    // and a disc without an album is skipped.
    QSet<CBAlbum*> seen;
    for (const CBDisc* disc : Discs()) {
        CBAlbum* album = disc->Album();
        if (album && !seen.contains(album)) {
            seen.insert(album);
            albums.append(album);
        }
    }
    return albums;
}

QString CBStorageDevice::toXML(const QString&) const
{
    return QStringLiteral("");
}
