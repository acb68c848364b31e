// The fields editor's load of the stored fields into copies, the warning before saving, and the
// save: the copies written back in one fixed order, and every album's values rewritten when a
// field was removed, retyped, moved between levels or renamed.

#include "settings/CBUserDefinedFieldsWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBArrayController.h"
#include "platform/CBModalRunner.h"
#include "settings/CBUserDefinedFieldDefinition.h"
#include "settings/CBUserDefinedFieldsModel.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "platform/CBNotificationCenter.h"
#include "store/CBAggregateRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectID.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHash>
#include <QProgressBar>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace {

bool definitionLess(const CBUserDefinedFieldDefinition* left, const CBUserDefinedFieldDefinition* right)
{
    return CBUserDefinedFieldDefinition::definitionCompare(left, right) < 0;
}

// The stored field of a definition the user removed, while the collection still knows it.
CBUserDefinedField* removedStoredField(const CBUserDefinedFieldDefinition* definition, const CBDocumentState* state)
{
    if (!definition->deleted || !definition->field || !state)
        return nullptr;
    return state->findUserDefinedFieldByMetaKey(definition->field->MetaKey()) ? definition->field : nullptr;
}

// A stored field kept, whose type the user changed.
bool isRetyped(const CBUserDefinedFieldDefinition* definition)
{
    return !definition->deleted && !definition->added && definition->field
           && definition->fieldType != definition->field->FieldType();
}

// A stored field kept, whose levels the user changed.
bool isMoved(const CBUserDefinedFieldDefinition* definition)
{
    return !definition->deleted && !definition->added && definition->field && definition->hasTableViewTypeChanges();
}

// A rename's rewrite of stored albums (and through them their discs, headers, tracks and
// sub-tracks), a batch at a time in a context of its own that is saved and then destroyed with
// every object it read, so memory does not grow with the collection. The identities the saves
// changed that the document's context holds are kept for it to reread.
struct RenameRewrite
{
    CBDocument* document;
    CBManagedObjectContext* main;
    const CBEntityDescription* entity;
    QString store;
    int batchAlbums;
    CBManagedObjectIDList updated;
    CBManagedObjectIDList inserted;

    // Albums [from, to) of `albums`; `done` ends past the last one saved. With `readAs`, the
    // blobs name those fields so and are read under those names before being written.
    bool run(const std::vector<qint64>& albums, qsizetype from, qsizetype to, qsizetype& done, QString* error,
             const QHash<CBUserDefinedField*, QString>& readAs = {})
    {
        CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
        done = from;
        while (done < to) {
            std::unique_ptr<CBManagedObjectContext> batch = document->managedObjectContextFromMainStore();
            const int token = center.addObserver(CBManagedObjectContextDidSaveNotification, batch.get(),
                                                 [this](const CBNotification& note) { keep(note); });
            const qsizetype end = std::min(to, done + batchAlbums);
            QList<CBManagedObject*> rows;
            for (qsizetype i = done; i < end; ++i)
                rows.append(batch->objectWithID(CBManagedObjectID(entity, albums[size_t(i)], store)));
            readLevels(batch.get(), rows);
            QList<CBCollectible*> items;
            for (CBManagedObject* row : std::as_const(rows))
                if (auto* album = dynamic_cast<CBCollectible*>(row))
                    items.append(album);
            if (!readAs.isEmpty()) {
                const QHash<CBUserDefinedField*, QString> names = swapNames(readAs);
                for (CBCollectible* album : std::as_const(items))
                    album->setUDFXML(true); // reads the values; the text stays the same
                swapNames(names);
            }
            // The values stay the same, and so do the search texts made from them.
            for (CBCollectible* album : std::as_const(items))
                album->setUDFXML(true);
            const bool saved = batch->save(error);
            center.removeObserver(token);
            if (!saved)
                return false;
            done = end;
        }
        return true;
    }

    // The albums' rows and every level below them, a few queries a level rather than one an item.
    static void readLevels(CBManagedObjectContext* batch, const QList<CBManagedObject*>& albums)
    {
        batch->prefetchObjects(albums);
        const QList<CBManagedObject*> discs = batch->prefetchKeyPath(albums, QStringLiteral("Discs"));
        const QList<CBManagedObject*> headers = batch->prefetchKeyPath(discs, QStringLiteral("Headers"));
        QList<CBManagedObject*> tracks = batch->prefetchKeyPath(discs, QStringLiteral("Tracks"));
        tracks += batch->prefetchKeyPath(headers, QStringLiteral("Tracks"));
        batch->prefetchKeyPath(tracks, QStringLiteral("SubTracks"));
    }

