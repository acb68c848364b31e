/*
 * Finds, adds and drops a collection's user-defined fields through a per-document state that the
 * store coordinator holds. attach puts the state there with an empty list, and
 * loadUserDefinedFields has to run before the list shows what the store has. Lookups scan the list
 * first and then go through storedField, which picks the main context or the asking context by
 * thread. The two context callbacks drop the raw field pointers of a context, so they have to run
 * while those field objects are still alive.
 */
#include "foundation/CBDocumentState.h"

#include "foundation/CBUserDefinedField.h"
#include "platform/CBMainThread.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QCoreApplication>

#include <algorithm>

CB_REGISTER_CLASS(CBDocumentState, CBObject) {}

namespace {

// Check lists count as pick lists here, so the pickListField methods return both kinds.
bool isPickListType(int type)
{
    return type == CBUserDefinedField::TypePickList || type == CBUserDefinedField::TypeCheckList;
}

// Without an application everything runs as on the main thread.
bool offMainThread()
{
    return QCoreApplication::instance() && !CBIsMainThread();
}

// Works on its own copy, so the caller's list keeps its order. A field without an index sorts as
// 0, and the stable sort leaves ties in list order: indexes 2, none, 0 come out as none, 0, 2.
QList<CBUserDefinedField*> sortedByFieldIndex(QList<CBUserDefinedField*> fields)
{
    std::stable_sort(fields.begin(), fields.end(), [](const CBUserDefinedField* a, const CBUserDefinedField* b) {
        return a->FieldIndex().value_or(0) < b->FieldIndex().value_or(0);
    });
    return fields;
}

} // namespace

CBDocumentState* CBDocumentState::of(const CBManagedObjectContext* context)
{
    const CBPersistentStoreCoordinator* coordinator = context ? context->persistentStoreCoordinator().get() : nullptr;
    // The cast also gives null when the coordinator holds no state or one of another class.
    return coordinator ? dynamic_cast<CBDocumentState*>(coordinator->documentState()) : nullptr;
}

CBDocumentState* CBDocumentState::attach(CBManagedObjectContext* mainContext)
{
    CBPersistentStoreCoordinator* coordinator = mainContext ? mainContext->persistentStoreCoordinator().get() : nullptr;
    if (!coordinator)
        return nullptr;
    // A state whose main context is a different one, or has already gone, is not reused. The new
    // state that replaces it starts with an empty field list.
    if (CBDocumentState* state = of(mainContext); state && state->mainContext() == mainContext)
        return state;
    auto state = std::make_shared<CBDocumentState>(mainContext);
    coordinator->setDocumentState(state);
    // The coordinator's shared pointer keeps the state alive after this returns; callers get a
    // plain pointer and own nothing.
    return state.get();
}

void CBDocumentState::contextWillBeDestroyed(const CBManagedObjectContext* context)
{
    // Reads each listed field's context, so it needs the field objects intact.
    forgetFieldsOf(context);
    if (context == m_mainContext)
        m_mainContext = nullptr;
}

void CBDocumentState::contextWillDropObjects(const CBManagedObjectContext* context)
{
    // The main context stays set, as it lives on; its fields are out of the list until
    // loadUserDefinedFields runs again.
    forgetFieldsOf(context);
}

void CBDocumentState::forgetFieldsOf(const CBManagedObjectContext* context)
{
    {
        // The lock covers the table alone and is released before the list is filtered.
        const std::lock_guard<std::mutex> lock(m_contextFieldsLock);
        m_contextFields.remove(context);
    }
    // The list holds fields of contexts of the main thread only, and only that thread changes it.
    if (offMainThread())
        return;
    // The list can hold fields of several contexts, since addUserDefinedField on the main thread
    // appends whatever context it was given; only those of this one go.
    m_userDefinedFields.removeIf([context](const CBUserDefinedField* field) {
        return field->managedObjectContext() == context;
    });
}

CBManagedObjectContext* CBDocumentState::keyContextFor(CBManagedObjectContext* context)
{
    return offMainThread() ? context : mainContextFor(context);
}

