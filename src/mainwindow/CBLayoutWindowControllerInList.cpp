// Editing cells of the list in place: the mode, the columns' editability, commits by kind, the
// completions and the three popup editors. What an edit does to the items is CBInListEditing's.

#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBPerson.h"
#include "mainwindow/CBEditControls.h"
#include "mainwindow/CBInListEditing.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBPopupWindows.h"
#include "model/CBComposition.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QCompleter>
#include <QCursor>
#include <QDialog>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

namespace {

// Cell class that switch columns carry only while the list is edited; toggleListEditing sets it
// and takes it away again.
const QString kSwitchCellClass = QStringLiteral("NSButtonCell");

// Gives null for an empty selection, so callers either test the result or pass the null on.
CBObject* lastOf(const QList<CBObject*>& objects)
{
    return objects.isEmpty() ? nullptr : objects.last();
}

// A popup editor made by class name for the open collection; none (logged) while its class is
// absent.
template <class Popup>
std::unique_ptr<Popup> makePopup(const char* className, CBDocument* document)
{
    // The factory returns the base type, hence the cast below. When the cast fails, `made` still
    // owns whatever was created and deletes it on return.
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QLatin1String(className));
    auto* popup = dynamic_cast<Popup*>(made.get());
    if (!popup) {
        CBDebugLog(QStringLiteral("No %1: the popup editor is not shown").arg(QLatin1String(className)));
        return {};
    }
    // Ownership passes from `made` to the returned pointer. Without the release both would delete
    // the same window.
    made.release();
    popup->setRootDocument(document);
    return std::unique_ptr<Popup>(popup);
}

// Runs the popup at the mouse as the window's current one (Escape, Tab and Return in the list
// reach it through `current`); true when it was committed.
template <class Popup>
bool runAsCurrent(Popup* popup, CBWindowController*& current)
{
    // `current` refers to the controller's currentPopupController. While it is set, the panel
    // methods refuse to start a second popup, and the cancel and commit methods know which window
    // to end.
    current = popup;
    popup->showModal();
    // Must be cleared before the caller's unique_ptr deletes the popup, or the field would dangle.
    // After a cancel it is already null, and clearing it twice does no harm.
    current = nullptr;
    return popup->returnCode() == 1;
}

} // namespace

