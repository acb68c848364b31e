// The pick-list manager's changes to values: the edit panels (add, edit, next and previous,
// commit with the duplicate test, cancel), removal with the repair of what used the values, and
// merging.

#include "settings/CBLookupItemList.h"

#include "edit/CBProxyLookupListItem.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBItem.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "platform/CBArrayController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "settings/CBLookupItemPanel.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBOneShotTimer.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBSortDescriptor.h"

#include <QDialog>
#include <QSet>

#include <vector>

namespace {

CBModalRunner& runner()
{
    // Panels and alerts go through the one shared runner, so a panel begun in beginPanel can be
    // ended from endPanel without keeping a handle between the two.
    return CBModalRunner::shared();
}

CBItem* asItem(CBObject* object)
{
    // Null comes back for a null object and for a managed object that is not a CBItem, so callers
    // test the result once and skip the item-only steps.
    return dynamic_cast<CBItem*>(object);
}

qint64 uniqueIDOf(CBObject* object)
{
    CBItem* item = asItem(object);
    // 0 stands for "no item" here, which includes a null object.
    return item ? item->UniqueID() : 0;
}

QString displayNameOf(CBObject* object)
{
    return object ? object->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
}

// Opens the undo group that a panel's edit is collected in. Registration is off between panels, so
// it is switched on first; otherwise the group would stay empty and Cancel would have nothing to
// take back. The caller sets m_groupOpen, which tells the closing paths that the group is theirs
// to end.
void beginGroup(CBUndoManager* undo)
{
    if (!undo)
        return;
    if (!undo->isUndoRegistrationEnabled())
        undo->enableUndoRegistration();
    undo->beginUndoGrouping();
}

void disableRegistration(CBUndoManager* undo)
{
    // The test keeps a repeated call from disabling twice, which matters because several closing
    // paths can follow one another.
    if (undo && undo->isUndoRegistrationEnabled())
        undo->disableUndoRegistration();
}

// The companions hold the value's own names and number, not uses.
bool isCompanion(const QString& relationship)
{
    return relationship == QLatin1String("ItemDelegate") || relationship == QLatin1String("Delegate");
}

} // namespace

// ---- Panels ----

CBLookupItemPanel* CBLookupItemList::panelNamed(const QString& name)
{
    // A panel is made on the first request for its name and kept in m_panels, so later edits of
    // the same kind reuse it. It therefore still holds the previous value's contents until
    // beginPanel loads the new row.
    for (CBLookupItemPanel* panel : std::as_const(m_panels)) {
        if (panel->outletName() == name)
            return panel;
    }
    if (name.isEmpty())
        return nullptr;
    auto* panel = new CBLookupItemPanel(name, this, window());
    m_panels.append(panel);
    return panel;
}

CBLookupItemPanel* CBLookupItemList::panelForEditorType(int editorType)
{
    CBApplication* app = CBApplication::sharedApplication();
    CBApplicationDelegate* delegate = app ? app->delegate() : nullptr;
    if (!delegate)
        return nullptr;
    // The delegate answers with an outlet name. Only the six names listed below lead to a panel;
    // any other answer gives null, and the callers log that and open nothing.
    const QString name = delegate->editLookupItemPanelKeyPathForEditorType(editorType);
    static const QStringList known = {QStringLiteral("lookupPanel"), QStringLiteral("loanerPanel"),
                                      QStringLiteral("personsPanel"), QStringLiteral("boxsetPanel"),
                                      QStringLiteral("musicianPanel"), QStringLiteral("compositionPanel")};
    return known.contains(name) ? panelNamed(name) : nullptr;
}

CBObject* CBLookupItemList::panelValue() const
{
    // The value comes from m_currentSelectedItem, not from the table's selection. Whatever removes
    // a row or deletes its value has to clear or replace that pointer first, or this reads a value
    // that is gone.
    return m_currentSelectedItem ? m_currentSelectedItem->item() : nullptr;
}

void CBLookupItemList::openPanelLater()
{
    // The same timer member serves the delayed begin-edit in movePanelToNeighbour, so whichever
    // starts later replaces the other.
    m_panelTimer = CBOneShotTimer::make();
    m_panelTimer->start(0.05, [this] {
        // The selection is tested when the timer fires, not when it is started, because it can
        // change in between. With none or several rows selected nothing opens.
        if (selectedRows().size() == 1)
            openPanelWithCurrentSelection();
    });
}

void CBLookupItemList::loadPanelSources(CBLookupItemPanel* panel)
{
    // Fills the combo boxes of the panels that have them; the other panels pass through untouched.
    // The entries come from comboSource, which keeps them after the first fetch.
    const QString name = panel->outletName();
    if (name == QLatin1String("boxsetPanel")) {
        panel->setComboEntries(QStringLiteral("storeField"), comboSource(QStringLiteral("Store")));
        panel->setComboEntries(QStringLiteral("conditionField"), comboSource(QStringLiteral("Condition")));
    } else if (name == QLatin1String("musicianPanel")) {
        panel->setComboEntries(QStringLiteral("instrumentField"), comboSource(QStringLiteral("Instrument")));
    } else if (name == QLatin1String("compositionPanel")) {
        panel->setComboEntries(QStringLiteral("composerField"), comboSource(QStringLiteral("ComposerPerson")));
        panel->setComboEntries(QStringLiteral("keyField"), comboSource(QStringLiteral("Key")));
    }
}

