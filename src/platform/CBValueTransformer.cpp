/*
 * Keeps one transformer per class name, made on first request and handed out again afterwards,
 * with a lock around both lookup and creation.
 */
#include "platform/CBValueTransformer.h"

#include <QMutex>

CB_REGISTER_CLASS(CBValueTransformer, CBObject)
{
}

CBValueTransformer* CBValueTransformer::valueTransformerForName(const QString& className)
{
    static QMutex mutex;
    static QHash<QString, CBValueTransformer*> shared;
    QMutexLocker lock(&mutex);
    if (CBValueTransformer* existing = shared.value(className))
        return existing;
    const CBClass* record = CBClass::named(className);
    if (!record || !record->isSubclassOf(staticClass()))
        return nullptr;
    auto* transformer = dynamic_cast<CBValueTransformer*>(record->instantiate());
    // Failures are not remembered, so a later call looks the name up again.
    if (transformer)
        shared.insert(className, transformer);
    return transformer;
}
