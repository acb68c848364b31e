/*
 * Registers the pick-list class behind conditions and stores, counts how often a value is used and
 * lists the columns and keys of its manager. The count looks at the entity at run time, as the
 * class serves entities with different relationships.
 */
#include "model/CBLookupItemBoxset.h"

#include "store/CBManagedObjectModel.h"

CB_REGISTER_CLASS(CBLookupItemBoxset, CBLookupItemMusic)
{
    using T = CBLookupItemBoxset;
    cls.addKey(QStringLiteral("used"), &T::used);
    cls.addOperation(QStringLiteral("editLookupKeys"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupKeys()); });
    cls.addOperation(QStringLiteral("editLookupColumns"),
                     [](CBObject*, const QVariantList&) { return QVariant(T::editLookupColumns()); });
}

int CBLookupItemBoxset::used() const
{
    qsizetype count = 0;
    for (const char* set : {"Albums", "MediaAlbums", "Boxsets"}) {
        // Without an entity, or with none of the three relationships, the count stays 0.
        const QString key = QString::fromLatin1(set);
        if (entity() && entity()->relationshipNamed(key))
            count += objectsForKey(key).size();
    }
    return int(count);
}

QStringList CBLookupItemBoxset::editLookupColumns()
{
    return {QStringLiteral("Sort Name"), QStringLiteral("Display Name"), QStringLiteral("Name"),
            QStringLiteral("The"),       QStringLiteral("Used"),         QStringLiteral("ID")};
}

QStringList CBLookupItemBoxset::editLookupKeys()
{
    // Titles and keys pair up by position, "Used" with "used" and "ID" with "UniqueID", so a new
    // column needs its title and its key at the same index, ahead of the two image keys.
    return {QStringLiteral("SortName"), QStringLiteral("DisplayName"), QStringLiteral("Name"),
            QStringLiteral("The"),      QStringLiteral("used"),        QStringLiteral("UniqueID"),
            QStringLiteral("Image"),    QStringLiteral("TemplateImage")};
}
