#pragma once

// What an open collection keeps beside its store: its main context and the user-defined fields
// loaded from it. It hangs on the store coordinator, so any item reaches the state of its own
// collection through its context (on any thread), and two collections never see each other's
// fields. When the main context goes, the state forgets it and the fields it owned.
//
// The field list is main-thread state: only the main thread changes it. Work on other threads
// reads the list; a field such work makes or finds in its own context (an import's, an export's)
// is kept apart for that context, found through it, and forgotten when the context resets or goes.

#include "store/CBPersistentStoreCoordinator.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QHash>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class CBManagedObjectContext;
class CBUserDefinedField;

class CBDocumentState : public CBDocumentStateBase
{
    CB_OBJECT(CBDocumentState)

public:
    // The state of the context's document, or null when the context belongs to none.
    static CBDocumentState* of(const CBManagedObjectContext* context);
    // Makes `mainContext` the main context of its store's document: its state when it already is,
    // else a fresh state on the coordinator. Null for a context without a coordinator.
    static CBDocumentState* attach(CBManagedObjectContext* mainContext);

    // The main context of the context's document; the context itself when it belongs to none.
    static CBManagedObjectContext* mainContextFor(CBManagedObjectContext* context);

    explicit CBDocumentState(CBManagedObjectContext* mainContext);

    // Where a new meta key made for an item of `context` is checked against the collection's
    // keys: the main context on the main thread; elsewhere the context itself (the same store).
    static CBManagedObjectContext* keyContextFor(CBManagedObjectContext* context);

    CBManagedObjectContext* mainContext() const { return m_mainContext; }
    void contextWillBeDestroyed(const CBManagedObjectContext* context) override;
    void contextWillDropObjects(const CBManagedObjectContext* context) override;

    // The definitions in the order they were fetched or added.
    const QList<CBUserDefinedField*>& userDefinedFields() const { return m_userDefinedFields; }
    // Empties the list, then fills it with every definition of the main context.
    void loadUserDefinedFields();
    // A new definition in the context, appended to the list (made off the main thread: kept
    // apart for that context); nothing is saved.
    CBUserDefinedField* addUserDefinedField(const QString& metaKey, const QString& name, int fieldType,
                                            const QString& tableViewTypes, int index,
                                            CBManagedObjectContext* context);
    // The list first, then (on the main thread only) the main context's store; the store's answer
    // is not added to the list. nullptr when none. Asked off the main thread for an item of
    // `context`: the list, then the fields kept for that context, then the store through it.
    CBUserDefinedField* findUserDefinedFieldByMetaKey(const QString& metaKey,
                                                      CBManagedObjectContext* context = nullptr) const;
    CBUserDefinedField* findUserDefinedFieldByFieldName(const QString& name) const;
    // In the store the table view types must be the identical text.
    CBUserDefinedField* findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(
        const QString& name, int fieldType, const QString& tableViewTypes, CBManagedObjectContext* context = nullptr) const;
    // Sorted by FieldIndex, ascending.
    QList<CBUserDefinedField*> getUDFFieldsForTableViewType(int tableViewType) const;
    QList<CBUserDefinedField*> getUDFFields() const;
    // The meta keys of every definition that has one, in list order.
    QStringList userFieldMetaKeys() const;
    // Names and meta keys of the pick-list and check-list definitions, in list order; with a table
    // view type, only of those that apply to it.
    QStringList pickListFieldNames(std::optional<int> tableViewType = std::nullopt) const;
    QStringList pickListFieldMetaKeys(std::optional<int> tableViewType = std::nullopt) const;
    // Deletes the field's pick-list entries and takes it out of the list; the caller deletes the
    // definition object.
    void removeUserDefinedField(CBUserDefinedField* field);

    // The music document's merge flag: the albums of the add under way become one multi-disc
    // album, so a disc loaded without a title takes the album's. Readable from any thread.
    bool addAsMultiDiscAlbum() const { return m_addAsMultiDiscAlbum.load(std::memory_order_relaxed); }
    void setAddAsMultiDiscAlbum(bool merge) { m_addAsMultiDiscAlbum.store(merge, std::memory_order_relaxed); }

private:
    QList<CBUserDefinedField*> pickListFields(std::optional<int> tableViewType) const;
    CBUserDefinedField* fetchLastUserDefinedField(const QString& format, const QVariantList& arguments) const;
    // What the store answers for a lookup the list could not: the main context's, or, off the
    // main thread, that of the asking context (kept for it).
    CBUserDefinedField* storedField(const std::function<bool(const CBUserDefinedField*)>& matches, const QString& format,
                                    const QVariantList& arguments, CBManagedObjectContext* context) const;
    void forgetFieldsOf(const CBManagedObjectContext* context);

    CBManagedObjectContext* m_mainContext;
    QList<CBUserDefinedField*> m_userDefinedFields;
    // The fields contexts of other threads made or read, by context; each list is used only on
    // its context's thread, the table under the lock.
    mutable std::mutex m_contextFieldsLock;
    mutable QHash<const CBManagedObjectContext*, QList<CBUserDefinedField*>> m_contextFields;
    std::atomic<bool> m_addAsMultiDiscAlbum{false};
};