    // Gives the fields the names and answers the names they had.
    static QHash<CBUserDefinedField*, QString> swapNames(const QHash<CBUserDefinedField*, QString>& names)
    {
        QHash<CBUserDefinedField*, QString> had;
        for (auto it = names.begin(); it != names.end(); ++it) {
            had.insert(it.key(), it.key()->FieldName());
            it.key()->setFieldName(it.value());
        }
        return had;
    }

    void keep(const CBNotification& note)
    {
        const auto changed = note.userInfo.value(CBUpdatedObjectIDsKey).value<CBManagedObjectIDList>();
        for (qsizetype i = 0; i < changed.size(); ++i) {
            const CBManagedObjectID id = changed.at(i);
            if (main->objectRegisteredForID(id))
                updated.append(id.entity(), id.primaryKey());
        }
        const auto made = note.userInfo.value(CBInsertedObjectIDsKey).value<CBManagedObjectIDList>();
        for (qsizetype i = 0; i < made.size(); ++i)
            inserted.append(made.at(i).entity(), made.at(i).primaryKey());
    }
};

} // namespace

void CBUserDefinedFieldsWindowController::loadUserDefinedFields()
{
    m_numColumns = 2;
    m_userDefinedFields.clear();
    m_labelDefinitions.clear();
    QList<CBUserDefinedField*> stored;
    if (const CBDocumentState* state = documentState())
        stored = state->userDefinedFields();
    std::stable_sort(stored.begin(), stored.end(), [](const CBUserDefinedField* left, const CBUserDefinedField* right) {
        return CBUserDefinedFieldDefinition::fieldCompare(left, right) < 0;
    });
    for (int position = 0; position < stored.size(); ++position) {
        CBUserDefinedField* field = stored.at(position);
        CBUserDefinedFieldDefinition* definition = makeDefinition(field->FieldType());
        definition->field = field;
        definition->fieldIndex = position;
        definition->fieldName = field->FieldName();
        definition->tableViewTypes = field->TableViewTypes();
        definition->metaKey = field->MetaKey();
        definition->defaultValue = field->DefaultValue();
        m_userDefinedFields.append(definition);
    }

    const QStringList levels = getTableViewTypes();
    if (levels.size() >= 2) {
        CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
        auto nameOf = [delegate](const QString& level) {
            return delegate ? delegate->getNameForTableViewType(level.toInt()) : level;
        };
        const struct
        {
            QString name;
            QString levels;
        } groups[] = {
            {QStringLiteral("%1 + %2").arg(nameOf(levels.at(0)), nameOf(levels.at(1))),
             QStringLiteral("%1;%2").arg(levels.at(0), levels.at(1))},
            {nameOf(levels.at(0)), levels.at(0)},
            {nameOf(levels.at(1)), levels.at(1)},
        };
        int index = 1;
        for (const auto& group : groups) {
            CBUserDefinedFieldDefinition* row = makeDefinition(CBUserDefinedFieldDefinition::kLabelType);
            row->fieldIndex = index++;
            row->fieldName = group.name;
            row->tableViewTypes = group.levels;
            m_labelDefinitions.append(row);
        }
    }
    reloadFields();
}

void CBUserDefinedFieldsWindowController::reloadFields()
{
    std::stable_sort(m_userDefinedFields.begin(), m_userDefinedFields.end(), definitionLess);
    reassignDefinitionIndexes();
    m_model->reload();
    if (m_fieldDefinitions)
        m_fieldDefinitions->expandAll();
}

void CBUserDefinedFieldsWindowController::reassignDefinitionIndexes()
{
    for (int position = 0; position < m_userDefinedFields.size(); ++position)
        m_userDefinedFields.at(position)->fieldIndex = position;
}

bool CBUserDefinedFieldsWindowController::shouldSaveUserDefinedFields()
{
    const CBDocumentState* state = documentState();
    int removed = 0, retyped = 0, moved = 0;
    for (const CBUserDefinedFieldDefinition* definition : m_userDefinedFields) {
        removed += removedStoredField(definition, state) ? 1 : 0;
        retyped += isRetyped(definition) ? 1 : 0;
        moved += isMoved(definition) ? 1 : 0;
    }
    if (removed == 0 && retyped == 0 && moved == 0)
        return true;
    CBAlert alert;
    alert.messageText = QStringLiteral("Changes found");
    alert.informativeText = QStringLiteral("You have made changes to fields that could result in data loss. Continue?");
    alert.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    CBModalRunner::shared().beginAlertSheet(alert, window(), [this](int code, bool) { didEndShouldSaveAlert(code); });
    return false;
}