void CBLayoutWindowController::registerInListKeys(CBClass& cls)
{
    using T = CBLayoutWindowController;
    cls.addKey(QStringLiteral("editingListMode"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->editingListMode()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setEditingListMode(v.toInt()); });
    // What the document asks before it edits or adds: whether the list is being edited.
    cls.addKey(QStringLiteral("editInListState"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->editingListMode()); });
    // A missing argument reads as 0, because QList::value then returns an empty QVariant, so a
    // call without arguments ends the mode.
    cls.addOperation(QStringLiteral("setEditingListMode:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setEditingListMode(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("toggleEditModeButton:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->toggleEditModeButton(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("toggleListEditing:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->toggleListEditing(a.value(0).toBool());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("refreshListTableView"), &T::refreshListTableView);
    // The argument list is dropped here and in the two panel operations below, so the caller's
    // sender never reaches the panel.
    cls.addOperation(QStringLiteral("runCheckboxTablePanel:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->runCheckboxTablePanel();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("runDatePanel:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->runDatePanel();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("runStepperPanel:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->runStepperPanel();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("isPopoverOpen"), [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->isPopoverOpen()); });
    cls.addOperation(QStringLiteral("cancelCurrentEditingPopup"), &T::cancelCurrentEditingPopup);
    cls.addOperation(QStringLiteral("commitCurrentEditingPopup"), &T::commitCurrentEditingPopup);
    cls.addOperation(QStringLiteral("isLookupItem:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<T*>(o)->isLookupItem(CBObjectFromVariant(a.value(0))));
    });
    cls.addOperation(QStringLiteral("isPersonItem:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<T*>(o)->isPersonItem(CBObjectFromVariant(a.value(0))));
    });
    // The path is in and out: the answer is the path as the window leaves it.
    cls.addOperation(QStringLiteral("updatePathToCollectible:forClass:"), [](CBObject* o, const QVariantList& a) {
        QString path = a.value(0).toString();
        static_cast<T*>(o)->updatePathToCollectible(path, a.value(1).toString());
        return QVariant(path);
    });
    cls.addOperation(QStringLiteral("yearsArray"), [](CBObject*, const QVariantList&) { return QVariant(T::yearsArray()); });
}

// Made on first use and then kept. Its editedColumnMetadata is shared state: the cell methods
// write the column at hand into it, and the popup panels read it when they start.
CBInListEditing& CBLayoutWindowController::inListEditing()
{
    if (!m_inListEditing)
        m_inListEditing = std::make_unique<CBInListEditing>(*this);
    return *m_inListEditing;
}

QStringList CBLayoutWindowController::yearsArray()
{
    return CBInListEditing::yearsArray();
}

// Being const, this does not create the helper; until something else has, callers get an empty
// record. Otherwise the reference is to the shared record itself, whose content changes with the
// next cell asked about, so copy it to keep it.
const _CBTableColumnMetadata& CBLayoutWindowController::editedColumnMetadata() const
{
    static const _CBTableColumnMetadata none;
    return m_inListEditing ? m_inListEditing->editedColumnMetadata : none;
}

// ---- The mode ----

void CBLayoutWindowController::toggleEditModeButton(CBObject* sender)
{
    // The button's own state; a caller without a button (the document before an edit) ends it.
    const bool on = editInListButton && editInListButton->isChecked() && sender != nullptr;
    setEditingListMode(on ? 1 : 0);
}

void CBLayoutWindowController::setEditingListMode(int mode)
{
    // Setting the current mode again does nothing, so the save and reload below run once per exit.
    if (mode == m_editingListMode)
        return;
    // Whatever an open cell editor holds is taken while the cells still store by the mode's rules
    // (a menu command ends the mode with the editor open, as no menu takes the focus).
    if (mode != 1 && m_editingListMode == 1 && m_window)
        if (QWidget* focus = m_window->focusWidget())
            focus->clearFocus();
    // Has to follow the focus change above: controlIsValidObject drops the text once the mode is
    // no longer 1, so switching first would lose what was typed.
    m_editingListMode = mode;
    if (listTableView)
        listTableView->setEditingListMode(mode);
    // Only mode 1 edits. Any other value puts the columns back and goes on to the save below.
    toggleListEditing(mode == 1);
    if (mode == 1) {
        if (editInListButton) {
            editInListButton->setChecked(true);
            editInListButton->setText(QStringLiteral("Editing..."));
        }
        return;
    }
    // Editing ends before the save.
    if (m_window)
        if (QWidget* focus = m_window->focusWidget())
            focus->clearFocus();
    if (m_document) {
        QString error;
        // A failed save is only logged; saveDocument is still called and the mode still ends.
        if (!m_document->managedObjectContext()->save(&error)) {
            CBDebugLog(QStringLiteral("Save error: %1").arg(error));
            CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(error, error));
        }
        m_document->saveDocument(this);
    }
    if (editInListButton) {
        editInListButton->setChecked(false);
        editInListButton->setText(QStringLiteral("Edit in List"));
    }
    // Skipped while the controller is being torn down, when there is no list left worth
    // rebuilding.
    if (!m_isDeallocing && m_document) {
        // The selection is added to what the document already wants selected, not put in its
        // place, and it is read before the reload, while the old rows still stand.
        QVariantList toSelect = m_document->lastCollectiblesToSelect();
        for (CBObject* object : selectedItems())
            toSelect.append(CBVariant(object));
        m_document->setLastCollectiblesToSelect(toSelect);
        reloadOutlineView();
    }
}

// Sets the columns for the given state rather than flipping it, so repeating a call is harmless.
// It leaves m_editingListMode alone: the cell methods go on refusing edits until
// setEditingListMode has set that to 1.
void CBLayoutWindowController::toggleListEditing(bool editing)
{
    if (!m_listModel)
        return;
    // The order is remembered on entry only. On exit the same descriptors are applied again below,
    // so the list returns to the order it had when editing began. An empty order is not applied.
    if (editing)
        toggleEditingsortDescriptors = m_listSortDescriptors;
    for (int i = 0; i < m_listColumns.size(); ++i) {
        ListColumn& column = m_listColumns[i];
        const _CBTableColumnMetadata record = CBInListEditing::metadataForKey(column.key);
        inListEditing().editedColumnMetadata = record;
        const bool isSwitch = record.editableInList == CBMetadataRegistry::switchString();
        if (editing) {
            // Every text cell may open its editor; the cell asks the window whether it may.
            if (column.cellClassName != QLatin1String("CBLevelIndicatorCell"))
                column.model.editable = true;
            // Column 0 keeps its own cell even if its record says switch. The class name and the
            // delegate are changed together, since the name is what the next pass tests and the
            // delegate is what was made from it.
            if (isSwitch && i > 0) {
                column.cellClassName = kSwitchCellClass;
                column.delegate = cellDelegateForClass(kSwitchCellClass);
            }
        } else {
            // The earlier flag is not stored but worked out from the cell class: outside the mode,
            // level indicator columns are editable and the others are not.
            column.model.editable = column.cellClassName == QLatin1String("CBLevelIndicatorCell");
            if (isSwitch && i > 0) {
                // Back to the column's own cell (text, or the image of the seen and read icons).
                column.cellClassName = QStringLiteral("CBPaddedTextCell");
                column.delegate = cellDelegateForClass(column.cellClassName);
            }
        }
    }
    // With NoEditTriggers the view opens no editor of its own accord, even in a column whose
    // editable flag is set.
    if (listTableView)
        listTableView->setEditTriggers(editing ? QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked
                                                     | QAbstractItemView::EditKeyPressed
                                               : QAbstractItemView::NoEditTriggers);
    updateMainOutlineColumn();
    if (!toggleEditingsortDescriptors.isEmpty())
        setListSortDescriptors(toggleEditingsortDescriptors);
    // Comes last so that the rows are drawn with the new delegates, flags and order.
    refreshListTableView();
}

void CBLayoutWindowController::refreshListTableView()
{
    // The model is reloaded first; update() only schedules a repaint, so the drawing that follows
    // already sees the new values.
    if (m_listModel)
        m_listModel->reloadData();
    if (listTableView)
        listTableView->viewport()->update();
}

// ---- Cells ----

bool CBLayoutWindowController::outlineViewShouldEditTableColumn(int column, CBObject* item)
{
    // Answers whether an editor may open in the cell. Date and checkbox columns run their popup
    // right here and answer false, as the popup has then done the editing. No row is handed to the
    // panel, unlike in beginInListEdit.
    if (m_editingListMode != 1 || column < 0 || column >= m_listColumns.size())
        return false;
    m_editedColumn = column;
    inListEditing().editedColumnMetadata = CBInListEditing::metadataForKey(m_listColumns[column].key);
    switch (inListEditing().editAction(inListEditing().editedColumnMetadata, item)) {
    case CBInListEditing::EditAction::None:
        return false;
    case CBInListEditing::EditAction::DatePopup:
        runDatePanel();
        return false;
    case CBInListEditing::EditAction::CheckboxPopup:
        runCheckboxTablePanel();
        return false;
    // A switch also answers true here, while beginInListEdit flips the value itself and answers
    // false.
    case CBInListEditing::EditAction::Text:
    case CBInListEditing::EditAction::Switch:
        break;
    }
    return true;
}

bool CBLayoutWindowController::outlineViewShouldTrackCell(int column, CBObject* item)
{
    // Flips a switch cell in place. The answer is true whether or not anything changed, so it does
    // not tell a caller that a value was written.
    if (m_editingListMode == 1 && item && column >= 0 && column < m_listColumns.size()) {
        const _CBTableColumnMetadata record = CBInListEditing::metadataForKey(m_listColumns[column].key);
        if (record.editableInList == CBMetadataRegistry::switchString()) {
            const QString& keyPath = record.columnBindingKeyPath;
            const int value = item->valueForKeyPath(keyPath).toInt();
            // Any nonzero value counts as on: 0 or a missing value becomes 1, while 1 and also 2
            // become 0.
            item->setValueForKeyPath(value == 0 ? 1 : 0, keyPath);
            CBInListEditing::touchLastEditDate(item);
            refreshListTableView();
        }
    }
    return true;
}

bool CBLayoutWindowController::controlTextShouldEndEditing(int column, const QString& text)
{
    if (column < 0 || column >= m_listColumns.size())
        return true;
    // Unlike its neighbours this does not look at the mode: the column's rule alone decides, and a
    // column out of range lets the editing end.
    return CBInListEditing::textShouldEndEditing(CBInListEditing::metadataForKey(m_listColumns[column].key), text);
}

// Despite its name this stores the text and always answers true; refusing a text is
// controlTextShouldEndEditing's part, so ask that first. Outside the mode the text is dropped
// without a word.
bool CBLayoutWindowController::controlIsValidObject(int column, const QString& text, CBObject* row)
{
    if (m_editingListMode != 1 || column < 0 || column >= m_listColumns.size())
        return true;
    inListEditing().editedColumnMetadata = CBInListEditing::metadataForKey(m_listColumns[column].key);
    // Without a row the text goes to the last selected item, which is null when nothing is
    // selected.
    inListEditing().commitText(inListEditing().editedColumnMetadata, row ? row : lastOf(selectedItems()), text);
    return true;
}

QStringList CBLayoutWindowController::completionsForColumn(int column, const QString& typed)
{
    if (m_editingListMode != 1 || column < 0 || column >= m_listColumns.size())
        return {};
    inListEditing().editedColumnMetadata = CBInListEditing::metadataForKey(m_listColumns[column].key);
    return inListEditing().completions(inListEditing().editedColumnMetadata, typed);
}

QColor CBLayoutWindowController::updateEditingModeColors(int column, CBObject* item)
{
    if (column < 0 || column >= m_listColumns.size())
        return {};
    // Kept in a local: asking for one cell's colour must not replace the shared record that an
    // edit or popup in another column relies on. A column out of range gets an invalid QColor,
    // meaning no colour.
    const _CBTableColumnMetadata record = CBInListEditing::metadataForKey(m_listColumns[column].key);
    return CBInListEditing::colorFor(inListEditing().cellColor(record, item, m_editingListMode == 1));
}

// True only for a text cell, where the view should open its editor. Popup and switch cells are
// dealt with from here and answer false. The shared column state is written only once the action
// is known to need it.
bool CBLayoutWindowController::beginInListEdit(const QModelIndex& index)
{
    if (m_editingListMode != 1 || !m_listModel)
        return false;
    CBObject* object = m_listModel->objectAtIndex(index);
    const int column = index.column();
    // Folder rows (two-panel layouts) are not items to edit.
    if (column < 0 || column >= m_listColumns.size() || !isACollectible(object))
        return false;
    const _CBTableColumnMetadata record = CBInListEditing::metadataForKey(m_listColumns[column].key);
    const CBInListEditing::EditAction action = inListEditing().editAction(record, object);
    if (action == CBInListEditing::EditAction::DatePopup || action == CBInListEditing::EditAction::CheckboxPopup) {
        // The popup runs once the click that asked for it is done, on the row asked about (F2 in a
        // selection of several rows asks about the current row, not the last selected one).
        m_editedColumn = column;
        inListEditing().editedColumnMetadata = record;
        // A persistent index follows its row if the rows move before the timer fires, and turns
        // invalid if the row goes.
        const QPersistentModelIndex row(index);
        // Runs on the next pass of the event loop. With m_window as context, the call is dropped
        // if the window is destroyed first.
        QTimer::singleShot(0, m_window, [this, action, row] {
            // If the row has gone, the null makes the panel fall back to the last selected item.
            CBObject* object = row.isValid() && m_listModel ? m_listModel->objectAtIndex(row) : nullptr;
            if (action == CBInListEditing::EditAction::DatePopup)
                runDatePanel(object);
            else
                runCheckboxTablePanel(object);
        });
        return false;
    }
    if (action == CBInListEditing::EditAction::Switch) {
        // The click itself is the edit: the value is flipped and stored at once, so there is no
        // editor to open and nothing to commit later.
        outlineViewShouldTrackCell(column, object);
        return false;
    }
    if (action == CBInListEditing::EditAction::None)
        return false;
    m_editedColumn = column;
    inListEditing().editedColumnMetadata = record;
    return true;
}

void CBLayoutWindowController::prepareInListEditor(QWidget* editor, const QModelIndex& index)
{
    auto* field = dynamic_cast<CBAutocompleteTextField*>(editor);
    if (!field || m_editingListMode != 1)
        return;
    // The completions are worked out once, from the text the cell holds when its editor opens, and
    // narrowed from there as the user types.
    const QStringList completions = completionsForColumn(index.column(), index.data(Qt::EditRole).toString());
    if (completions.isEmpty())
        return;
    // The editor field is the parent of both the completer and its string model, so they are
    // deleted with it and each new editor gets its own pair.
    auto* completer = new QCompleter(new QStringListModel(completions, field), field);
    // Typing "sci" therefore still finds "Sci-Fi".
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    field->setShouldTypeFilter(true);
    field->setCompletionList(completer);
}

// Takes the text in three steps: the column's rule may refuse it, controlIsValidObject writes it
// to the item, and the reload shows the stored value. An editor that is not a line edit is
// ignored.
void CBLayoutWindowController::commitInListEditor(QWidget* editor, const QModelIndex& index)
{
    auto* field = dynamic_cast<QLineEdit*>(editor);
    if (!field)
        return;
    const QString text = field->text();
    // A blank text in a column that must not be empty keeps the old value.
    if (!controlTextShouldEndEditing(index.column(), text))
        return;
    // The text is the edited row's: F2 in a selection of several rows edits the current row, which
    // need not be the last selected one.
    controlIsValidObject(index.column(), text, m_listModel ? m_listModel->objectAtIndex(index) : nullptr);
    refreshListTableView();
}

// ---- Popups ----

void CBLayoutWindowController::runCheckboxTablePanel(CBObject* sender)
{
    // One popup at a time. The modal window keeps handling events, so another request can arrive
    // while it is open.
    if (currentPopupController)
        return;
    CBInListEditing& editing = inListEditing();
    // A copy, not a reference: the shared record may be rewritten for another cell while the popup
    // is open, and the commit must use the column it was opened for.
    const _CBTableColumnMetadata record = editing.editedColumnMetadata;
    // A cell's popup names its row; a command's sender is no item.
    CBObject* target = isACollectible(sender) ? sender : lastOf(selectedItems());
    const CBInListEditing::CheckList list = editing.loadCheckList(record, target);
    // Without a valid list no popup appears; the cells are only redrawn.
    if (!list.valid) {
        refreshListTableView();
        return;
    }
    auto popup = makePopup<CBCheckboxTablePopupController>("CBCheckboxTablePopupController", m_document);
    if (!popup)
        return;
    popup->window()->setWindowTitle(record.columnHeader);
    popup->setDataSource(list.dataSource);
    // QRect::right() is the last column inside the frame, hence the + 1: a window at x = 100 that
    // is 800 wide has right() = 899 and its edge at 900. Without a window the edge is 0.
    const int rightEdge = m_window ? m_window->frameGeometry().right() + 1 : 0;
    popup->placeNearMouse(QCursor::pos(), rightEdge);
    // The list as loaded goes in beside the popup's edited rows. A cancelled popup writes nothing,
    // though the list is still redrawn.
    if (runAsCurrent(popup.get(), currentPopupController))
        editing.commitCheckList(list, target, popup->dataSource());
    refreshListTableView();
}

void CBLayoutWindowController::runDatePanel(CBObject* sender)
{
    if (currentPopupController)
        return;
    CBInListEditing& editing = inListEditing();
    // Copied for the same reason as in runCheckboxTablePanel: the column must not change under an
    // open popup.
    const _CBTableColumnMetadata record = editing.editedColumnMetadata;
    // A cell's popup names its row; a command's sender is no item.
    CBObject* target = isACollectible(sender) ? sender : lastOf(selectedItems());
    auto popup = makePopup<CBCalendarPopupController>("CBCalendarPopupController", m_document);
    if (!popup)
        return;
    popup->setClearHidden(false);
    const QDate current = editing.currentDate(record, target);
    // An item without a valid date opens on today, so confirming at once stores today's date.
    popup->setDate(current.isValid() ? current : QDate::currentDate());
    popup->placeNearMouse(QCursor::pos());
    if (runAsCurrent(popup.get(), currentPopupController)) {
        editing.commitDate(record, target, popup->date());
        refreshListTableView();
    }
}

// Ignores its sender and works on the last selected item, in the column last put into the shared
// record.
void CBLayoutWindowController::runStepperPanel(CBObject* sender)
{
    Q_UNUSED(sender);
    if (currentPopupController)
        return;
    const _CBTableColumnMetadata record = inListEditing().editedColumnMetadata;
    CBObject* target = lastOf(selectedItems());
    auto popup = makePopup<CBStepperPopupController>("CBStepperPopupController", m_document);
    if (!popup)
        return;
    popup->window()->setWindowTitle(record.columnHeader);
    // With nothing selected the popup still opens, at its own starting value, and committing it
    // changes nothing.
    if (target)
        popup->setValue(target->valueForKeyPath(record.columnBindingKeyPath).toInt());
    popup->placeNearMouse(QCursor::pos());
    if (runAsCurrent(popup.get(), currentPopupController) && target) {
        target->setValueForKeyPath(popup->value(), record.columnBindingKeyPath);
        refreshListTableView();
        CBInListEditing::touchLastEditDate(target);
    }
}

// The field is emptied before cancelWindow, so code that runs during the cancel already finds no
// popup open. The window is not deleted here; the panel method that made it still owns it.
void CBLayoutWindowController::cancelCurrentEditingPopup()
{
    if (CBWindowController* popup = currentPopupController) {
        currentPopupController = nullptr;
        popup->cancelWindow();
    }
}

// Only ends the popup. The value is stored afterwards by the panel method waiting in runAsCurrent,
// which also clears the field. Without an open popup nothing happens.
void CBLayoutWindowController::commitCurrentEditingPopup()
{
    if (CBWindowController* popup = currentPopupController)
        popup->commitWindow();
}

// ---- Product hooks ----

bool CBLayoutWindowController::isLookupItem(CBObject* object) const
{
    // dynamic_cast of null is null, so a null object is simply no lookup item; isPersonItem
    // answers the same way.
    return dynamic_cast<CBLookupItem*>(object) != nullptr;
}

bool CBLayoutWindowController::isPersonItem(CBObject* object) const
{
    return dynamic_cast<CBPerson*>(object) != nullptr;
}

// The base window leaves the path as it came in; the music window overrides this.
void CBLayoutWindowController::updatePathToCollectible(QString& path, const QString& className) const
{
    Q_UNUSED(path);
    Q_UNUSED(className);
}

QString CBLayoutWindowController::otherThanCollectible(const QString& path, CBObject* roleObject) const
{
    Q_UNUSED(roleObject);
    return path;
}

// Compositions move from one group to the other: false here and true in isPersonItem below. The
// two overrides must change together, or a composition would count as both or as neither.
bool CBLayoutWindowControllerMusic::isLookupItem(CBObject* object) const
{
    return CBLayoutWindowController::isLookupItem(object) && !dynamic_cast<CBComposition*>(object);
}

bool CBLayoutWindowControllerMusic::isPersonItem(CBObject* object) const
{
    return CBLayoutWindowController::isPersonItem(object) || dynamic_cast<CBComposition*>(object);
}

void CBLayoutWindowControllerMusic::updatePathToCollectible(QString& path, const QString& className) const
{
    // The incoming path is discarded and replaced by the class name without its first two
    // characters: "CBComposition" gives "Composition". A name of two characters or fewer gives an
    // empty path.
    path = className.mid(2);
}
