#include "foundation/CBMergeAdder.h"

#include "foundation/CBItem.h"

#include <QSet>

void CBAddMergeAdder(CBClass& cls, const QString& selector, const QString& key)
{
    cls.addOperation(selector, [key](CBObject* receiver, const QVariantList& arguments) {
        auto* target = dynamic_cast<CBManagedObject*>(receiver);
        const QVariant argument = arguments.value(0);
        const QVariantList values = argument.typeId() == QMetaType::QVariantList ? argument.toList() : QVariantList{argument};
        if (!target)
            return QVariant();
        for (const QVariant& value : values) {
            if (auto* object = CBCast<CBManagedObject>(value); object && object != target)
                target->addObject(key, object);
        }
        return QVariant();
    });
}

QList<CBManagedObject*> CBCollectiblesOfItems(const QList<CBManagedObject*>& items)
{
    QList<CBManagedObject*> collectibles;
    QSet<CBManagedObject*> seen;
    for (CBManagedObject* object : items) {
        auto* item = dynamic_cast<CBItem*>(object);
        CBManagedObject* collectible = item ? item->collectible() : nullptr;
        if (collectible && !seen.contains(collectible)) {
            seen.insert(collectible);
            collectibles.append(collectible);
        }
    }
    return collectibles;
}
