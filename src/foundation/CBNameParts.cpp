/*
 * Splits a leading article off a name, and reads and writes texts on the companion object that an
 * owner holds under its "Delegate" key. ensureCompanion creates that object on demand; the two
 * text functions accept its null result and then do nothing or answer a null text.
 */
#include "foundation/CBNameParts.h"

#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

namespace CBNameParts {

Article splitArticle(const QString& name, const QStringList& articles)
{
    for (const QString& word : articles) {
        // The added space makes the article match whole words: "The" splits "The Matrix" into
        // "The" and "Matrix" but leaves "Theatre" alone. A blank entry gives a one-character
        // pattern and is skipped.
        const QString pattern = word.trimmed() + QLatin1Char(' ');
        if (pattern.size() < 2 || !name.startsWith(pattern, Qt::CaseInsensitive))
            continue;
        // Taken from the name, not the list, so the name's own capitals survive. The first
        // matching entry wins.
        return {true, name.left(pattern.size()).trimmed(), name.mid(pattern.size()).trimmed()};
    }
    return {};
}

namespace {
const QString kDelegate = QStringLiteral("Delegate");
}

CBManagedObject* ensureCompanion(CBManagedObject* owner)
{
    if (!owner)
        return nullptr;
    if (auto* companion = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(owner->storedValueForKey(kDelegate))))
        return companion;
    CBManagedObjectContext* context = owner->managedObjectContext();
    const CBRelationshipDescription* link = owner->entity() ? owner->entity()->relationshipNamed(kDelegate) : nullptr;
    // Checked before inserting, so no object is created that could not be linked to its owner.
    if (!context || !link || !link->destinationEntity())
        return nullptr;
    CBManagedObject* companion = context->insertNewObject(link->destinationEntity()->name());
    owner->setStoredValueForKey(CBVariant(companion), kDelegate);
    return companion;
}

QString companionText(const CBManagedObject* companion, const QString& key)
{
    if (!companion || !companion->entity() || !companion->entity()->attributeNamed(key))
        return QString();
    const QVariant value = companion->storedValueForKey(key);
    return CBIsNil(value) ? QString() : value.toString();
}

void setCompanionText(CBManagedObject* companion, const QString& key, const QString& value)
{
    if (!companion || !companion->entity() || !companion->entity()->attributeNamed(key))
        return;
    // A null text clears the attribute, whereas "" is stored as a text.
    companion->setStoredValueForKey(value.isNull() ? QVariant() : QVariant(value), key);
}

} // namespace CBNameParts
