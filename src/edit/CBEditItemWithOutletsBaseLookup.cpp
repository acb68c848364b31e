/*
 * Connects the edit screen's combo boxes and tables with the pick-list values behind them. One
 * part opens the pick-list manager through the root document, handing over the name to edit first
 * and showing the combo box's entry again afterwards. Another filters person names while the user
 * types and keeps Return away from the OK button meanwhile. The last turns a picked value into a
 * checked proxy row in a list owned by the caller. The document is reached by selector name, so
 * each selector is checked before it is performed.
 */
#include "edit/CBEditItemWithOutletsBase.h"

#include "edit/CBProxyItem.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "mainwindow/CBEditControls.h"
#include "platform/CBArrayController.h"
#include "platform/CBBinding.h"
#include "shell/CBWidgetBinding.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBLazyComboBox.h"
#include "store/CBManagedObject.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kEditLookupLists = QStringLiteral("editLookupLists:");
const QString kSetDisplayNameOfItemToEdit = QStringLiteral("setDisplayNameOfItemToEdit:");
const QString kBaseLookupDisplayName = QStringLiteral("DisplayName");
const QString kDisplayNameOrFirstLastName = QStringLiteral("DisplayNameOrFirstLastName");

QComboBox* comboBoxOf(const QVariantMap& info)
{
    return qobject_cast<QComboBox*>(info.value(QStringLiteral("comboBox")).value<QObject*>());
}

} // namespace

void CBEditItemWithOutletsBase::registerLookupKeys(CBClass& cls)
{
    using T = CBEditItemWithOutletsBase;
    cls.addKey(QStringLiteral("canOpenEditLookup"), &T::canOpenEditLookup);
    // An invalid index becomes an empty QVariant, so callers can test the result without unpacking
    // an index.
    cls.addOperation(QStringLiteral("getCell:"), [](CBObject*, const QVariantList& a) {
        const QModelIndex cell = getCell(a.value(0).value<QObject*>());
        return cell.isValid() ? QVariant::fromValue(cell) : QVariant();
    });
}

// Needs both a document that answers the selector and permission from canRunTool();
// selectAndOpenEditLookup() asks here before it touches the table.
bool CBEditItemWithOutletsBase::canOpenEditLookup() const
{
    return rootDocument() && rootDocument()->respondsToSelector(kEditLookupLists)
        && CBDocument::canRunTool(kEditLookupLists);
}

// ---- Opening the pick-list manager ----

namespace {

// Runs the manager on the category with `name` to edit; false (with a debug line) while the
// document cannot open it.
bool runEditLookupLists(CBDocument* document, const QString& category, const QString& name, bool hasName)
{
    if (!document || !document->respondsToSelector(kEditLookupLists)) {
        CBDebugLog(QStringLiteral("No document that opens the pick-list manager: %1 not opened").arg(category));
        return false;
    }
    // hasName is separate from the name itself, so an empty name that was really found is still
    // handed on, while no name at all leaves the document's setting untouched.
    if (hasName) {
        if (document->respondsToSelector(kSetDisplayNameOfItemToEdit))
            document->performSelector(kSetDisplayNameOfItemToEdit, {name});
        else
            CBDebugLog(QStringLiteral("The document takes no name to edit: %1").arg(name));
    }
    // The name and the merge setting must both be on the document before the next selector opens
    // the manager.
    document->setAllowLookupItemMerge(false);
    document->performSelector(kEditLookupLists, {category});
    return true;
}

// What a combo box showed before the manager opened: its text names the value to edit, and its
// entry is shown again afterwards when its list is the same length as before.
struct ComboBoxPlace
{
    // With no box, or no text in it, index stays -1 and reselect() does nothing. The text must
    // match an entry exactly, so half-typed text is not found either.
    explicit ComboBoxPlace(QComboBox* box) : comboBox(box)
    {
        if (!box)
            return;
        count = box->count();
        text = box->currentText();
        if (!text.isEmpty())
            index = box->findText(text, Qt::MatchExactly);
    }
    // Works by position, not by text, so a renamed value is still shown: with "Jazz" at index 2 of
    // 5, index 2 is set again if there are still 5 entries. With 4 or 6 the position may mean
    // another value, and the box is left alone.
    void reselect() const
    {
        if (comboBox && index >= 0 && comboBox->count() == count && index < count)
            comboBox->setCurrentIndex(index);
    }
    QComboBox* comboBox;
    QString text;
    int index = -1;
    int count = 0;
};

} // namespace