// Shows a panel for m_currentSelectedItem, which the caller must have set along with
// m_nextPrevEnabled and the open undo group. Both adding and editing end up here.
void CBLookupItemList::beginPanel(CBLookupItemPanel* panel, bool asAddition)
{
    if (m_currentPanel)
        endPanel();
    // Set before the loading steps, so that the hook called below can already reach the panel
    // through currentPanel().
    m_currentPanel = panel;
    panel->loadFromRow(m_currentSelectedItem, m_columnKeys);
    panel->setNextPrevEnabled(m_nextPrevEnabled);
    preparePanelItemForBeginEdit();
    loadPanelSources(panel);
    // A box set being added has no stored covers yet, so they are loaded for an existing one only.
    if (!asAddition && panel->outletName() == QLatin1String("boxsetPanel"))
        loadBoxsetCovers();
    // The callback runs when the sheet has closed, possibly after the panel was destroyed; the
    // guarded pointer turns null in that case and the callback does nothing.
    QPointer<CBLookupItemPanel> guard(panel);
    runner().beginSheet(panel, window(), [this, guard](int) {
        // A panel closed by other means than its buttons is a cancel.
        if (guard && m_currentPanel == guard)
            panelCancelButtonClicked();
    });
    m_isImageUrlHidden = true;
}

void CBLookupItemList::endPanel()
{
    CBLookupItemPanel* panel = m_currentPanel;
    if (!panel)
        return;
    // Cleared before the sheet ends, because ending it runs the callback from beginPanel. That
    // callback cancels if the panel is still the current one, so the other order would turn a
    // finished OK into a cancel.
    m_currentPanel = nullptr;
    runner().endSheet(panel, CBModalResponseClosed);
}

void CBLookupItemList::openPanelWithCurrentSelection()
{
    if (m_editingListMode)
        return;
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // With several rows selected the last one is edited. The timer, the Edit button and the double
    // click let a single selection through only.
    m_currentSelectedItem = rows.last();
    CBLookupItemPanel* panel = panelForEditorType(currentMetadata().editorType);
    // Looked up before the undo group opens, so leaving here needs no clean-up of the undo state.
    if (!panel) {
        CBDebugLog(QStringLiteral("No edit panel for the list %1").arg(m_currentListKey));
        return;
    }
    // These steps run ahead of beginGroup, so what they change on the value stays outside the
    // group that Cancel reverts.
    if (CBItem* value = asItem(panelValue())) {
        // The panel shows the names of related values as they are now.
        value->reloadTransients();
        value->prepareItemForBeginEdit();
        value->performSelector(QStringLiteral("updateSortName"));
    }
    // An existing value has neighbours to step to; addLookupItemClicked switches this off for a
    // new one.
    m_nextPrevEnabled = true;
    beginGroup(undoManager());
    m_groupOpen = true;
    beginPanel(panel, false);
}

void CBLookupItemList::editLookupItemClicked()
{
    // The flag is handed to the existence test in commitChangesAndClose, so it must be reset after
    // an earlier addition.
    m_adding = false;
    if (selectedRows().size() == 1)
        openPanelWithCurrentSelection();
}

void CBLookupItemList::doubleClickedRow(int row)
{
    // A negative row means the click hit no row. While the list is edited in the table, a double
    // click belongs to the cell and must not open a panel.
    if (row < 0 || m_editingListMode || selectedRows().size() != 1)
        return;
    editLookupItemClicked();
}

