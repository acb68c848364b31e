#pragma once

// The adders the pick-list manager's merge sends to the value it keeps ("addAlbums:",
// "addArtist:", ...): each takes the objects a merged value held in one relation into the kept
// value's own, so their inverse leaves the merged value.

class CBClass;
class CBManagedObject;
class QString;

#include <QList>

// Registers `selector` on `cls`: its one argument (a list of objects, or one object) joins the
// receiver's to-many relationship `key`; anything that is no stored object is skipped.
void CBAddMergeAdder(CBClass& cls, const QString& selector, const QString& key);

// The collectibles the items stand on (each item's own, or the item itself), once each, in order.
QList<CBManagedObject*> CBCollectiblesOfItems(const QList<CBManagedObject*>& items);