void CBUserDefinedFieldsWindowController::didEndShouldSaveAlert(int returnCode)
{
    if (returnCode != CBAlertFirstButtonReturn)
        return;
    saveUserDefinedFields();
    commitWindow();
}

void CBUserDefinedFieldsWindowController::OKClicked()
{
    // Text still being typed in a cell belongs to the save.
    CBWindowController::commitEdits();
    if (!shouldSaveUserDefinedFields())
        return;
    saveUserDefinedFields();
    commitWindow();
}

void CBUserDefinedFieldsWindowController::commitEdits()
{
    CBWindowController::commitEdits();
    if (CBDocument* document = rootDocument())
        document->saveDocument();
}

bool CBUserDefinedFieldsWindowController::saveUserDefinedFields()
{
    if (m_progIndicator) {
        m_progIndicator->setRange(0, 0);
        m_progIndicator->show();
    }
    CBDocumentState* state = documentState();
    CBManagedObjectContext* context = mainContext();

    // 2. A removed field takes part in nothing after its values are dropped: its stored field is
    // deleted below, so it is neither retyped nor moved.
    QList<CBUserDefinedFieldDefinition*> removed, retyped, moved;
    for (CBUserDefinedFieldDefinition* definition : m_userDefinedFields) {
        if (removedStoredField(definition, state))
            removed.append(definition);
        if (isRetyped(definition))
            retyped.append(definition);
        if (isMoved(definition))
            moved.append(definition);
    }

    // 3. Indexes, new fields, names and defaults.
    QList<CBUserDefinedFieldDefinition*> ordered = m_userDefinedFields;
    std::stable_sort(ordered.begin(), ordered.end(), definitionLess);
    bool renamed = false;
    int n = 0;
    for (CBUserDefinedFieldDefinition* definition : ordered) {
        if (definition->deleted)
            continue;
        definition->fieldIndex = n;
        if (definition->added) {
            const QString metaKey = context ? CBUserDefinedField::generateMetaKey(context) : QString();
            CBUserDefinedField* field = metaKey.isEmpty() || !state
                                            ? nullptr
                                            : state->addUserDefinedField(metaKey, definition->fieldName, definition->fieldType,
                                                                         definition->tableViewTypes, n, context);
            if (!field) {
                CBDebugLog(QStringLiteral("The new field \"%1\" could not be stored: no meta key or collection")
                               .arg(definition->fieldName));
                continue;
            }
            definition->metaKey = metaKey;
            field->setDefaultValue(definition->defaultValue);
            definition->field = field;
        } else if (CBUserDefinedField* field = definition->field) {
            field->setFieldIndex(n);
            renamed = renamed || field->FieldName() != definition->fieldName;
            field->setFieldName(definition->fieldName);
            field->setDefaultValue(definition->defaultValue);
        }
        ++n;
    }

    // 4. Every album's values, and through it its discs', headers', tracks' and sub-tracks'.
    CBDocument* document = rootDocument();
    bool stored = true;
    if (renamed && removed.isEmpty() && retyped.isEmpty() && moved.isEmpty() && document && context) {
        QString error;
        stored = rewriteRenamedValues(&error);
        if (!stored) {
            CBSystemLog(QStringLiteral("A renamed user field keeps its name: %1").arg(error));
            CBAlert alert;
            alert.messageText = QStringLiteral("The field could not be renamed");
            alert.informativeText =
                QStringLiteral("Its values could not be saved under the new name, so it keeps its old name. %1").arg(error);
            alert.buttons = {QStringLiteral("OK")};
            CBModalRunner::shared().runAlert(alert, window());
        }
    } else if ((!removed.isEmpty() || !retyped.isEmpty() || !moved.isEmpty() || renamed) && document) {
        QList<CBUserDefinedField*> removedFields;
        for (const CBUserDefinedFieldDefinition* definition : removed)
            removedFields.append(definition->field);
        const QList<CBObject*> albums = document->allRootObjectsController()->arrangedObjects();
        for (CBObject* object : albums) {
            auto* item = dynamic_cast<CBCollectible*>(object);
            if (!item)
                continue;
            if (!removedFields.isEmpty())
                item->removeUserDefinedValuesFromFieldList(removedFields);
            for (const CBUserDefinedFieldDefinition* definition : moved)
                item->changeTableViewType(definition->tableViewTypes, definition->field->MetaKey());
            // The stored field still has its old type, which the conversion reads.
            for (const CBUserDefinedFieldDefinition* definition : retyped)
                item->changeFieldType(definition->fieldType, definition->field->MetaKey());
            item->setUDFXML(true);
            item->updateSearchField();
        }
    }

    // 5. The removed fields themselves.
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    for (CBUserDefinedFieldDefinition* definition : removed) {
        CBUserDefinedField* field = definition->field;
        if (delegate)
            delegate->removeUserDefinedField(field);
        if (state && state->userDefinedFields().contains(field))
            state->removeUserDefinedField(field);
        if (context)
            context->deleteObject(field);
        definition->field = nullptr;
        m_userDefinedFields.removeOne(definition);
    }

    // 6, 7. Types and levels of the kept fields.
    for (const CBUserDefinedFieldDefinition* definition : retyped)
        definition->field->changeFieldType(definition->fieldType);
    for (const CBUserDefinedFieldDefinition* definition : moved)
        definition->field->changeTableViewType(definition->tableViewTypes);

    if (m_progIndicator) {
        m_progIndicator->setRange(0, 1);
        m_progIndicator->hide();
    }
    return stored;
}