// Adds a value by creating it first and showing it in a panel afterwards: the value, its row and
// the selection exist before the user types. Cancel and a refused duplicate therefore have to
// delete the value again, and m_insertedProxyItem marks that such a value is pending.
void CBLookupItemList::addLookupItemClicked()
{
    m_adding = true;
    const _CBEditLookupMetadata record = currentMetadata();
    CBManagedObjectContext* moc = context();
    if (CBEditLookupMetadataIsNull(record) || !moc) {
        m_isImageUrlHidden = true;
        return;
    }
    // The panel is sought before anything is created, so a list without one leaves no nameless
    // value behind.
    CBLookupItemPanel* panel = panelForEditorType(record.editorType);
    if (!panel) {
        CBDebugLog(QStringLiteral("No edit panel for the list %1").arg(m_currentListKey));
        m_isImageUrlHidden = true;
        return;
    }
    CBDebugLog(QStringLiteral("BEGIN UNDO GROUPING"));
    // The group opens before the value is made, so that the insertion is recorded inside it.
    beginGroup(undoManager());
    m_groupOpen = true;
    CBManagedObject* value = CBItem::newObjectWithEntityName(record.entityName, moc);
    if (!value) {
        // Undoes the preparation step by step: the group is closed, the flag reset and
        // registration switched off, leaving the same state as before the click.
        undoManager()->endUndoGrouping();
        m_groupOpen = false;
        disableRegistration(undoManager());
        CBDebugLog(QStringLiteral("Could not make a value of %1").arg(record.entityName));
        return;
    }
    if (CBItem* item = asItem(value)) {
        // The number is set at once because later steps identify the value by it, among them the
        // existence test on commit.
        item->autoSetUniqueID();
        item->prepareItemForBeginEdit();
    }
    // The values of the user lists are told apart by the meta key of their field. Without it the
    // new value would belong to no list and udfItemDoesExist could not match it.
    if (isUserListKey(m_currentListKey))
        value->setValueForKey(metaKeyOf(m_currentListKey), QStringLiteral("FieldMetaKey"));
    m_insertedProxyItem = CBProxyLookupListItem::proxyLookupListItemWithItem(value);
    // The array shares ownership of the row, while the controller is given a plain pointer. The
    // row thus outlives the reset of m_insertedProxyItem on commit.
    m_proxyContentArray.push_back(m_insertedProxyItem);
    m_mainArrayController->addObject(m_insertedProxyItem.get());
    // The commit takes its row from the selection, and the removal of a refused duplicate works on
    // the selected rows, so the new row has to be the selected one.
    selectRows({m_insertedProxyItem.get()});
    m_currentSelectedItem = m_insertedProxyItem.get();
    m_nextPrevEnabled = false;
    updateCountLine(m_mainArrayController->arrangedObjectsCount());
    beginPanel(panel, true);
}

void CBLookupItemList::revertGroup()
{
    CBUndoManager* undo = undoManager();
    if (!undo)
        return;
    // Takes back the last closed group. Callers must have ended the panel's group first and must
    // know it was theirs, or an older change would be undone instead.
    undo->undo();
    // A cancelled or refused edit must not come back with Redo.
    if (undo->canRedo())
        undo->removeTopRedoGroup();
}

// Stores what the panel holds, tests the name for a duplicate and then keeps or takes back the
// edit. OK calls it with close true; Next and Previous call it with close false and leave the
// panel up. A duplicate that was being added is deleted, while a duplicate made by renaming is
// reverted to its former name. In both cases an alert names the refused text.
void CBLookupItemList::commitChangesAndClose(bool close)
{
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    if (!rows.isEmpty())
        m_currentSelectedItem = rows.last();
    CBProxyLookupListItem* row = m_currentSelectedItem;
    CBObject* value = panelValue();
    if (!row || !value) {
        CBDebugLog(QStringLiteral("Commit without a value"));
        return;
    }
    // Must come before the name is read below; the test would otherwise look for the name from
    // before the edit.
    if (m_currentPanel)
        m_currentPanel->saveToRow(row);
    const _CBEditLookupMetadata record = currentMetadata();
    // Copied now, because the alert still needs the refused name after the value has been reverted
    // or deleted.
    const QString name = displayNameOf(value);
    CBItem* item = asItem(value);
    if (item) {
        item->processTransientChanges();
        item->prepareItemForEndEdit();
    }
    // The records that use the value are refreshed after its new contents are in place. They are
    // marked dirty between unloading and loading, and this happens inside the group that is still
    // open.
    for (CBManagedObject* affected : getAffectedItems(value)) {
        if (auto* collectible = dynamic_cast<CBCollectible*>(affected)) {
            collectible->unloadTransients();
            collectible->setDirty(true);
            collectible->loadTransients();
        }
    }
    setRelatedCollectiblesDirty(value);
    // Remembered before the reset. From here on the row counts as an ordinary one, so a later
    // cancel reverts an edit instead of deleting the value.
    const bool wasAdding = bool(m_insertedProxyItem);
    m_insertedProxyItem.reset();

    bool exists = false;
    if (CBManagedObjectContext* moc = context()) {
        exists = isUserListKey(m_currentListKey)
                     ? CBItem::udfItemDoesExist(name, uniqueIDOf(value), metaKeyOf(m_currentListKey), moc, m_adding)
                     : CBItem::itemDoesExist(record.entityName, name, uniqueIDOf(value), moc, m_adding);
    }
    // The hook is asked only when the name was found, so a subclass can narrow the finding but
    // cannot add one.
    const bool duplicate = exists && isItDuplicate(value, record.entityName);

    CBUndoManager* undo = undoManager();
    // Closed before the branches below, because revertGroup needs a finished group to undo.
    if (undo && m_groupOpen)
        undo->endUndoGrouping();
    m_groupOpen = false;
    if (!duplicate) {
        // An accepted edit is final: its group is dropped, so Undo cannot reach back into it after
        // the panel is gone.
        if (undo)
            undo->removeAllActions();
        disableRegistration(undo);
        if (close)
            endPanel();
    } else {
        if (wasAdding) {
            // Registration goes off first so that the removal itself is not recorded; clearing the
            // actions afterwards disposes of the recorded insertion.
            disableRegistration(undo);
            removeSelectedObjects();
            // The new value is gone: nothing of it may be undone or redone.
            if (undo)
                undo->removeAllActions();
        } else {
            revertGroup();
            disableRegistration(undo);
            // The row has its old contents again while the panel still shows the refused ones,
            // which matters when the panel stays open.
            if (m_currentPanel)
                m_currentPanel->refreshFromRow(row);
        }
        if (close)
            endPanel();
        CBAlert alert;
        alert.messageText = QStringLiteral("Duplicate lookup item");
        alert.informativeText = QStringLiteral("%1 is already in the list.").arg(name);
        alert.buttons = {QStringLiteral("OK")};
        runner().beginAlertSheet(alert, window(), {});
    }
    updateCountLine(m_mainArrayController->arrangedObjectsCount());
    // After a refused addition the value has been deleted, so the first test must stay in front:
    // it keeps the deleted object from being read. The search-text step below is guarded for the
    // same reason.
    if (!(duplicate && wasAdding) && value->objectClass()->name() == QLatin1String("CBBoxset")) {
        setCoverForItems(value->valueForKey(QStringLiteral("FrontCover")).toString(), QStringLiteral("FrontCover"), 1);
        setCoverForItems(value->valueForKey(QStringLiteral("BackCover")).toString(), QStringLiteral("BackCover"), 2);
    }
    // Renewed before the save, so the stored search texts have the new name.
    if (!(duplicate && wasAdding))
        updateCollectibleSearchStrings(value);
    saveContext();
    // Re-sorting waits until the panel closes. With Next and Previous it is left out here, since a
    // renamed value could move to another place and change which row is its neighbour.
    if (close)
        m_mainArrayController->rearrangeObjects();
}

