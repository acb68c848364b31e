// The music document's side of adding: a new album's first disc, the duplicate test, merging an add into one multi-disc album.

#include "shell/CBMusicDocument.h"

#include "foundation/CBDocumentState.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "shell/CBSearchResult.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

void CBMusicDocument::registerMusicAddingKeys(CBClass& cls)
{
    using T = CBMusicDocument;
    cls.addKey(QStringLiteral("addAsMultiDiscAlbum"), &T::addAsMultiDiscAlbum, &T::setAddAsMultiDiscAlbum);
    cls.addOperation(QStringLiteral("setAddAsMultiDiscAlbum:"), &T::setAddAsMultiDiscAlbum);
}

bool CBMusicDocument::addAsMultiDiscAlbum() const
{
    const CBDocumentState* state = CBDocumentState::of(managedObjectContext());
    return state && state->addAsMultiDiscAlbum();
}

void CBMusicDocument::setAddAsMultiDiscAlbum(bool merge)
{
    if (CBDocumentState* state = CBDocumentState::attach(managedObjectContext()))
        state->setAddAsMultiDiscAlbum(merge);
}

void CBMusicDocument::updateNewObject(CBCollectible* collectible)
{
    auto* album = dynamic_cast<CBAlbum*>(collectible);
    if (!album)
        return;
    auto* disc = dynamic_cast<CBDisc*>(managedObjectContext()->insertNewObject(QStringLiteral("Disc")));
    if (!disc)
        return;
    disc->setAlbum(album);
    disc->setTitle(QStringLiteral("Disc 1"));
    disc->setRank(1);
    album->addDiscsObject(disc);
}

void CBMusicDocument::performOperationsAfterAdd()
{
    CBDocument::performOperationsAfterAdd();
    // Only the albums this add stored: what other commands left to select (folders, older
    // albums) is never merged away. The flag lasts one add, merged or not.
    const QList<CBCollectible*> added = takeAddedCollectibles();
    const bool merge = addAsMultiDiscAlbum();
    setAddAsMultiDiscAlbum(false);
    QList<CBAlbum*> albums;
    for (CBCollectible* item : added)
        if (auto* album = dynamic_cast<CBAlbum*>(item))
            albums.append(album);
    if (albums.isEmpty())
        return;
    CBAlbum* first = albums.constFirst();
    if (merge) {
        for (CBAlbum* other : albums.mid(1)) {
            const QList<CBDisc*> discs = other->Discs();
            for (CBDisc* disc : discs)
                disc->setAlbum(first);
            first->addDiscs(discs);
        }
        for (CBAlbum* other : albums.mid(1))
            managedObjectContext()->deleteObject(other);
    }
    first->reorderDiscs();
    // The collection's lists drop the merged albums before the window is rebuilt from them.
    managedObjectContext()->processPendingChanges();
    tellMainWindow(QStringLiteral("reloadOutlineView"));
    tellMainWindow(QStringLiteral("refreshDetailView"));
}

bool CBMusicDocument::equivalentInDatabase(const CBAddSearchResult* result) const
{
    if (!result)
        return false;
    const QVariantMap details = result->resultDetails();
    // The online id narrows the fetch through the store's index; artists and title are then
    // compared on those few albums.
    QString format = QStringLiteral("TAVID = %@");
    QVariantList arguments{result->tavID()};
    const QString artist = details.value(QStringLiteral("artist")).toString();
    if (!artist.isEmpty()) {
        format += QStringLiteral(" AND allArtistsString = %@");
        arguments.append(artist);
    }
    const QString title = details.value(QStringLiteral("title")).toString();
    if (!title.isEmpty()) {
        format += QStringLiteral(" AND Title = %@");
        arguments.append(title);
    }
    CBFetchRequest request(QStringLiteral("Album"));
    request.setPredicate(CBPredicate::predicateWithFormat(format, arguments));
    request.setFetchLimit(1);
    if (!managedObjectContext()->executeFetchRequest(request).isEmpty())
        return true;
    const QString barcode = details.value(QStringLiteral("barcode")).toString();
    if (barcode.isEmpty())
        return false;
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("UPC = %@"), {barcode}));
    return !managedObjectContext()->executeFetchRequest(request).isEmpty();
}