void CBEditItemWithOutletsBase::openEditLookupWithComboBox(QComboBox* comboBox, const QString& category,
                                                           CBArrayController* arrayController, const QString& valueKey)
{
    // Taken before the manager runs, since the list may be different once it returns.
    const ComboBoxPlace place(comboBox);
    QString name = place.text;
    bool hasName = !place.text.isEmpty();
    // The first selected object overrides the text of the box, even when its value is empty. The
    // box's text is used when there is no controller, key or selection.
    if (arrayController && !valueKey.isEmpty()) {
        const QList<CBObject*> selected = arrayController->selectedObjects();
        if (!selected.isEmpty()) {
            name = selected.first()->valueForKey(valueKey).toString();
            hasName = true;
        }
    }
    if (!runEditLookupLists(rootDocument(), category, name, hasName))
        return;
    place.reselect();
}

// Looks for the name in rising order of weight: the table's last selected object serves only when
// cellValue is null, and text in the combo box replaces either. The name may stay unset, and the
// manager then opens on the category alone.
void CBEditItemWithOutletsBase::continueOpenEditLookup(QObject* sender, const QString& category, const QString& cellValue,
                                                       QComboBox* comboBox)
{
    QString name = cellValue;
    bool hasName = !cellValue.isNull();
    if (!hasName)
        if (auto* table = dynamic_cast<CBEditableTableView*>(sender))
            if (CBArrayController* controller = arrayControllerForTable(table)) {
                const QList<CBObject*> selected = controller->selectedObjects();
                if (!selected.isEmpty()) {
                    name = selected.last()->valueForKey(kBaseLookupDisplayName).toString();
                    hasName = true;
                }
            }
    const ComboBoxPlace place(comboBox);
    if (!place.text.isEmpty()) {
        name = place.text;
        hasName = true;
    }
    if (!runEditLookupLists(rootDocument(), category, name, hasName))
        return;
    place.reselect();
}

// Prepares the table for openEditLookup(), which gets nothing but the table: the column's entity
// goes into the "tag" property and the clicked row becomes the controller's selection. Both must
// be in place before the timer fires.
void CBEditItemWithOutletsBase::selectAndOpenEditLookup(CBEditableTableView* table, int column, int row)
{
    if (!table)
        return;
    if (!canOpenEditLookup()) {
        CBDebugLog(QStringLiteral("The pick-list manager cannot be opened: the edit button of %1 does nothing").arg(table->objectName()));
        return;
    }
    const _CBEditPersonTableColumnMetadata record = columnMetadataOfTable(table, column);
    // tagOfSenderOrCell() reads this property first. A column without an entity stores 0, which
    // counts there as no tag.
    table->setProperty("tag", record.editEntity.toInt());
    if (CBArrayController* controller = arrayControllerForTable(table))
        controller->setSelectionIndex(row);
    QPointer<CBEditableTableView> owner(table);
    // The table is the timer's context, so the call is dropped if the table is destroyed within
    // the 100 ms.
    QTimer::singleShot(100, table, [this, owner] {
        if (owner)
            openEditLookup(owner);
    });
}

// A current cell is not enough, because Qt keeps a current index after the selection is gone.
// isRowSelected() also asks for the whole row, so a single selected cell in a wider table gives an
// invalid index.
QModelIndex CBEditItemWithOutletsBase::getCell(const QObject* control)
{
    const auto* table = qobject_cast<const QAbstractItemView*>(control);
    if (!table || !table->selectionModel())
        return QModelIndex();
    const QModelIndex current = table->currentIndex();
    if (!current.isValid() || !table->selectionModel()->isRowSelected(current.row(), current.parent()))
        return QModelIndex();
    return current;
}