void CBLookupItemList::panelOKButtonClicked()
{
    // The hook runs before the commit reads the panel, so a subclass can still adjust the value
    // that is about to be tested and saved.
    preparePanelItemForEndEdit();
    commitChangesAndClose(true);
}

void CBLookupItemList::panelCancelButtonClicked()
{
    // The sheet's callback can also lead here, so a call without an open panel is ignored.
    if (!m_currentPanel)
        return;
    CBUndoManager* undo = undoManager();
    // A pending addition is taken apart by hand: the row leaves the table first, then the value is
    // deleted. An edit of an existing value goes through undo instead.
    if (m_insertedProxyItem) {
        CBProxyLookupListItem* row = m_insertedProxyItem.get();
        // Fetched while the row is still held; the value is deleted only after the table has let
        // go of its row.
        CBManagedObject* value = dynamic_cast<CBManagedObject*>(row->item());
        m_mainArrayController->removeObject(row);
        if (m_currentSelectedItem == row)
            m_currentSelectedItem = nullptr;
        m_insertedProxyItem.reset();
        if (value && context())
            context()->deleteObject(value);
        if (undo && m_groupOpen)
            undo->endUndoGrouping();
        // The insertion and its deletion: neither may be undone or redone.
        if (undo)
            undo->removeAllActions();
    } else {
        if (undo && m_groupOpen)
            undo->endUndoGrouping();
        // Without a group of this panel there is nothing to revert, and undoing would hit an
        // earlier action.
        if (m_groupOpen)
            revertGroup();
    }
    m_groupOpen = false;
    disableRegistration(undo);
    updateCountLine(m_mainArrayController->arrangedObjectsCount());
    endPanel();
}

void CBLookupItemList::panelNextButtonClicked()
{
    movePanelToNeighbour(true);
}

void CBLookupItemList::panelPrevButtonClicked()
{
    movePanelToNeighbour(false);
}

// Commits the value shown, then opens a fresh undo group for its neighbour. Cancel after stepping
// therefore reverts the value now on screen, and the ones passed on the way keep their edits.
void CBLookupItemList::movePanelToNeighbour(bool next)
{
    preparePanelItemForEndEdit();
    commitChangesAndClose(false);
    // The commit has just switched registration off and closed its group, so both are set up again
    // before the next value is touched.
    beginGroup(undoManager());
    m_groupOpen = true;
    if (next)
        m_mainArrayController->selectNext();
    else
        m_mainArrayController->selectPrevious();
    // If stepping leaves nothing selected, the panel stays with the value it had.
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    if (!rows.isEmpty())
        m_currentSelectedItem = rows.last();
    if (CBItem* value = asItem(panelValue()))
        value->prepareItemForBeginEdit();
    if (m_currentPanel)
        m_currentPanel->refreshFromRow(m_currentSelectedItem);
    m_panelTimer = CBOneShotTimer::make();
    m_panelTimer->start(0.05, [this] { preparePanelItemForBeginEdit(); });
}