CBManagedObjectContext* CBDocumentState::mainContextFor(CBManagedObjectContext* context)
{
    // Also falls back to the given context when the state has outlived its main context. A null
    // context comes back as null.
    const CBDocumentState* state = of(context);
    return state && state->mainContext() ? state->mainContext() : context;
}

CBDocumentState::CBDocumentState(CBManagedObjectContext* mainContext) : m_mainContext(mainContext) {}

void CBDocumentState::loadUserDefinedFields()
{
    // Cleared before the check, so without a main context the list ends up empty instead of stale.
    m_userDefinedFields.clear();
    if (!m_mainContext)
        return;
    for (CBManagedObject* object : m_mainContext->executeFetchRequest(CBFetchRequest(QStringLiteral("UserDefinedField")))) {
        if (auto* field = dynamic_cast<CBUserDefinedField*>(object))
            m_userDefinedFields.append(field);
    }
}

CBUserDefinedField* CBDocumentState::addUserDefinedField(const QString& metaKey, const QString& name, int fieldType,
                                                         const QString& tableViewTypes, int index,
                                                         CBManagedObjectContext* context)
{
    CBUserDefinedField* field = CBUserDefinedField::newUserDefinedField(context);
    if (!field)
        return nullptr;
    field->setFieldIndex(index);
    field->setMetaKey(metaKey);
    field->setFieldType(fieldType);
    field->setFieldName(name);
    field->setTableViewTypes(tableViewTypes);
    if (offMainThread()) {
        const std::lock_guard<std::mutex> lock(m_contextFieldsLock);
        // The index operator creates the context's entry on its first field.
        m_contextFields[context].append(field);
    } else {
        m_userDefinedFields.append(field);
    }
    return field;
}

CBUserDefinedField* CBDocumentState::fetchLastUserDefinedField(const QString& format, const QVariantList& arguments) const
{
    // The main context belongs to the main thread; work elsewhere sees the list only.
    if (!m_mainContext || !CBIsMainThread())
        return nullptr;
    CBFetchRequest request(QStringLiteral("UserDefinedField"));
    request.setPredicate(CBPredicate::predicateWithFormat(format, arguments));
    const QList<CBManagedObject*> found = m_mainContext->executeFetchRequest(request);
    // The request sets no sort order, so with several matches the last one in the store's own
    // order wins.
    return found.isEmpty() ? nullptr : dynamic_cast<CBUserDefinedField*>(found.last());
}

CBUserDefinedField* CBDocumentState::storedField(const std::function<bool(const CBUserDefinedField*)>& matches,
                                                 const QString& format, const QVariantList& arguments,
                                                 CBManagedObjectContext* context) const
{
    // Off the main thread with no context given, this path ends in null, because
    // fetchLastUserDefinedField refuses other threads; such a lookup sees the list only.
    if (!context || context == m_mainContext || !offMainThread())
        return fetchLastUserDefinedField(format, arguments);
    {
        // `matches` runs while this lock is held, so it must not call anything that takes the lock
        // again: the mutex is not recursive.
        const std::lock_guard<std::mutex> lock(m_contextFieldsLock);
        const auto kept = m_contextFields.constFind(context);
        if (kept != m_contextFields.cend()) {
            for (CBUserDefinedField* field : *kept) {
                if (matches(field))
                    return field;
            }
        }
    }
    // A field an earlier item of this context saved: its object went with the context's reset.
    CBFetchRequest request(QStringLiteral("UserDefinedField"));
    request.setPredicate(CBPredicate::predicateWithFormat(format, arguments));
    // Fetched without the lock, so a slow store does not hold up the lookups of other threads.
    const QList<CBManagedObject*> found = context->executeFetchRequest(request);
    auto* field = found.isEmpty() ? nullptr : dynamic_cast<CBUserDefinedField*>(found.last());
    if (field) {
        const std::lock_guard<std::mutex> lock(m_contextFieldsLock);
        // Kept so that the next lookup from this context finds the field without another fetch.
        m_contextFields[context].append(field);
    }
    return field;
}