// The sender's own tag wins. When it is missing or 0, the entity of the current cell's column is
// used, and 0 comes back when there is no such cell.
int CBEditItemWithOutletsBase::tagOfSenderOrCell(const QObject* sender)
{
    if (!sender)
        return 0;
    if (const int tag = sender->property("tag").toInt())
        return tag;
    const QModelIndex cell = getCell(sender);
    if (!cell.isValid())
        return 0;
    return columnMetadataOfTable(qobject_cast<const QAbstractItemView*>(sender), cell.column()).editEntity.toInt();
}

// ---- Person combo boxes ----

void CBEditItemWithOutletsBase::showPopupList(QComboBox* comboBox, const QString& typedText, const QString& entityName,
                                              CBArrayController* controller)
{
    if (!comboBox || !controller)
        return;
    // Emptying and filling the list must leave what is typed alone, and the caret where it is.
    QLineEdit* line = comboBox->lineEdit();
    // Both are read before clear(), which also empties the edit line. setEditText() moves the
    // caret to the end, so keepTyped sets the text first and the caret second.
    const QString typed = comboBox->currentText();
    const int caret = line ? line->cursorPosition() : 0;
    const auto keepTyped = [&] {
        if (comboBox->currentText() != typed)
            comboBox->setEditText(typed);
        if (line)
            line->setCursorPosition(caret);
    };
    comboBox->clear();
    keepTyped();
    const qsizetype length = typedText.size();
    if (length < 2) {
        comboBox->hidePopup();
        return;
    }
    // Two characters fetch, more only narrow: "An" loads the names containing it, and "Ann" then
    // filters those objects without a new fetch. The old filter is removed first, or it would go
    // on hiding fetched names that do not match it.
    if (length == 2) {
        controller->setFilter({});
        controller->setContent(fetchDisplayNamesContaining(entityName, typedText));
    } else {
        const QList<CBObject*>& arranged = controller->arrangedObjects();
        const QList<CBObject*>& content = controller->content();
        // One object decides which name key the filter uses for all. The unfiltered content is the
        // fallback, because the previous filter may have left nothing arranged, as after a
        // mistyped letter that is now deleted.
        CBObject* sample = !arranged.isEmpty() ? arranged.last() : (!content.isEmpty() ? content.last() : nullptr);
        const QString key = sample && !CBIsNil(sample->valueForKey(kDisplayNameOrFirstLastName))
                                ? kDisplayNameOrFirstLastName
                                : kBaseLookupDisplayName;
        // Set anew at each key: the fetched objects need not be watched.
        CBObjectFilter filter;
        filter.accepts = [key, typedText](CBObject* object) {
            return object->valueForKey(key).toString().contains(typedText, Qt::CaseInsensitive);
        };
        controller->setFilter(filter);
    }
    const QList<CBObject*> arranged = controller->arrangedObjects();
    if (arranged.isEmpty()) {
        comboBox->hidePopup();
        return;
    }
    // Chosen again from the result, because after a fetch the branch above has picked no key.
    const QString key =
        !CBIsNil(arranged.last()->valueForKey(kDisplayNameOrFirstLastName)) ? kDisplayNameOrFirstLastName : kBaseLookupDisplayName;
    QStringList names;
    for (CBObject* object : arranged)
        names.append(object->valueForKey(key).toString());
    comboBox->addItems(names);
    // Filling an empty box makes Qt select its first entry and put that into the edit line.
    // Dropping the selection clears the line, so the typed text has to be restored after it.
    comboBox->setCurrentIndex(-1);
    keepTyped();
    // The person box's list leaves the keyboard with the text (CBLazyComboBox).
    comboBox->showPopup();
}

void CBEditItemWithOutletsBase::lazyComboBoxCellTyped(const QVariantMap& info)
{
    // While a lazy combo box is being typed in, Return must not press OK; lazyComboBoxEndEditing()
    // gives it back. Other boxes leave the button alone.
    if (dynamic_cast<CBLazyComboBox*>(comboBoxOf(info)))
        setOkButtonTakesReturn(false);
}

void CBEditItemWithOutletsBase::lazyComboBoxEndEditing(const QVariantMap& info)
{
    if (!dynamic_cast<CBLazyComboBox*>(comboBoxOf(info)) || !isWindowLoaded())
        return;
    // The short delay lets the key event that ended the editing finish first; otherwise the same
    // Return could reach the button. With the window as context, the timer is dropped if the
    // window goes.
    QTimer::singleShot(10, window(), [this] { setOkButtonTakesReturn(true); });
}