void CBLookupItemList::generateSortNameUpButtonClicked()
{
    CBObject* value = panelValue();
    if (!value)
        return;
    // Text typed but not yet stored goes into the value first, so the display name is built from
    // what the user sees.
    if (m_currentPanel)
        m_currentPanel->saveToRow(m_currentSelectedItem);
    // The value changes its name by itself, not through the row, so the row announces the change
    // on both sides of the call. Views bound to the row would otherwise keep the old name.
    m_currentSelectedItem->willChangeValueForKey(QStringLiteral("DisplayName"));
    value->performSelector(QStringLiteral("generateDisplayNameFromFields"));
    m_currentSelectedItem->didChangeValueForKey(QStringLiteral("DisplayName"));
    if (m_currentPanel)
        m_currentPanel->refreshFromRow(m_currentSelectedItem);
}

void CBLookupItemList::generateSortNameDownButtonClicked()
{
    CBObject* value = panelValue();
    if (!value)
        return;
    if (m_currentPanel)
        m_currentPanel->saveToRow(m_currentSelectedItem);
    value->performSelector(QStringLiteral("generateFieldsFromDisplayName"));
    // Unlike the other direction, this can change several fields at once, so the row announces all
    // its key paths.
    m_currentSelectedItem->changeValuesForAllKeyPaths();
    if (m_currentPanel)
        m_currentPanel->refreshFromRow(m_currentSelectedItem);
}

void CBLookupItemList::clearIDButtonClicked()
{
    // No value of the music lists carries an online ID of its own.
    CBDebugLog(QStringLiteral("clearIDButtonClicked: the value has no online ID"));
}

// ---- Product hooks: the base answers ----

bool CBLookupItemList::isItDuplicate(CBObject*, const QString&)
{
    // The base takes every name that was found as a duplicate.
    return true;
}

QList<CBManagedObject*> CBLookupItemList::getAffectedItems(CBObject*)
{
    return {};
}

std::optional<QList<CBManagedObject*>> CBLookupItemList::prepareForRemoval(CBObject*, QList<CBManagedObject*>&)
{
    // No repair: removeSelectedObjects then deletes the value without visiting any records.
    return std::nullopt;
}

void CBLookupItemList::removeSelectedObject(CBObject*, CBManagedObject*) {}

void CBLookupItemList::setRelatedCollectiblesDirty(CBObject* value)
{
    auto* managed = dynamic_cast<CBManagedObject*>(value);
    if (!managed)
        return;
    // The two relations are tried in turn. A class may have either, both or neither, and one it
    // lacks is skipped before it is asked for.
    for (const QString& key : {QStringLiteral("Collectibles"), QStringLiteral("Albums")}) {
        // A stored relation, or a key of the class (a user pick-list value's collectibles).
        if (!managed->entity()->relationshipNamed(key) && !managed->objectClass()->getter(key))
            continue;
        const QVariantList relatedList = managed->valueForKey(key).toList();
        // Their rows read together: one by one, marking a popular value's albums read each.
        if (CBManagedObjectContext* moc = managed->managedObjectContext()) {
            QList<CBManagedObject*> rows;
            rows.reserve(relatedList.size());
            for (const QVariant& related : relatedList)
                if (auto* object = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(related)))
                    rows.append(object);
            moc->prefetchObjects(rows);
        }
        for (const QVariant& related : relatedList) {
            // Entries that are not collectibles are passed over; they were still part of the
            // prefetch above.
            if (auto* collectible = CBCast<CBCollectible>(related))
                collectible->setDirty(true);
        }
    }
}

void CBLookupItemList::preparePanelItemForBeginEdit() {}

void CBLookupItemList::preparePanelItemForEndEdit() {}

void CBLookupItemList::updateCollectibleSearchStrings(CBObject* value)
{
    if (!value)
        return;
    // The key paths come from the current list's record, so the value must belong to the list
    // shown. Each path may answer a single object or a list, and both are treated as a list from
    // here on.
    for (const QString& keyPath : currentMetadata().getCollectibleKeyPath) {
        const QVariant reached = value->valueForKeyPath(keyPath);
        QVariantList objects = reached.typeId() == QMetaType::QVariantList ? reached.toList() : QVariantList{reached};
        // Through a to-many relation the path answers sets: every non-empty inner set counts.
        for (int i = 0; i < objects.size(); ++i) {
            // Nested lists are flattened in place. For [[a, b], c] the inner list is taken out,
            // leaving [c]; b and then a are inserted at 0, giving [a, b, c]. An empty inner list
            // simply disappears.
            if (objects[i].typeId() == QMetaType::QVariantList) {
                const QVariantList inner = objects[i].toList();
                objects.remove(i);
                // Inserting from the back at the same index keeps the inner order.
                for (qsizetype j = inner.size(); j-- > 0;)
                    objects.insert(i, inner[j]);
                // Steps back so that the loop looks at this index again, which now holds the first
                // inserted entry or, after an empty list, the next one.
                --i;
                continue;
            }
            if (auto* collectible = CBCast<CBCollectible>(objects[i]))
                collectible->updateSearchField();
        }
    }
}