CBUserDefinedField* CBDocumentState::findUserDefinedFieldByMetaKey(const QString& metaKey,
                                                                   CBManagedObjectContext* context) const
{
    // An empty key would compare equal to that of any field without one.
    if (metaKey.isEmpty())
        return nullptr;
    const auto matches = [&metaKey](const CBUserDefinedField* field) { return field->MetaKey() == metaKey; };
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (matches(field))
            return field;
    }
    return storedField(matches, QStringLiteral("MetaKey = %@"), {metaKey}, context);
}

CBUserDefinedField* CBDocumentState::findUserDefinedFieldByFieldName(const QString& name) const
{
    if (name.isNull())
        return nullptr;
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (field->FieldName() == name)
            return field;
    }
    // Takes no context, so off the main thread a field kept for a context is not found by name
    // alone.
    return fetchLastUserDefinedField(QStringLiteral("FieldName = %@"), {name});
}

CBUserDefinedField* CBDocumentState::findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(
    const QString& name, int fieldType, const QString& tableViewTypes, CBManagedObjectContext* context) const
{
    const auto matches = [&](const CBUserDefinedField* field) {
        return field->FieldName() == name && field->FieldType() == fieldType && field->hasTableViewTypes(tableViewTypes);
    };
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (matches(field))
            return field;
    }
    // Checked only after the list scan: a null name can still match a listed field with an empty
    // name, but the store is not asked for it.
    if (name.isNull())
        return nullptr;
    // The type is stored as text, hence the conversion. Null table view types are passed as a null
    // value, not as empty text.
    return storedField(matches, QStringLiteral("FieldName = %@ AND FieldTypeString = %@ AND TableViewTypes = %@"),
                       {name, CBUserDefinedField::internalTypeString(fieldType),
                        tableViewTypes.isNull() ? QVariant() : QVariant(tableViewTypes)},
                       context);
}

QList<CBUserDefinedField*> CBDocumentState::getUDFFieldsForTableViewType(int tableViewType) const
{
    QList<CBUserDefinedField*> fields;
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (field->hasTableViewType(tableViewType))
            fields.append(field);
    }
    return sortedByFieldIndex(fields);
}

QList<CBUserDefinedField*> CBDocumentState::getUDFFields() const
{
    return sortedByFieldIndex(m_userDefinedFields);
}

QStringList CBDocumentState::userFieldMetaKeys() const
{
    QStringList keys;
    for (const CBUserDefinedField* field : m_userDefinedFields) {
        const QString metaKey = field->MetaKey();
        if (!metaKey.isEmpty())
            keys.append(metaKey);
    }
    return keys;
}

QList<CBUserDefinedField*> CBDocumentState::pickListFields(std::optional<int> tableViewType) const
{
    QList<CBUserDefinedField*> fields;
    for (CBUserDefinedField* field : m_userDefinedFields) {
        // Without a table view type the second test passes for each field.
        if (isPickListType(field->FieldType()) && (!tableViewType || field->hasTableViewType(*tableViewType)))
            fields.append(field);
    }
    return fields;
}

QStringList CBDocumentState::pickListFieldNames(std::optional<int> tableViewType) const
{
    QStringList names;
    for (const CBUserDefinedField* field : pickListFields(tableViewType))
        names.append(field->FieldName());
    return names;
}

QStringList CBDocumentState::pickListFieldMetaKeys(std::optional<int> tableViewType) const
{
    QStringList keys;
    // Empty keys stay in, unlike in userFieldMetaKeys, so positions match pickListFieldNames for
    // the same argument: fields A with key k1 and B without one give the names A, B and the keys
    // k1, "".
    for (const CBUserDefinedField* field : pickListFields(tableViewType))
        keys.append(field->MetaKey());
    return keys;
}

void CBDocumentState::removeUserDefinedField(CBUserDefinedField* field)
{
    if (!field)
        return;
    field->removeUserDefinedLookupItems();
    // The list holds plain pointers, so the field has to leave it before the caller deletes the
    // object.
    m_userDefinedFields.removeAll(field);
}