namespace {
QPushButton* okButtonOf(QDialog* window)
{
    return window ? window->findChild<QPushButton*>(QStringLiteral("okButton")) : nullptr;
}
} // namespace

bool CBEditItemWithOutletsBase::okButtonTakesReturn() const
{
    // window() is asked for only once it is loaded; before that the answer is false.
    QPushButton* ok = isWindowLoaded() ? okButtonOf(const_cast<CBEditItemWithOutletsBase*>(this)->window()) : nullptr;
    return ok && ok->isDefault();
}

void CBEditItemWithOutletsBase::setOkButtonTakesReturn(bool on)
{
    QPushButton* ok = isWindowLoaded() ? okButtonOf(window()) : nullptr;
    if (!ok) {
        CBDebugLog(QStringLiteral("No OK button to give Return to"));
        return;
    }
    // Both flags have to go, since a dialog in Qt can make an auto-default button its default
    // again when the focus moves.
    ok->setAutoDefault(on);
    ok->setDefault(on);
}

// Writes the picked entry straight to the bound key path. A box with no current entry, such as one
// showing only typed text, writes nothing, nor does one without a binding.
void CBEditItemWithOutletsBase::comboBoxWillDismiss(QComboBox* comboBox)
{
    if (!comboBox || comboBox->currentIndex() < 0)
        return;
    const QString picked = comboBox->itemText(comboBox->currentIndex());
    CBWidgetBinding* binding = CBWidgetBinding::bindingOf(comboBox, QStringLiteral("value"));
    if (!binding || binding->binding().observedKeyPath().isEmpty())
        return;
    // Every bound object at once, before the box ends its editing.
    binding->binding().write(picked);
}

// ---- Proxy rows for pick-list values ----

std::shared_ptr<CBProxyItem> CBEditItemWithOutletsBase::proxyForCollectiblesWithLookupItem(
    const QString& key, const QList<CBManagedObject*>& items, const QString& value, QList<std::shared_ptr<CBProxyItem>>& proxies)
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    const _CBProxyMetadata record = delegate ? delegate->proxyMetadataForKey(key) : CBProxyMetadataNull;
    if (CBProxyMetadataIsNull(record))
        return nullptr;
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    CBManagedObject* object = CBItem::objectWithEntityName(record.entityName, record.displayKey, value, context);
    if (!object)
        return nullptr;
    // A value that already has a row gets that row back as it is: no duplicate, no change of its
    // check mark and no announcement.
    for (const std::shared_ptr<CBProxyItem>& row : proxies)
        if (row->managedItems().contains(object))
            return row;
    std::shared_ptr<CBProxyItem> row = CBProxyItem::make(CBClass::named(record.proxyClassName));
    if (!row) {
        CBDebugLog(QStringLiteral("No row class %1 for %2").arg(record.proxyClassName, key));
        return nullptr;
    }
    row->initWithManagedCollectibles(items, {object});
    row->prepareItemForBeginEdit();
    // The row is fully set up before the announcement starts; checking, adding and sorting then
    // reach observers as one change.
    willChangeValueForKey(record.proxyKeyPath);
    row->setIsChecked(1);
    proxies.append(row);
    // Checked rows go first and a stable sort keeps the order within each group: A checked, B
    // unchecked, C checked, plus the new row, become A, C, new, B.
    std::stable_sort(proxies.begin(), proxies.end(), [](const std::shared_ptr<CBProxyItem>& a, const std::shared_ptr<CBProxyItem>& b) {
        return a->isChecked() > b->isChecked();
    });
    didChangeValueForKey(record.proxyKeyPath);
    return row;
}

std::shared_ptr<CBProxyItem> CBEditItemWithOutletsBase::proxyWithLookupItem(const QString& key, const QString& value,
                                                                          QList<std::shared_ptr<CBProxyItem>>& proxies)
{
    // Copied one by one, because a QList of CBCollectible pointers does not convert to a QList of
    // base class pointers.
    QList<CBManagedObject*> items;
    for (CBCollectible* item : selectedCollectibles())
        items.append(item);
    return proxyForCollectiblesWithLookupItem(key, items, value, proxies);
}