bool CBUserDefinedFieldsWindowController::rewriteRenamedValues(QString* error)
{
    // A rename changes no value, only the name each value's blob carries. The albums not in the
    // store yet are written where they are; the stored ones batch by batch beside the document's
    // context, which would otherwise keep every object the rewrite reads. They are listed by key
    // alone: the whole-collection scan would make an object of every album in that context.
    CBDocument* document = rootDocument();
    CBManagedObjectContext* context = mainContext();
    const QString entityName = document->allRootObjectsController()->entityName();
    const CBEntityDescription* entity = context->managedObjectModel()->entityNamed(entityName);
    if (!entity) {
        *error = QStringLiteral("There is no entity named \"%1\".").arg(entityName);
        return false;
    }
    for (CBManagedObject* object : context->insertedObjects())
        if (auto* item = dynamic_cast<CBCollectible*>(object); item && object->entity() == entity)
            item->setUDFXML(true);
    const QString store = context->persistentStoreCoordinator()->storeIdentifier();
    std::vector<qint64> albums;
    {
        const std::unique_ptr<CBManagedObjectContext> lister = document->managedObjectContextFromMainStore();
        CBAggregateRequest request(entityName);
        request.setIncludesSubentities(false);
        request.groupByObject();
        const QList<CBAggregateRow> rows = CBExecuteAggregateRequest(lister.get(), request, error);
        if (!error->isEmpty())
            return false;
        albums.reserve(size_t(rows.size()));
        for (const CBAggregateRow& row : rows) {
            // An album the document's context deletes is left to its save.
            const CBManagedObject* loaded = context->objectRegisteredForID(CBManagedObjectID(entity, row.key, store));
            if (!loaded || !loaded->isDeleted())
                albums.push_back(row.key);
        }
    }
    RenameRewrite rewrite{document, context, entity, store, m_renameBatchAlbums, CBManagedObjectIDList(store),
                          CBManagedObjectIDList(store)};
    qsizetype done = 0;
    const bool written = rewrite.run(albums, 0, qsizetype(albums.size()), done, error);
    if (!written) {
        // The stored names again, and the albums already saved written back with them.
        const QString key = QStringLiteral("FieldName");
        QHash<CBUserDefinedField*, QString> newNames;
        for (CBUserDefinedField* field : documentState()->userDefinedFields()) {
            const QString storedName = field->committedValuesForKeys({key}).value(key).toString();
            if (field->isUpdated() && storedName != field->FieldName()) {
                newNames.insert(field, field->FieldName());
                field->setFieldName(storedName);
            }
        }
        qsizetype undone = 0;
        QString undoError;
        if (!rewrite.run(albums, 0, done, undone, &undoError, newNames))
            *error += QStringLiteral(" The values of %1 of %2 albums were saved under the new name and could not be "
                                     "written back (%3); open the editor and rename the field again.")
                          .arg(done - undone)
                          .arg(qsizetype(albums.size()))
                          .arg(undoError);
    }
    // The document's context rereads the rows it holds; the items whose values it has read or
    // changed write their blobs from memory (the same text unless changed there).
    CBNotification note;
    note.name = CBManagedObjectContextDidSaveNotification;
    note.userInfo.insert(CBUpdatedObjectIDsKey, QVariant::fromValue(rewrite.updated));
    note.userInfo.insert(CBInsertedObjectIDsKey, QVariant::fromValue(rewrite.inserted));
    context->mergeChangesFromContextDidSaveNotification(note);
    for (CBManagedObject* object : context->registeredObjects()) {
        auto* item = dynamic_cast<CBCollectible*>(object);
        if (item && !item->isFault() && !item->isDeleted() && (item->hasChanges() || item->userDefinedValues()))
            item->setUDFXML(false);
    }
    return written;
}