// ---- Removal ----

void CBLookupItemList::removeLookupItemClicked()
{
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // The counts of the selected values are summed, so one used value is enough to ask: counts of
    // 0 and 3 give 3 and bring up the alert, while 0 and 0 are removed without a question.
    int used = 0;
    for (CBProxyLookupListItem* row : rows) {
        if (row->item())
            used += row->item()->valueForKey(QStringLiteral("used")).toInt();
    }
    if (used == 0) {
        removeSelectedObjects();
        return;
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("Some items are in use");
    alert.informativeText = QStringLiteral("This value is still in use. Delete anyway? (Deleting will clear this value "
                                           "from all %1 fields) ")
                                .arg(listNameForKey(m_currentListKey));
    alert.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
    runner().beginAlertSheet(alert, window(), [this](int code, bool) { deleteAlertDidEnd(code); });
}

void CBLookupItemList::deleteAlertDidEnd(int code)
{
    // Anything but the default "No" removes.
    if (code != CBAlertFirstButtonReturn)
        removeSelectedObjects();
}

// Removes the selected values in a fixed order: repair the records that use them, delete the
// values, delete what prepareForRemoval listed, save, then refresh the repaired records and save
// again. It is also how a refused addition is taken away.
void CBLookupItemList::removeSelectedObjects()
{
    CBManagedObjectContext* moc = context();
    if (!moc)
        return;
    CBUserDefinedField* field = nullptr;
    if (isUserListKey(m_currentListKey)) {
        if (CBDocumentState* state = CBDocumentState::of(moc))
            field = state->findUserDefinedFieldByMetaKey(metaKeyOf(m_currentListKey));
    }
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    QList<CBManagedObject*> toBeDeleted;
    QList<CBItem*> collected;
    QStringList ids;
    for (CBProxyLookupListItem* row : rows) {
        CBObject* value = row->item();
        auto* managed = dynamic_cast<CBManagedObject*>(value);
        if (!managed)
            continue;
        // Asked while the value still exists, since its users are found through it. An unset
        // result skips the repair, but the value is deleted either way.
        std::optional<QList<CBManagedObject*>> affected = prepareForRemoval(value, toBeDeleted);
        if (affected) {
            for (CBManagedObject* record : *affected) {
                CBItem* item = asItem(record);
                if (!item || record->isDeleted())
                    continue;
                item->prepareItemForBeginEdit();
                removeSelectedObject(value, record);
                // The check list names its values by number, found while they still exist.
                if (field) {
                    if (CBUserDefinedValue* userValue = item->getUserDefinedValueForField(field))
                        userValue->removeItemsFromCheckListByIDs(QString::number(uniqueIDOf(value)), item);
                }
                item->setUDFXML(true);
                // A record using two of the selected values is repaired for each of them but
                // finished once in the later pass.
                if (!collected.contains(item))
                    collected.append(item);
            }
        }
        ids.append(QString::number(uniqueIDOf(value)));
        moc->deleteObject(managed);
    }
    QList<CBObject*> gone;
    for (CBProxyLookupListItem* row : rows)
        gone.append(row);
    // The rows leave the table after the loop, because removing them earlier would change the
    // selection the loop is based on.
    m_mainArrayController->removeObjects(gone);
    // panelValue() reads through this pointer, so it must not stay on a row whose value was
    // deleted.
    if (gone.contains(m_currentSelectedItem))
        m_currentSelectedItem = nullptr;
    // What goes with the values (role rows) goes before the first save: the store refuses to
    // delete a person that role rows still name.
    for (CBManagedObject* object : std::as_const(toBeDeleted)) {
        if (!object->isDeleted())
            moc->deleteObject(object);
    }
    saveContext();
    // This pass follows the save so that the transients and search texts are rebuilt without the
    // removed values. Records that were deleted or have left the context meanwhile are skipped.
    for (CBItem* item : std::as_const(collected)) {
        if (item->isDeleted() || !item->managedObjectContext())
            continue;
        item->prepareItemForEndEdit();
        item->reloadTransients();
        // Searching for the removed name finds nothing any more.
        if (auto* collectible = dynamic_cast<CBCollectible*>(item))
            collectible->updateSearchField();
    }
    // The first save came before the search texts were renewed, so they need one of their own.
    saveContext();
    updateCountLine(m_mainArrayController->arrangedObjectsCount());
}

// ---- Merge ----

void CBLookupItemList::doMerge(CBProxyLookupListItem* target)
{
    if (!m_allowLookupItemMerge || !target)
        return;
    performMerge(target->item());
}

void CBLookupItemList::doMergeToMostUsed()
{
    if (!m_allowLookupItemMerge)
        return;
    CBObject* target = nullptr;
    // Starting below zero lets values with a count of 0 qualify, so a selection of unused values
    // still gets a target. Counts of 4, 7 and 7 pick the third row.
    int most = -1;
    // On equal counts the later one wins.
    for (CBProxyLookupListItem* row : selectedRows()) {
        if (!row->item())
            continue;
        const int used = row->item()->valueForKey(QStringLiteral("used")).toInt();
        if (used >= most) {
            most = used;
            target = row->item();
        }
    }
    if (target)
        performMerge(target);
}

// Asks before merging. The selection is read again when the answer arrives, and the target may
// itself be one of the selected rows; mergeAlertDidEnd leaves it out as a source.
void CBLookupItemList::performMerge(CBObject* target)
{
    if (!target)
        return;
    CBAlert alert;
    alert.messageText = QStringLiteral("Confirm merge");
    alert.informativeText = QStringLiteral("Are you sure you want to merge the %1 selected items into item \"%2\"?")
                                .arg(selectedRows().size())
                                .arg(displayNameOf(target));
    alert.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    runner().beginAlertSheet(alert, window(), [this, target](int code, bool) { mergeAlertDidEnd(code, target); });
}

void CBLookupItemList::moveUses(CBManagedObject* source, CBManagedObject* target, QList<CBManagedObject*>& reached)
{
    // Every to-many relation of the value is a use its count covers: albums and levels, box
    // sets, compositions, role rows, musician persons, loans, collectibles.
    QSet<CBManagedObject*> known(reached.cbegin(), reached.cend());
    for (const CBPropertyDescription* property : source->entity()->properties()) {
        if (!property->isRelationship() || isCompanion(property->name()))
            continue;
        const auto* relationship = static_cast<const CBRelationshipDescription*>(property);
        if (!relationship->isToMany())
            continue;
        const QString key = relationship->name();
        // The list is held as a copy, since moving the objects changes the source's relation
        // during the loop.
        const QList<CBManagedObject*> objects = source->objectsForKey(key);
        // Each object takes the target on its side too, which reads its row: all at once.
        if (CBManagedObjectContext* moc = source->managedObjectContext())
            moc->prefetchObjects(objects);
        for (CBManagedObject* object : objects) {
            target->addObject(key, object);
            // Both sides to-many: the object keeps the source until it is taken away.
            if (relationship->isManyToMany())
                source->removeObject(key, object);
            if (!known.contains(object)) {
                known.insert(object);
                reached.append(object);
            }
        }
    }
}

// Finds rows that became duplicates because the merge put them on the same value, for example two
// role rows of one album that named different persons. It runs after moveUses, when the target
// holds the rows of its sources, and only adds to toDelete; the caller does the deleting.
void CBLookupItemList::collapseDuplicates(CBManagedObject* target, const _CBEditLookupMetadata& record,
                                          QList<CBManagedObject*>& toDelete)
{
    const QList<CBManagedObject*> rows = target->objectsForKey(record.duplicateKeyPath);
    // Every row's owner is asked for: the rows read together rather than one query each.
    if (CBManagedObjectContext* moc = target->managedObjectContext())
        moc->prefetchObjects(rows);
    // Each row's owners on every level in one pass: a pass per level over thousands of rows found
    // each row out of the cache again.
    const qsizetype levels = record.itemKeyPaths.size();
    auto rowsOnOwners = std::vector<QHash<CBObject*, int>>(size_t(levels));
    auto ownedOnLevels = std::vector<QList<std::pair<CBManagedObject*, CBObject*>>>(size_t(levels));
    for (CBManagedObject* row : rows) {
        for (qsizetype l = 0; l < levels; ++l) {
            // A row without an owner on this level takes no part in it, but can still be compared
            // on another level.
            if (CBObject* owner = CBObjectFromVariant(row->valueForKey(record.itemKeyPaths[l]))) {
                ++rowsOnOwners[size_t(l)][owner];
                ownedOnLevels[size_t(l)].append({row, owner});
            }
        }
    }
    for (qsizetype l = 0; l < levels; ++l) {
        const QString& level = record.itemKeyPaths[l];
        // A row equals only a row on the same owner, so rows alone on their owner are left out
        // unsorted: sorting every row by its owner's number read every owner the value has.
        const QHash<CBObject*, int>& rowsOnOwner = rowsOnOwners[size_t(l)];
        const QList<std::pair<CBManagedObject*, CBObject*>>& owned = ownedOnLevels[size_t(l)];
        QVariantList onLevel;
        for (const auto& [row, owner] : std::as_const(owned)) {
            // With rows r1 and r2 on owner A and r3 on owner B, the counts are 2 and 1: r1 and r2
            // go on to the comparison and r3 is left out.
            if (rowsOnOwner.value(owner) > 1)
                onLevel.append(CBVariant(row));
        }
        // Only neighbours are compared below, so the order has to bring possible duplicates
        // together: first by owner, then by the record's own merge key if it has one.
        QList<CBSortDescriptor> order = {CBSortDescriptor(level + QStringLiteral(".UniqueID"), true)};
        if (!record.mergeSortDescriptor.isEmpty())
            order.append(CBSortDescriptor(record.mergeSortDescriptor, true));
        CBSortDescriptor::sortList(onLevel, order);
        // Written as i + 1 < size so that an empty list or a single row ends the loop at once.
        for (qsizetype i = 0; i + 1 < onLevel.size(); ++i) {
            auto* first = CBCast<CBManagedObject>(onLevel[i]);
            auto* second = CBCast<CBManagedObject>(onLevel[i + 1]);
            // The list already holds the merged values, and also rows marked on an earlier level.
            // Comparing with a marked row could delete the one copy that was meant to stay.
            if (toDelete.contains(first) || toDelete.contains(second)) {
                CBDebugLog(QStringLiteral("Object already marked for deletion, skipping!"));
                continue;
            }
            if (first->performSelector(QStringLiteral("compareForMerge:"), {CBVariant(second)}).toBool()) {
                CBDebugLog(QStringLiteral("Items are equal!"));
                // The earlier of two equal rows goes, so the last of a run survives: for equal
                // rows a, b and c, a is marked against b, b against c, and c stays.
                toDelete.append(first);
            }
        }
    }
}

// Carries out the merge once "Yes", the first button, is chosen. The uses of each source move to
// the target before anything is deleted, then duplicates are collapsed, and the sources and
// surplus rows are deleted together.
void CBLookupItemList::mergeAlertDidEnd(int code, CBObject* targetObject)
{
    saveCurrentSortKey();
    auto* target = dynamic_cast<CBManagedObject*>(targetObject);
    if (code != CBAlertFirstButtonReturn || !target)
        return;
    const _CBEditLookupMetadata record = currentMetadata();
    QList<CBManagedObject*> toDelete;
    QList<CBManagedObject*> reached;
    QStringList ids;
    QList<CBObject*> mergedRows;
    for (CBProxyLookupListItem* row : selectedRows()) {
        auto* source = dynamic_cast<CBManagedObject*>(row->item());
        if (!source || source == target)
            continue;
        mergedRows.append(row);
        // Has to precede the move, because it finds the collectibles through the source's own
        // relations, which are emptied below.
        setRelatedCollectiblesDirty(source);
        ids.append(QString::number(uniqueIDOf(source)));
        // Key paths and selectors belong together by index; the loop stops at the end of the
        // shorter list.
        for (qsizetype j = 0; j < record.getMergeKeyPaths.size() && j < record.setMergeSelectors.size(); ++j) {
            const QString& selector = record.setMergeSelectors[j];
            if (target->respondsToSelector(selector))
                target->performSelector(selector, {source->valueForKeyPath(record.getMergeKeyPaths[j])});
            else
                CBDebugLog(QStringLiteral("%1 does not answer %2").arg(target->objectClass()->name(), selector));
        }
        // The merge key path is one use of many: the rest move as well, or the sources' deletion
        // would take them away.
        moveUses(source, target, reached);
        toDelete.append(source);
    }
    // User lists also refer to their values by number, so those references are rewritten too.
    // Merging values 12 and 15 into 9 passes "12;15" and "9" to each item reached.
    if (isUserListKey(m_currentListKey) && !ids.isEmpty()) {
        const QString into = QString::number(uniqueIDOf(target));
        const QString idText = ids.join(QLatin1Char(';'));
        for (CBManagedObject* object : std::as_const(reached)) {
            if (CBItem* item = asItem(object))
                item->mergeItemsForMetaKey(metaKeyOf(m_currentListKey), idText, into);
        }
    }
    saveContext();
    if (!record.duplicateKeyPath.isEmpty())
        collapseDuplicates(target, record, toDelete);
    CBManagedObjectContext* moc = context();
    // An object may already have gone with one deleted before it, so each is tested just before
    // its turn.
    for (CBManagedObject* object : std::as_const(toDelete)) {
        CBDebugLog(QStringLiteral("Deleting: %1").arg(object->objectClass()->name()));
        if (moc && !object->isDeleted())
            moc->deleteObject(object);
    }
    // The list can include rows that the collapse has just deleted; those are skipped, and the
    // others pick up the target in place of the sources.
    for (CBManagedObject* object : std::as_const(reached)) {
        if (CBItem* item = asItem(object); item && !object->isDeleted())
            item->reloadTransients();
    }
    saveContext();
    // Only the merged rows go and the target's count changes: reading and sorting the whole list
    // again took longer than a small merge itself. As after a reload, nothing stays selected.
    m_currentSelectedItem = nullptr;
    // Cleared before the rows are taken out, so the selection does not refer to rows that are
    // leaving.
    m_mainArrayController->setSelectedObjects({});
    m_mainArrayController->removeObjects(mergedRows);
    // This array still holds the merged rows, so a row is announced only if it shows the target
    // and is still in the controller.
    for (const std::shared_ptr<CBProxyLookupListItem>& row : m_proxyContentArray) {
        // Announced, so the table shows the new count and the controller re-sorts the row.
        if (row->item() == target && m_mainArrayController->content().contains(row.get()))
            row->changeValuesForAllKeyPaths();
    }
    updateCountLine(m_mainArrayController->content().size());
}
